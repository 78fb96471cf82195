// Spine export, the animations: bone, slot, deform, constraint, draw-order
// and event timelines.
'use strict';

function* boneTimelines(A, d) {
  const out = {};
  for (const [id, tr] of Object.entries(A.bones || {})) {
    const b = boneById(id);
    if (!b || !tr) continue;
    const o = {};
    for (const K of TRACK_KINDS) {
      if (!K.channel) continue;
      const fr = easedFrames(tr[K.channel] || [], K.values, d);
      if (fr.length) o[K.channel] = fr;
    }
    if (Object.keys(o).length) out[b.name] = o;
    yield;
  }
  return out;
}

// A key showing an attachment no written skin holds hides the piece, as it does in the
// editor: the file names no attachment it lacks.
function* slotTimelines(A, d, held) {
  const withAtt = [], withColor = [];
  const ids = [...Object.keys(A.slots || {}), ...Object.keys(A.color || {})];
  for (const id of new Set(ids)) {
    const sl = slotById(id);
    if (!sl) continue;
    const keys = steppedKeys((A.slots || {})[id] || [], d);
    const col = colourCrossings(easedFrames((A.color || {})[id] || [], TRACK_KINDS.find((K) => K.name === 'color').values, d, (v) => colourByte(v) / 255));
    const o = {};
    const names = held.get(sl.name);
    const shown = (name) => (name != null && names && names.has(name) ? name : null);
    if (keys.length) o.attachment = keys.map((k) => ({ ...timeOnly(k), name: shown(k.name) }));
    if (col.length) o.rgba = col;
    if (!keys.length && !col.length) continue;
    (keys.length ? withAtt : withColor).push([sl.name, o]);
    yield;
  }
  return Object.fromEntries([...withAtt, ...withColor]);
}

// The editor plays a deform track on the mesh the slot shows under the active skin:
// a skin's mesh of that name, else the default's. A game keys deform per skin, so
// each skin holding a deformable mesh of the name gets its own timeline.
function* deformTimelines(A, d) {
  const out = {};
  for (const [id, per] of Object.entries(A.deform || {})) {
    const sl = slotById(id);
    if (!sl || !per) continue;
    S.skins.forEach((skin, si) => {
      const o = {};
      const atts = si === 0 ? sl.atts : own(skin.atts, sl.id);
      for (const [name, keys] of Object.entries(per)) {
        const fr = meshDeformFrames(own(atts, name), keys, d);
        if (fr && fr.length) o[name] = { deform: fr };
      }
      if (!Object.keys(o).length) return;
      const name = spineSkinName(skin, si);
      (out[name] = out[name] || {})[sl.name] = o;
    });
    yield;
  }
  return out;
}

// An unweighted mesh's deform frames, its own vertex count long; null for any other attachment.
function meshDeformFrames(att, keys, d) {
  if (!attIs(att, 'deformable') || att.weights || !imageOf(att.image) || !Array.isArray(keys)) return null;
  const n = (att.verts || []).length;
  return easedFrames(keys, (k) => (k.o || []).slice(0, n), d);
}

const MIX_NAMES = ['mixRotate', 'mixX', 'mixY', 'mixScaleX', 'mixScaleY', 'mixShearY'];

function namedFrames(fr, names) {
  return writeFrames(fr, (f, rd) => Object.fromEntries(names.map((k, i) => [k, rd(f.v[i])])));
}

function valueFrames(fr) {
  return writeFrames(fr, (f, rd) => ({ value: rd(f.v[0]) }));
}

// Each kind's timelines hold, per constraint, x = { c, fr }: the constraint and its frames.
CON_KINDS.ik.timeline = {
  // Two channels: mix and softness (always 0 here).
  frames: (keys, c, d) => easedFrames(keys, (k) => [fieldOr(k, c, 'mix'), 0], d),
  eased: (x) => [x.fr],
  write: (x) => writeFrames(x.fr, (f, rd) => ({ mix: rd(f.v[0]), bendPositive: fieldOr(f.src, x.c, 'bend') >= 0 })),
};

CON_KINDS.transform.timeline = {
  frames: (keys, c, d) => easedFrames(keys, (k) => Object.values(transformMixes(k, c)), d),
  eased: (x) => [x.fr],
  write: (x) => namedFrames(x.fr, MIX_NAMES),
};

