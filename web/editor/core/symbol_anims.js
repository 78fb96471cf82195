// The seven slot animations of a mounted symbol, in the compact answer form:
// the "symbole" bone squashes and turns, the root keeps the symbol's centre in
// place, the "haut" bone follows late like jelly, and "reflet" sweeps a glint.
'use strict';

// Keys are [t, sx, sy, r, dx, dy, curve]: width and height factors, degrees,
// a shift in symbol heights. Passes are [start, length] of a glint.
var SYM_ANIMS = [
  { name: 'idle', duration: 2.4, loop: true, lag: 0.12,
    keys: [[0, 1, 1, 0], [0.6, 1.012, 0.99, 1.2], [1.2, 0.985, 1.03, 0], [1.8, 1.012, 0.99, -1.2], [2.4, 1, 1, 0]] },
  { name: 'land', duration: 0.6, loop: false, lag: 0.05,
    keys: [[0, 0.9, 1.14, 0, 0, 0.12, 'in'], [0.11, 0.9, 1.14, 0, 0, 0, 'linear'], [0.16, 1.2, 0.8, 0, 0, -0.04, 'out'],
      [0.26, 0.94, 1.08, 0, 0, 0.03], [0.36, 1.04, 0.97, 0], [0.46, 0.99, 1.01, 0], [0.6, 1, 1, 0]] },
  { name: 'win', duration: 1.6, loop: false, lag: 0.06, passes: [[0.5, 0.45]],
    keys: [[0, 1, 1, 0], [0.12, 1.1, 0.88, 0, 0, -0.02, 'out'], [0.28, 1.2, 1.24, 0, 0, 0.02, 'out'], [0.4, 1.18, 1.18, 7],
      [0.52, 1.18, 1.18, -6], [0.64, 1.18, 1.18, 4.5], [0.76, 1.18, 1.18, -3], [0.88, 1.17, 1.17, 1.5], [1, 1.16, 1.16, 0],
      [1.16, 0.94, 1.06, 0, 0, 0, 'out'], [1.3, 1.03, 0.98, 0], [1.45, 0.99, 1.01, 0], [1.6, 1, 1, 0]] },
  { name: 'big_win', duration: 2.4, loop: true, lag: 0.06, passes: [[1.1, 0.4], [1.75, 0.4]],
    keys: [[0, 1, 1, 0], [0.12, 1.12, 0.86, 0, 0, -0.02, 'out'], [0.3, 1.3, 1.3, 0, 0, 0.02, 'out']]
      .concat([1, 2, 3, 4, 5, 6, 7, 8].map((i) => [r3(0.3 + 0.09 * i), 1.3, 1.3, 45 * i, 0, 0.02, i === 8 ? 'out' : 'linear']))
      .concat([[1.15, 1.24, 1.24, 360, 0, 0.02], [1.3, 1.32, 1.32, 360, 0, 0.02], [1.45, 1.22, 1.22, 360, 0, 0.02],
        [1.6, 1.3, 1.3, 360, 0, 0.02], [1.75, 1.22, 1.22, 360, 0, 0.02], [1.95, 0.95, 1.07, 360, 0, 0, 'out'],
        [2.15, 1.02, 0.98, 360], [2.4, 1, 1, 360]]) },
  { name: 'anticipation', duration: 1, loop: true, lag: 0.03,
    keys: [[0, 1, 1, 0]].concat(Array.from({ length: 19 }, (_, k) => {
      const i = k + 1, t = r3(0.05 * i), p = r3(1 + 0.07 * Math.sin(Math.PI * t));
      return [t, p, p, i % 2 ? 3.5 : -3.5, 0, 0, 'linear'];
    }), [[1, 1, 1, 0]]) },
  { name: 'appear', duration: 0.5, loop: false, lag: 0.05,
    keys: [[0, 0.01, 0.01, -25, 0, 0, 'out'], [0.22, 1.2, 1.2, 6], [0.32, 0.93, 1.06, -2], [0.41, 1.03, 0.98, 0], [0.5, 1, 1, 0]] },
  { name: 'disappear', duration: 0.4, loop: false, lag: 0.03,
    keys: [[0, 1, 1, 0], [0.12, 1.14, 1.14, -6, 0, 0, 'in'], [0.4, 0.01, 0.01, 25, 0, 0]] },
];

function symKey(k) {
  return { t: k[0], sx: k[1], sy: k[2], r: k[3], dx: k[4] || 0, dy: k[5] || 0, c: k[6] || 'smooth' };
}

// The top bone's keys: late by `lag`, inside the animation, and at rest at both ends.
function symTopKeys(list, dur, rest) {
  const kept = [];
  for (const k of list) {
    if (k[0] <= 0.001 || k[0] >= dur - 0.001) continue;
    if (kept.length && k[0] - kept[kept.length - 1][0] <= 0.001) continue;
    kept.push(k);
  }
  return [[0, ...rest, 'smooth'], ...kept, [dur, ...rest, 'smooth']];
}

// NS glint frames per pass, then the glint hidden again.
function symGlint(passes, NS) {
  const keys = [[0, null]];
  for (const [t0, d] of passes) {
    for (let q = 0; q < NS; q++) keys.push([r3(t0 + d * q / NS), 'reflet_' + q]);
    keys.push([r3(t0 + d), null]);
  }
  return keys;
}

function symAnim(def, h, NS) {
  const dur = def.duration;
  const scale = [], rotate = [], translate = [], topScale = [], topRotate = [];
  for (const raw of def.keys) {
    const k = symKey(raw), a = k.r * D2R;
    // The bone points up: its own x axis carries the symbol's height.
    scale.push([k.t, r3(k.sy), r3(k.sx), k.c]);
    rotate.push([k.t, r3(k.r), k.c]);
    translate.push([k.t, r3(k.dx * h + Math.sin(a) * k.sy * h / 2), r3(k.dy * h + h / 2 - Math.cos(a) * k.sy * h / 2), k.c]);
    const tt = r3(Math.min(dur, k.t + def.lag));
    topScale.push([tt, r3(1 + (k.sy - 1) * 0.45), r3(1 + (k.sx - 1) * 0.45), 'smooth']);
    topRotate.push([tt, Math.abs(k.r) > 20 ? 0 : r3(-0.35 * k.r), 'smooth']);
  }
  const out = {
    name: def.name, duration: dur, loop: def.loop,
    bones: {
      symbole: { scale, rotate },
      root: { translate },
      haut: { scale: symTopKeys(topScale, dur, [1, 1]), rotate: symTopKeys(topRotate, dur, [0]) },
    },
  };
  if (def.passes) out.slots = { reflet: symGlint(def.passes, NS) };
  return out;
}

// The seven animations for a symbol h pixels high with NS glint frames.
function symAnims(h, NS = SYM_SHINES) {
  return SYM_ANIMS.map((def) => symAnim(def, h, NS));
}
