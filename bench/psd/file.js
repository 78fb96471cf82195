// The benchmarks' PSD: a 4000 × 4000 document of 12 run-length layers (written by
// ag-psd), a character's parts over a full background.
'use strict';
const { agPSD } = require('../../tests/web/lib/psd_writers.js');
const { rng } = require('../../tests/web/lib/rng.js');

const SIDE = 4000;
// [name, left, top, width, height]: a character's parts over a full background.
const PARTS = [
  ['fond', 0, 0, 4000, 4000], ['jambe_g', 1300, 2300, 700, 1600], ['jambe_d', 2000, 2300, 700, 1600],
  ['corps', 1100, 1100, 1800, 1500], ['bras_g', 500, 1200, 700, 1800], ['bras_d', 2800, 1200, 700, 1800],
  ['main_g', 400, 2900, 600, 600], ['main_d', 3000, 2900, 600, 600], ['cou', 1750, 900, 500, 400],
  ['tete', 1300, 100, 1400, 1200], ['cheveux', 1200, 0, 1600, 800], ['yeux', 1600, 500, 800, 250],
];

// Painted-looking pixels: an ellipse with a gradient and a little grain, transparent around.
function part(w, h, seed) {
  const r = rng(seed), data = new Uint8ClampedArray(w * h * 4), hue = r() * 255;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const u = (2 * x) / w - 1, v = (2 * y) / h - 1, i = 4 * (y * w + x), grain = r() * 12;
      if (seed > 1 && u * u + v * v > 1) continue;
      data[i] = hue + 80 * u + grain; data[i + 1] = 120 + 60 * v + grain; data[i + 2] = 200 - hue / 2 + grain; data[i + 3] = 255;
    }
  }
  return { width: w, height: h, data };
}

// `scale`: the same character smaller (0.3: 1200 × 1200, an everyday size).
function benchFile(scale = 1) {
  const at = (v) => Math.max(1, Math.round(v * scale));
  const children = PARTS.map(([name, left, top, w, h], i) => ({ name, left: at(left), top: at(top), imageData: part(at(w), at(h), i + 1) }));
  return Buffer.from(agPSD({ width: at(SIDE), height: at(SIDE), children }));
}

// The everyday-sized character's scale.
const EVERYDAY = 0.3;

module.exports = { SIDE, PARTS, EVERYDAY, benchFile };
