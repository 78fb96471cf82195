// Rigs drawn at random (seeded) from the features whose timing a game decides:
// stepped and eased keys and events on the 1/30 s and 1/60 s grids and just off
// them, first keys just after 0, keys past the end, deform keys of unequal length,
// attachment and draw-order keys, IK keys lacking fields on a two-bone chain, and,
// as a file may hold them, keys out of time order and animations under 0.1 s.
'use strict';
const { rng } = require('../lib/rng.js');

const bone = (id, parent, x = 0, y = 0, rotation = 0, length = 0) => ({ id, name: id, parent, x, y, rotation, scaleX: 1, scaleY: 1, length });
const region = (image) => ({ type: 'region', image, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 });
const MESH = { type: 'mesh', image: 'img', cols: 1, rows: 1, uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], hull: 4,
  verts: [-20, 10, 20, 10, 20, -10, -20, -10], weights: null };

function drawer(seed) {
  const r = rng(seed);
  const int = (lo, hi) => lo + Math.floor(r() * (hi - lo + 1));
  const pick = (list) => list[Math.floor(r() * list.length)];
  return { r, int, pick };
}

// One animation named `name` over the rig below; den: its key grid (30 or 60).
function randomAnim(R, name, { short = false, den = 30 } = {}) {
  const { r, int, pick } = R;
  const d = short ? 0.05 : int(9, 48) / den;
  // A grid time up to a little past the end, now and then a third of a millisecond
  // off the grid, or a tenth of a millisecond after 0.
  const time = () => {
    const x = r();
    if (x < 0.08) return 0.0001;
    const t = int(0, Math.round((d + 0.15) * den)) / den;
    return x < 0.2 ? t + 0.0003333 : t;
  };
  const times = (n) => [...new Set(Array.from({ length: n }, time))].sort((a, b) => a - b);
  const curve = () => {
    const c = pick(['stepped', 'stepped', 'linear', 'smooth', 'overshoot', 'bezier']);
    return c === 'bezier' ? { c, cb: [r(), r() * 3 - 1, r(), r() * 3 - 1] } : { c };
  };
  const track = (n, values) => times(n).map((t) => ({ t, ...curve(), ...values() }));
  const stepped = (n, values) => times(n).map((t) => ({ t, c: 'stepped', ...values() }));
  const A = {
    name, duration: d,
    bones: { b1: { rotate: track(int(1, 4), () => ({ v: int(-90, 90) })) }, b3: { rotate: track(int(1, 4), () => ({ v: int(-180, 180) })) },
      tgt: { translate: track(int(1, 3), () => ({ x: int(-80, 80), y: int(-80, 80) })) } },
    slots: { s1: stepped(int(1, 3), () => ({ name: pick(['img', 'alt', null]) })), m: stepped(int(0, 2), () => ({ name: pick(['img', 'alt']) })) },
    deform: { m: { img: track(int(1, 3), () => ({ o: Array.from({ length: 2 * int(1, 4) }, () => int(-8, 8)) })) } },
    color: {}, cons: {},
    drawOrder: stepped(int(0, 2), () => ({ order: pick([['s1', 'm'], ['m', 's1']]) })),
    events: times(int(1, 4)).map((t) => ({ t, name: pick(['pas', 'coup']) })),
  };
  // IK keys holding some of their fields only.
  A.cons.c1 = track(int(1, 4), () => {
    const k = {};
    if (r() < 0.6) k.mix = Math.round(r() * 100) / 100;
    if (r() < 0.5) k.bend = pick([1, -1]);
    return k;
  });
  if (r() < 0.3) for (const tr of [A.bones.b1.rotate, A.slots.s1, A.events]) tr.reverse();
  return A;
}

function randomProject(seed, { anims = 1 } = {}) {
  const R = drawer(seed);
  const den = R.pick([30, 60]);
  return {
    fps: R.pick([30, 60]),
    S: {
      bones: [bone('root', null), bone('b1', 'root', 0, 0, 20, 80), bone('b2', 'b1', 80, 0, -30, 60), bone('b3', 'b2', 60, 0, 0, 30), bone('tgt', 'root', 90, 40)],
      slots: [{ id: 's1', name: 's1', bone: 'b3', attachment: 'img', atts: { img: region('img'), alt: region('alt') }, color: 'ffffffff', blend: 'normal' },
        { id: 'm', name: 'm', bone: 'b2', attachment: 'img', atts: { img: MESH, alt: region('alt') }, color: 'ffffffff', blend: 'normal' }],
      cons: [{ id: 'c1', type: 'ik', name: 'reach', bones: ['b1', 'b2'], target: 'tgt', mix: 1, bend: 1 }],
      events: [{ name: 'pas' }, { name: 'coup' }],
      anims: Array.from({ length: anims }, (_, i) => randomAnim(R, 'a' + i, { short: i === 0 && R.r() < 0.1, den })),
    },
  };
}

module.exports = { randomProject };
