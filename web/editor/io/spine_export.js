// Spine 4.2 export: skeleton JSON, atlas page and text, event sounds and mixes in
// one zip. The runtime shows the setup pose before a timeline's first frame and
// ends an animation at its last frame; the timelines are written so that it
// plays what the editor shows.
'use strict';

// The attachment names some written skin holds, by slot name.
function heldAttachments(skins) {
  const held = new Map();
  for (const skin of skins) {
    for (const [slot, per] of Object.entries(skin.attachments)) {
      if (!held.has(slot)) held.set(slot, new Set());
      for (const name of Object.keys(per)) held.get(slot).add(name);
    }
  }
  return held;
}

function buildSpine() {
  return runSteps(spineSteps());
}

// The skeleton a part at a time (an animation's timelines, a constraint...): the
// export runs it with the page answering between parts, a million keys taking seconds.
function* spineSteps() {
  ensureModel();
  uniqueNames(S.bones, LG('os', 'bone'));
  uniqueNames(S.slots, LG('pièce', 'piece'));
  uniqueNames(S.anims, 'animation');
  uniqueNames(S.events, LG('événement', 'event'));
  const used = usedImageKeys();
  const ctx = spineCtx(used);
  const skins = spineSkins(ctx);
  const sk = { skeleton: spineHeader(), bones: spineBoneOrder().map(spineBone) };
  sk.slots = S.slots.map((sl) => spineSlot(sl, skinNames(skins, sl)));
  uniqueNames(skins, LG('peau', 'skin'));
  sk.skins = skins;
  sk.animations = {};
  const held = heldAttachments(skins);
  for (const A of S.anims) sk.animations[A.name] = yield* animationSteps(A, held);
  const kinds = {};
  for (const k of Object.keys(CON_KINDS)) kinds[k] = [];
  S.cons.forEach((c, i) => {
    const w = spineConstraint(c, i);
    if (w) {
      assertFinite(w, LG('contrainte « ', 'constraint “') + c.name + LG(' »', '”'));
      kinds[c.type].push(w);
    }
  });
  for (const [k, list] of Object.entries(kinds)) {
    uniqueNames(list, LG('contrainte', 'constraint'));
    if (list.length) sk[k] = list;
  }
  if (S.events.length) sk.events = spineEvents(ctx);
  return { sk, used, ctx };
}

// The skeleton's text, without indentation (the file is less than half the size), as
// UTF-8 byte pieces.
function* spineJSONSteps(sk) {
  const text = [], bytes = [];
  let held = 0;
  const flush = () => { bytes.push(utf8(text.join(''))); text.length = held = 0; };
  const sink = (piece) => {
    text.push(piece);
    held += piece.length;
    if (held >= JSON_BYTES_PIECE) flush();
  };
  yield* jsonSteps(sk, sink);
  flush();
  return bytes;
}

function spineEntries(sk, ctx, atlas, png) {
  return runSteps(spineEntrySteps(sk, ctx, atlas, png));
}

// The zip entries; the project is read before the text is made, in turns.
function* spineEntrySteps(sk, ctx, atlas, png) {
  const files = [
    { name: 'skeleton.json', data: null },
    { name: 'skeleton.atlas', data: atlas },
    { name: 'skeleton.png', data: png },
  ];
  const done = new Set();
  S.events.forEach((ev, i) => {
    const name = ctx.audio[i];
    if (!name || !ev.audioData || done.has(name)) return;
    const bytes = dataURLBytes(ev.audioData);
    if (!bytes) return;
    done.add(name);
    files.push({ name: 'audio/' + name, data: bytes });
  });
  if (S.mixes.length) files.push({ name: 'animation_mixes.json', data: JSON.stringify({ info: MIXES_INFO, mixes: S.mixes }, null, 1) });
  files[0].data = yield* spineJSONSteps(sk);
  return files;
}

// The atlas page as PNG bytes. Where the pictures' PNGs are our own (the window,
// whose encoder holds the page a fifth of a second for an everyday page), the
// workers encode it as a saved picture; the browser's encoder works off the page.
async function atlasPNG(canvas) {
  if (!TW_DESKTOP) return canvasPNG(canvas);
  const blob = await madeSrcBlob({ img: canvas, w: canvas.width, h: canvas.height, alpha: null });
  const bytes = dataURLBytes(await blob.text());
  if (!bytes) throw new Error(LG('image de l’atlas impossible à encoder', 'atlas page could not be encoded'));
  return bytes;
}

// The canvas as PNG bytes; `what` names it in the failure.
function canvasPNG(canvas, what) {
  const name = what || LG('image de l’atlas', 'atlas page');
  return new Promise((resolve, reject) => {
    canvas.toBlob((b) => (b ? b.arrayBuffer().then((ab) => resolve(new Uint8Array(ab)), reject)
      : reject(new Error(name + LG(' impossible à encoder', ' could not be encoded')))), 'image/png');
  });
}
