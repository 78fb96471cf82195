// Seeded rigs that mix what the pose models: mirrored, uneven and zero scales, chains,
// IK of one and two bones, transform, path and physics constraints sharing bones,
// keyed bones and mixes. The same seed gives the same project.
'use strict';
const { rng } = require('./rng.js');

const SCALES = [1, 1, 1, -1, 1.5, 0.6, 0];
const lin = (t, v) => ({ t, c: 'linear', ...v });

function mixedRig(seed, size = 8) {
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
  const slots = [], cons = [], conKeys = {};
  const n = 1 + Math.floor(r() * 4);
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
  return { bones, slots, cons, anims: [anim] };
}

module.exports = { mixedRig };