CON_KINDS.path.timeline = {
  frames: (keys, c, d) => ({
    position: easedFrames(keys, (k) => [fieldOr(k, c, 'position')], d),
    spacing: easedFrames(keys, (k) => [fieldOr(k, c, 'spacing')], d),
    mix: easedFrames(keys, (k) => Object.values(conMixes(k, c)), d),
  }),
  eased: (x) => [x.fr.position, x.fr.spacing, x.fr.mix],
  write: (x) => ({ position: valueFrames(x.fr.position), spacing: valueFrames(x.fr.spacing), mix: namedFrames(x.fr.mix, MIX_NAMES.slice(0, 3)) }),
};

// The simulation runs in the runtime from the skeleton's values: no timeline.
CON_KINDS.physics.timeline = null;

// By kind, by constraint name: { c, fr } for each live constraint with keys.
function* conTimelines(A, d) {
  const out = {};
  for (const k of Object.keys(CON_KINDS)) if (CON_KINDS[k].timeline) out[k] = {};
  for (const [id, keys] of Object.entries(A.cons || {})) {
    const c = conById(id);
    const L = c && CON_KINDS[c.type] && CON_KINDS[c.type].timeline;
    if (!L || !Array.isArray(keys) || !keys.length || !spineConstraint(c, 0)) continue;
    out[c.type][c.name] = { c, fr: L.frames(keysAsPlayed(keys, c), c, d) };
    yield;
  }
  return out;
}

// Constraint keys with the values the editor plays: a field a key lacks holds the
// key before's (conKeyField), so a game eases between the numbers the editor shows.
// One pass, each field's last value carried along.
function keysAsPlayed(keys, c) {
  const held = conHeld(c), last = {};
  return keys.map((k) => {
    const o = Object.assign({}, k);
    for (const f of conFields(c)) {
      const v = k[f];
      if (held.includes(f) ? v !== undefined : typeof v === 'number') last[f] = v;
      if (last[f] !== undefined) o[f] = last[f];
    }
    return o;
  });
}

// visit(timeline writer, kind name, its entries) for each kind that writes timelines, in table order.
function eachConTimeline(cons, visit) {
  for (const [k, byName] of Object.entries(cons)) visit(CON_KINDS[k].timeline, k, byName);
}

// One animation's entry, yielding between timelines: its tracks read as frames, a
// frame held to the end, then each kind written.
// held: the attachment names of the written skins, by slot name.
function* animationSteps(A, held) {
  const d = Math.max(PROJECT_LIMITS.minDuration, typeof A.duration === 'number' ? A.duration : 0);
  const what = LG('animation « ', 'animation “') + A.name + LG(' »', '”');
  const tl = yield* animationFrames(A, d, held);
  holdToEnd(tl, d);
  const out = {};
  yield* writeBoneTimelines(tl.bones, out);
  yield* writeSlotTimelines(tl.slots, out);
  yield* writeDeformTimelines(tl.deform, out);
  yield* writeConTimelines(tl.cons, out);
  if (tl.order.length) out.drawOrder = tl.order.map((k) => drawOrderKey(k, what));
  if (tl.events.length) out.events = tl.events.map((k) => spineEventKey(k, tl.defs.get(k.name)));
  yield* assertFiniteSteps(out, what);
  return out;
}

// Every track of the animation as frames, cut at the duration d.
function* animationFrames(A, d, held) {
  const bones = yield* boneTimelines(A, d);
  const slots = yield* slotTimelines(A, d, held);
  const deform = yield* deformTimelines(A, d);
  const cons = yield* conTimelines(A, d);
  const order = steppedKeys(A.drawOrder || [], d);
  const defs = new Map(S.events.map((ev) => [ev.name, ev]));
  const events = eventKeys(A.events || [], d).filter((k) => defs.has(k.name));
  return { bones, slots, deform, cons, order, defs, events };
}

// The eased frame lists of the animation's timelines.
function easedLists(tl) {
  const eased = [];
  for (const b of Object.values(tl.bones)) for (const fr of Object.values(b)) eased.push(fr);
  for (const s of Object.values(tl.slots)) if (s.rgba) eased.push(s.rgba);
  for (const skin of Object.values(tl.deform)) for (const s of Object.values(skin)) for (const a of Object.values(s)) eased.push(a.deform);
  eachConTimeline(tl.cons, (L, k, byName) => { for (const x of Object.values(byName)) eased.push(...L.eased(x)); });
  return eased;
}

