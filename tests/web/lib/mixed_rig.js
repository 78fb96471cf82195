// Seeded rigs that mix what the pose models: mirrored, uneven and zero scales, chains,
// IK of one and two bones, transform, path and physics constraints sharing bones,
// keyed bones and mixes. The same seed gives the same project. Options draw more,
// after the draws above (a seed without options gives the rig it always gave):
//   cons     the most constraints (4)
//   grid     key times on the 1/grid s frames
//   close    keys 0.1–1 ms apart, eased with any curve, values with three decimals
//   lacking  constraint keys holding some of their fields only
//   colours  a piece keyed in colour through curves that leave 0..1
//   closed   paths closed now and then
//   mesh     a deformed mesh, replaced in a skin by a mesh of its own
//   chain    physics, a two-bone IK and a transform on one chain
//   blend    a second animation 'b' drawn as the first
'use strict';
const { rng } = require('./rng.js');

const SCALES = [1, 1, 1, -1, 1.5, 0.6, 0];
const lin = (t, v) => ({ t, c: 'linear', ...v });

function mixedRig(seed, size = 8, opt = null) {
  const O = opt || {};
  const r = rng(seed);
  const pick = (list) => list[Math.floor(r() * list.length)];
  const num = (lo, hi) => Math.round((lo + r() * (hi - lo)) * 10) / 10;
  const bones = [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 }];
  for (let i = 1; i <= size; i++) {
    // Mostly chains: the bone before, sometimes any earlier one.
    const parent = r() < 0.7 ? bones[i - 1].id : pick(bones).id;
    bones.push({ id: 'b' + i, name: 'b' + i, parent, x: num(-60, 60), y: num(-60, 60), rotation: pick([0, 90, 180, -90, num(-180, 180)]),
      scaleX: r() < 0.3 ? pick(SCALES) : 1, scaleY: r() < 0.3 ? pick(SCALES) : 1, length: pick([0, 40, 60]) });
  }
  const under = (id, top) => {
    for (let b = bones.find((x) => x.id === id); b; b = bones.find((x) => x.id === b.parent)) if (b.id === top) return true;
    return false;
  };
  const kidOf = (id) => bones.find((b) => b.parent === id);
  // A target that none of the moved bones carries.
  const targetFor = (moved) => {
    const free = bones.filter((b) => b.id !== 'root' && !moved.some((m) => under(b.id, m)));
    return free.length ? pick(free).id : null;
  };
  const slots = [], cons = [], conKeys = {}, pathsDrawn = [];
  const n = 1 + Math.floor(r() * (O.cons || 4));
  for (let k = 0; k < n; k++) {
    const kind = pick(['ik', 'ik', 'transform', 'transform', 'path', 'physics']);
    const first = pick(bones.slice(1)).id;
    const id = 'c' + k, name = kind + k;
    if (kind === 'ik') {
      const kid = kidOf(first), chain = kid && r() < 0.6 ? [first, kid.id] : [first];
      const target = targetFor(chain);
      if (!target) continue;
      cons.push({ id, type: 'ik', name, bones: chain, target, mix: pick([1, 1, 0.5, 0]), bend: pick([1, -1]) });
      if (r() < 0.3) conKeys[id] = [lin(0, { mix: 0, bend: 1 }), lin(1, { mix: 1, bend: 1 })];
    } else if (kind === 'transform') {
      const moved = [first];
      if (r() < 0.5) moved.push(pick(bones.slice(1)).id);
      const target = targetFor(moved);
      if (!target || new Set(moved).size !== moved.length) continue;
      const m = () => pick([1, 0.5, 0]);
      cons.push({ id, type: 'transform', name, bones: moved, target, mixRotate: m(), mixX: m(), mixY: m(), mixScaleX: m(), mixScaleY: m(),
        offRot: pick([0, 30, 180]), offX: 0, offY: 0, offScaleX: 0, offScaleY: 0 });
    } else if (kind === 'path') {
      const chain = [first];
      for (let b = kidOf(first); b && chain.length < 3; b = kidOf(b.id)) chain.push(b.id);
      const holder = targetFor(chain);
      if (!holder) continue;
      const sid = 's' + k;
      const pts = [{ x: -100, y: 0, hx: 30, hy: 50 }, { x: 0, y: num(-80, 80), hx: 50, hy: 0 }, { x: 100, y: 0, hx: 30, hy: -50 }];
      slots.push({ id: sid, name: sid, bone: holder, attachment: 'chemin', atts: { chemin: { type: 'path', pts, closed: false } } });
      if (O.closed) pathsDrawn.push(slots[slots.length - 1]);
      cons.push({ id, type: 'path', name, bones: chain, target: sid, position: num(0, 0.5), spacing: 5,
        mixRotate: pick([1, 0.5]), mixX: pick([1, 0.5]), mixY: 1, offRot: pick([0, 20]) });
    } else {
      cons.push({ id, type: 'physics', name, bone: first, x: 0, y: 0, rotate: 1, scaleX: 0, shearX: 0, inertia: 0.5, strength: 100,
        damping: 0.85, mass: 1, wind: 0, gravity: 0, mix: 1, limit: 5000 });
    }
  }
  const tracks = {};
  for (const b of bones.slice(1)) {
    if (r() < 0.4) tracks[b.id] = { rotate: [lin(0, { v: 0 }), lin(1, { v: num(-200, 200) })] };
    else if (r() < 0.2) tracks[b.id] = { translate: [lin(0, { x: 0, y: 0 }), lin(1, { x: num(-80, 80), y: num(-80, 80) })] };
  }
  const anim = { name: 'a', duration: 1, bones: tracks, slots: {}, deform: {}, cons: conKeys };
  const rig = { bones, slots, cons, anims: [anim] };
  if (opt) moreOf(rig, r, O, pathsDrawn);
  return rig;
}

