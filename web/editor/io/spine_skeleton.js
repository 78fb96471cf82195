// Spine export, the skeleton: header, bones, slots, skins, constraints, events.
'use strict';

// What every part of the skeleton needs: region names, bone indices (in the written
// order, which weighted vertices name), sound entry names.
function spineCtx(used) {
  used = used || usedImageKeys();
  const bones = spineBoneOrder().map((e) => e.bone);
  return {
    used,
    names: atlasNames(used),
    boneIndex: new Map(bones.map((b, i) => [b.id, i])),
    audio: audioEntryNames(),
  };
}

// Zip entry names of the event sounds: one safe component each, clashes numbered; the same
// name with the same sound shares its entry.
function audioEntryNames() {
  const taken = new Set();
  const shared = new Map();
  return S.events.map((ev) => {
    if (!ev.audio) return null;
    const key = ev.audio + '\n' + (ev.audioData || '');
    if (!shared.has(key)) shared.set(key, zipSafeName(ev.audio, taken));
    return shared.get(key);
  });
}

function uniqueNames(list, label) {
  const seen = new Set();
  for (const x of list) {
    if (seen.has(x.name)) throw spineFail(label + ' « ' + x.name + ' »', LG('nom en double', 'duplicate name'));
    seen.add(x.name);
  }
}

function spineHeader() {
  const b = sceneBounds(computePose(false, 0));
  return {
    hash: 'tarnwick-' + Date.now().toString(36),
    spine: '4.2.00',
    x: r2(b.x0),
    y: r2(b.y0),
    width: r2(b.x1 - b.x0),
    height: r2(b.y1 - b.y0),
    images: './images/',
    audio: './audio/',
  };
}

// The bones in list order, each parent moved before its children, as the stage
// links them (boneTopo), without touching the project's own list.
function spineBoneOrder() {
  const T = boneTopo(), seen = new Uint8Array(T.n), out = [];
  const visit = (i) => {
    if (seen[i]) return;
    seen[i] = 1;
    if (T.par[i] >= 0) visit(T.par[i]);
    out.push({ bone: S.bones[i], parent: T.par[i] >= 0 ? S.bones[T.par[i]] : null });
  };
  for (let i = 0; i < T.n; i++) visit(i);
  return out;
}

function spineBone({ bone: b, parent: p }) {
  const o = { name: b.name };
  if (p) o.parent = p.name;
  setIf(o, 'length', r2(b.length || 0), 0);
  setIf(o, 'rotation', r3(b.rotation), 0);
  setIf(o, 'x', r3(b.x), 0);
  setIf(o, 'y', r3(b.y), 0);
  setIf(o, 'scaleX', r5(b.scaleX), 1);
  setIf(o, 'scaleY', r5(b.scaleY), 1);
  assertFinite(o, LG('os « ', 'bone “') + b.name + LG(' »', '”'));
  return o;
}

// Skin 0 is the slots' own attachments, written as Spine's default skin.
function spineSkinName(skin, si) {
  return si === 0 ? 'default' : skin.name;
}

// Every skin, an empty one too: a game sets a skin the user made by its name.
function spineSkins(ctx) {
  return S.skins.map((skin, si) => {
    const attachments = {};
    for (const sl of S.slots) {
      const src = si === 0 ? sl.atts : own(skin.atts, sl.id);
      const per = {};
      for (const [name, att] of Object.entries(src || {})) {
        const w = serAtt(name, att, { ...ctx, what: pieceLabel(sl.name) });
        if (w) per[name] = w;
      }
      if (Object.keys(per).length) attachments[sl.name] = per;
    }
    return { name: spineSkinName(skin, si), attachments };
  });
}

// The attachment names some skin writes for the slot: a game looks the setup
// attachment up in the active skin, then the default one.
function skinNames(skins, sl) {
  const names = new Set();
  for (const skin of skins) for (const name of Object.keys(skin.attachments[sl.name] || {})) names.add(name);
  return names;
}

function spineSlot(sl, written) {
  const bone = boneById(sl.bone);
  if (!bone) throw spineFail(pieceLabel(sl.name), LG('accrochée à un os supprimé', 'hangs on a deleted bone'));
  const o = { name: sl.name, bone: bone.name };
  if (sl.color && sl.color !== 'ffffffff') o.color = sl.color;
  if (sl.attachment != null && written.has(sl.attachment)) o.attachment = sl.attachment;
  if (sl.blend && sl.blend !== 'normal') o.blend = sl.blend;
  return o;
}