// The last frame time a game reads, a 32-bit float.
function lastFrameTime(tl, eased) {
  let last = 0;
  const at = (t) => { last = Math.max(last, Math.fround(t || 0)); };
  for (const fr of eased) if (fr.length) at(fr[fr.length - 1].t);
  for (const s of Object.values(tl.slots)) if (s.attachment && s.attachment.length) at(s.attachment[s.attachment.length - 1].time);
  for (const k of tl.order) at(k.t);
  for (const k of tl.events) at(k.t);
  return last;
}

// The runtime's animation lasts until its last frame: a hold frame at the duration
// unless a frame stands there, as a game reads both.
function holdToEnd(tl, d) {
  const eased = easedLists(tl);
  if (lastFrameTime(tl, eased) >= Math.fround(d)) return;
  if (eased.length) {
    const fr = eased[0];
    const end = fr[fr.length - 1];
    end.curve = 'linear';
    fr.push({ t: d, v: end.v.slice(), curve: 'linear', src: end.src, fine: end.fine });
  } else {
    const root = spineBoneOrder()[0].bone;
    tl.bones[root.name] = { rotate: [{ t: 0, v: [0], curve: 'linear' }, { t: d, v: [0], curve: 'linear' }] };
  }
}

function* writeBoneTimelines(bones, out) {
  const wb = {};
  const xy = (f, rd) => ({ x: rd(f.v[0]), y: rd(f.v[1]) });
  for (const [name, chans] of Object.entries(bones)) {
    wb[name] = {};
    if (chans.rotate) wb[name].rotate = yield* writeFrameSteps(chans.rotate, (f, rd) => ({ value: rd(f.v[0]) }));
    if (chans.translate) wb[name].translate = yield* writeFrameSteps(chans.translate, xy);
    if (chans.scale) wb[name].scale = yield* writeFrameSteps(chans.scale, xy, false, true);
    yield;
  }
  if (Object.keys(wb).length) out.bones = wb;
}

function* writeSlotTimelines(slots, out) {
  const ws = {};
  for (const [name, s] of Object.entries(slots)) {
    ws[name] = {};
    if (s.attachment) ws[name].attachment = s.attachment;
    if (s.rgba) ws[name].rgba = yield* writeFrameSteps(s.rgba, (f) => ({ color: rgbaHex(f.v) }));
    yield;
  }
  if (Object.keys(ws).length) out.slots = ws;
}

// By skin, by slot, by attachment.
function* writeDeformTimelines(deform, out) {
  const wd = {};
  for (const [skin, slots] of Object.entries(deform)) {
    wd[skin] = {};
    for (const [slot, per] of Object.entries(slots)) {
      wd[skin][slot] = {};
      for (const [att, a] of Object.entries(per)) wd[skin][slot][att] = { deform: yield* writeFrameSteps(a.deform, (f, rd) => ({ vertices: f.v.map(rd) }), true) };
      yield;
    }
  }
  if (Object.keys(wd).length) out.attachments = wd;
}

function* writeConTimelines(cons, out) {
  for (const [k, byName] of Object.entries(cons)) {
    const w = {};
    for (const [name, x] of Object.entries(byName)) {
      w[name] = CON_KINDS[k].timeline.write(x);
      yield;
    }
    if (Object.keys(w).length) out[k] = w;
  }
}

function drawOrderKey(k, what) {
  if (!Array.isArray(k.order)) throw spineFail(what, LG('clé d’ordre d’affichage illisible à ', 'unreadable draw-order key at ') + keyTime(k.t) + ' s');
  const offsets = orderOffsets(k.order);
  return offsets.length ? { ...timeOnly(k), offsets } : timeOnly(k);
}

function spineEventKey(k, ev) {
  const o = { ...timeOnly(k), name: k.name };
  if (typeof k.int === 'number' && Math.trunc(k.int) !== Math.trunc(ev.int || 0)) o.int = Math.trunc(k.int);
  if (typeof k.float === 'number' && k.float !== (ev.float || 0)) o.float = k.float;
  if (typeof k.string === 'string' && k.string !== (ev.string || '')) o.string = k.string;
  if (ev.audio) {
    // A Spine 4.2 reader gives a sounded key without them 1 and 0, not the
    // definition's values: every key carries what the editor plays.
    o.volume = eventVolume(typeof k.volume === 'number' ? k : ev);
    o.balance = eventBalance(typeof k.balance === 'number' ? k : ev);
  }
  return o;
}