const CURVES = ['linear', 'stepped', 'smooth', 'overshoot', 'anticipate', 'bezier'];

// The options' draws, made on the rig drawn above.
function moreOf(rig, r, O, paths) {
  if (O.chain) chainOf(rig, r);
  for (const s of paths) if (r() < 0.5) s.atts.chemin.closed = true;
  if (O.colours) colourSlot(rig, r);
  if (O.mesh) meshSlot(rig, r);
  keysOf(rig, rig.anims[0], r, O);
  // A second animation over the same rig, for blends.
  if (O.blend) {
    rig.anims.push({ name: 'b', duration: 1, bones: {}, slots: {}, deform: {}, cons: {}, color: {} });
    keysOf(rig, rig.anims[1], r, O);
  }
}

function keysOf(rig, A, r, O) {
  const pick = (list) => list[Math.floor(r() * list.length)];
  const num3 = (lo, hi) => Math.round((lo + r() * (hi - lo)) * 1000) / 1000;
  const curve = () => {
    const c = pick(CURVES);
    return c === 'bezier' ? { c, cb: [num3(0, 1), num3(-1, 2), num3(0, 1), num3(-1, 2)] } : { c };
  };
  // Key times: on the grid, or pairs 0.1–1 ms apart.
  const times = () => {
    const out = [0];
    if (O.grid) for (let k = 1; k < 4; k++) out.push(Math.round(r() * O.grid) / O.grid);
    else for (let k = 1; k < 3; k++) out.push(num3(0.05, 0.95));
    if (O.close) for (const t of out.slice()) out.push(t + (0.1 + r() * 0.9) / 1000);
    out.push(1);
    return [...new Set(out)].sort((a, b) => a - b);
  };
  const track = (values) => times().map((t) => ({ t, ...(O.close || O.grid || O.colours ? curve() : { c: 'linear' }), ...values() }));
  for (const b of rig.bones.slice(1)) {
    if (r() < 0.5) continue;
    const tr = A.bones[b.id] || (A.bones[b.id] = {});
    const k = pick(['rotate', 'translate', 'scale']);
    tr[k] = track(() => (k === 'rotate' ? { v: num3(-200, 200) } : k === 'translate' ? { x: num3(-80, 80), y: num3(-80, 80) }
      : { x: pick([1, 0, num3(-1.5, 1.5), 1.401]), y: pick([1, 0, num3(-1.5, 1.5), 1.401]) }));
  }
  if (O.lacking) {
    for (const c of rig.cons) {
      if (c.type === 'physics' || r() < 0.4) continue;
      const fields = { ik: ['mix', 'bend'], transform: ['mixRotate', 'mixX', 'mixY', 'mixScaleX', 'mixScaleY'], path: ['position', 'spacing', 'mixRotate', 'mixX', 'mixY'] }[c.type];
      A.cons[c.id] = track(() => {
        const k = {};
        for (const f of fields) if (r() < 0.5) k[f] = f === 'bend' ? pick([1, -1]) : f === 'spacing' ? num3(0, 20) : num3(0, 1);
        return k;
      });
    }
  }
  if (O.colours) A.color = { col: track(() => ({ r: num3(0, 1), g: r() < 0.5 ? 0 : 1, b: num3(0, 1), a: r() < 0.5 ? 1 : num3(0, 1) })) };
  const off = () => Array.from({ length: 8 }, () => num3(-8, 8));
  if (O.mesh) A.deform = { m: { img: track(() => ({ o: off() })) } };
}