// A constraint whose bones or target are gone does nothing in the editor; the runtime would
// refuse the whole file, so it is left out.
function liveBones(ids) {
  return (ids || []).filter((id) => boneById(id));
}

// The constraint's skeleton entry, or null when it would do nothing.
function spineConstraint(c, order) {
  const K = CON_KINDS[c.type];
  return K ? K.setup(c, order) : null;
}

// The entry of a constraint that moves bones toward a target: null once either is gone.
function conTargetEntry(c, order, ids, tgt) {
  const bones = liveBones(ids);
  if (!tgt || !bones.length) return null;
  return { name: c.name, order, bones: bones.map((id) => boneById(id).name), target: tgt.name };
}

CON_KINDS.ik.setup = (c, order) => {
  // The editor solves the first two bones of a longer list; the runtime would solve none.
  const ids = (c.bones || []).slice(0, 2);
  if (liveBones(ids).length !== ids.length) return null;
  const o = conTargetEntry(c, order, ids, boneById(c.target));
  if (!o) return null;
  const D = CON_KINDS.ik.missing;
  setIf(o, 'mix', r3(c.mix == null ? D.mix : c.mix), 1);
  o.bendPositive = (c.bend == null ? D.bend : c.bend) >= 0;
  return o;
};

CON_KINDS.transform.setup = (c, order) => {
  const o = conTargetEntry(c, order, c.bones, boneById(c.target));
  if (!o) return null;
  for (const [k, f] of [['rotation', 'offRot'], ['x', 'offX'], ['y', 'offY'], ['scaleX', 'offScaleX'], ['scaleY', 'offScaleY']]) {
    setIf(o, k, (k.startsWith('scale') ? r5 : r3)(c[f] || 0), 0);
  }
  return Object.assign(o, transformMixes(c, c));
};

CON_KINDS.path.setup = (c, order) => {
  const o = conTargetEntry(c, order, c.bones, slotById(c.target));
  if (!o) return null;
  Object.assign(o, { positionMode: 'percent', spacingMode: 'length', rotateMode: 'tangent' });
  setIf(o, 'rotation', r3(c.offRot || 0), 0);
  const D = CON_KINDS.path.missing;
  o.position = r3(c.position || D.position);
  o.spacing = r3(c.spacing || D.spacing);
  return Object.assign(o, conMixes(c, c));
};

CON_KINDS.physics.setup = (c, order) => {
  const bone = boneById(c.bone);
  if (!bone) return null;
  // The values the editor simulates, every one written: a runtime reads a missing
  // inertia or damping as 1. The runtime steps at fps.
  const p = physParams(c);
  const o = { name: c.name, order, bone: bone.name };
  for (const k of ['x', 'y', 'rotate', 'scaleX', 'shearX']) setIf(o, k, p[k], 0);
  o.limit = p.limit;
  o.fps = PHYS_FPS;
  for (const k of ['inertia', 'strength', 'damping', 'mass', 'wind', 'gravity', 'mix']) o[k] = p[k];
  return o;
};

// Key k's number f, else constraint c's, else its kind's missing value.
function fieldOr(k, c, f) {
  return typeof k[f] === 'number' ? k[f] : conNum(c, c, f);
}

// The mixes of key k (or c's own, k = c), in the kind's field order, which is Spine's.
function conMixes(k, c) {
  const o = {};
  for (const f of conFields(c)) if (f.startsWith('mix')) o[f] = r3(fieldOr(k, c, f));
  return o;
}

function transformMixes(k, c) {
  return Object.assign(conMixes(k, c), { mixShearY: 0 });
}

function clampNum(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}

function eventVolume(ev) {
  return r3(clampNum(typeof ev.volume === 'number' ? ev.volume : 1, 0, 1));
}

function eventBalance(ev) {
  return r3(clampNum(typeof ev.balance === 'number' ? ev.balance : 0, -1, 1));
}

function spineEvents(ctx) {
  const out = {};
  S.events.forEach((ev, i) => {
    const o = {};
    const n = Math.trunc(ev.int || 0);
    if (n) o.int = n;
    if (ev.float) o.float = ev.float;
    if (ev.string) o.string = ev.string;
    if (ev.audio) {
      o.audio = ctx.audio[i];
      o.volume = eventVolume(ev);
      o.balance = eventBalance(ev);
    }
    assertFinite(o, LG('événement « ', 'event “') + ev.name + LG(' »', '”'));
    out[ev.name] = o;
  });
  return out;
}