// Physics on the first bone of a chain of three, a two-bone IK on the next two and
// a transform copying the chain's tip onto a bone aside.
function chainOf(rig, r) {
  const n = rig.bones.length;
  const add = (id, parent, x, length) => rig.bones.push({ id, name: id, parent, x, y: 0, rotation: Math.round(r() * 90), scaleX: 1, scaleY: 1, length });
  add('k1', rig.bones[Math.floor(r() * n)].id, 20, 50);
  add('k2', 'k1', 50, 40);
  add('k3', 'k2', 40, 30);
  add('kt', 'root', 60, 0);
  add('ks', 'root', -40, 20);
  rig.cons.push({ id: 'kp', type: 'physics', name: 'kphys', bone: 'k1', x: 0, y: 0, rotate: 1, scaleX: 0, shearX: 0, inertia: 0.5, strength: 100,
    damping: 0.85, mass: 1, wind: 0, gravity: 0, mix: 1, limit: 5000 });
  rig.cons.push({ id: 'ki', type: 'ik', name: 'kik', bones: ['k2', 'k3'], target: 'kt', mix: 1, bend: r() < 0.5 ? 1 : -1 });
  rig.cons.push({ id: 'kx', type: 'transform', name: 'kx', bones: ['ks'], target: 'k3', mixRotate: 1, mixX: 0.5, mixY: 0.5, mixScaleX: 0, mixScaleY: 0,
    offRot: 0, offX: 0, offY: 0, offScaleX: 0, offScaleY: 0 });
  rig.anims[0].bones.kt = { translate: [{ t: 0, c: 'smooth', x: 0, y: 0 }, { t: 0.5, c: 'overshoot', x: -40, y: 60 }, { t: 1, c: 'linear', x: 0, y: 0 }] };
}

// A region on a bone, keyed in colour (through curves that may overshoot 0..1).
function colourSlot(rig, r) {
  const b = rig.bones[1 + Math.floor(r() * (rig.bones.length - 1))];
  rig.slots.push({ id: 'col', name: 'col', bone: b.id, attachment: 'img', atts: { img: { type: 'region', image: 'img', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } },
    color: 'ffffffff', blend: 'normal' });
}

const MESH_UV = [0, 0, 1, 0, 1, 1, 0, 1];
const meshAtt = (w) => ({ type: 'mesh', image: 'img', cols: 1, rows: 1, uvs: MESH_UV, tris: [0, 1, 2, 0, 2, 3], hull: 4,
  verts: [-w, 10, w, 10, w, -10, -w, -10], weights: null });

// A deformed mesh; a skin replaces it by a mesh of the same name, and the skin shown is drawn.
function meshSlot(rig, r) {
  const b = rig.bones[1 + Math.floor(r() * (rig.bones.length - 1))];
  rig.slots.push({ id: 'm', name: 'm', bone: b.id, attachment: 'img', atts: { img: meshAtt(20) }, color: 'ffffffff', blend: 'normal' });
  rig.skins = [{ name: 'default', atts: {} }, { name: 'autre', atts: { m: { img: meshAtt(30) } } }];
  rig.skin = r() < 0.5 ? 1 : 0;
}

module.exports = { mixedRig };
