// Piece completion on RGBA arrays: layout, brush, edge ring, green key, merge, names.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const { rng } = require('../lib/rng.js');

const c = loadScripts(editorScripts('core'));

test('layout: margin, working size, display scale and canvas size', () => {
  const rows = [
    [[200, 100, '0.15'], { m: 30, W: 260, H: 160, sc: 420 / 160, cw: 683, ch: 420 }],
    [[200, 100, '0'], { m: 0, W: 200, H: 100, sc: 3, cw: 600, ch: 300 }],
    [[2048, 1024, '0.3'], { m: 614, W: 3276, H: 2252, sc: 420 / 2252, cw: 611, ch: 420 }],
  ];
  for (const [args, want] of rows) assert.deepEqual(plain(c.fillLayout(...args)), want, args.join(' '));
});

test('brush: radius in mask pixels, pointer mapped through the canvas box', () => {
  // canvas 520 × 320 shown at half size; sc = 2
  const box = { left: 100, top: 50, width: 260, height: 160 };
  assert.deepEqual(plain(c.fillDisc(100 + 65, 50 + 40, box, 520, 320, 2, 18)), { x: 65, y: 40, r: 9 });
  assert.equal(c.fillRingRadius(20, 10), 4, 'at least 4');
  assert.equal(c.fillRingRadius(200, 100), 16);
});

// a w × h RGBA picture with the given alpha per pixel
function picture(w, h, alphaAt) {
  const px = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) px[4 * (y * w + x) + 3] = alphaAt(x, y);
  return px;
}

// The ring as a set of "x,y" working pixels, by the exact disc.
function ringByDisc(px, w, h, m, r, step = 1) {
  const W = w + 2 * m, H = h + 2 * m, out = new Set();
  const drawn = (x, y) => x >= m && y >= m && x < m + w && y < m + h && px[4 * ((y - m) * w + x - m) + 3] > 16;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      if (drawn(x, y)) continue;
      search: for (let dy = -r; dy <= r; dy += step) {
        for (let dx = -r; dx <= r; dx += step) {
          if (dx * dx + dy * dy <= r * r && drawn(x + dx, y + dy)) { out.add(x + ',' + y); break search; }
        }
      }
    }
  }
  return out;
}

// The ring's runs (x, y, length) as a set of "x,y"; no pixel twice.
function ringSet(runs) {
  const out = new Set();
  for (let i = 0; i < runs.length; i += 3) {
    for (let x = runs[i]; x < runs[i] + runs[i + 2]; x++) {
      const key = x + ',' + runs[i + 1];
      assert.ok(!out.has(key), key);
      out.add(key);
    }
  }
  return out;
}

const alphaOnly = (px) => px.filter((_, i) => i % 4 === 3);

test('edge ring: exactly the disc test; the sampled disc of steps of 2 finds no more', () => {
  const rand = rng(21);
  const shapes = [
    ['blob', 24, 18, (x, y) => ((x - 12) ** 2 / 64 + (y - 9) ** 2 / 25 < 1 ? 255 : 0)],
    ['faint edge', 12, 12, (x, y) => (x === 6 ? 17 : y === 6 ? 16 : 0)],
    ['noise', 20, 14, () => (rand() < 0.04 ? 200 : 0)],
    ['empty', 10, 10, () => 0],
    ['full', 8, 6, () => 255],
  ];
  for (const [name, w, h, alpha] of shapes) {
    const px = picture(w, h, alpha);
    for (const [m, r] of [[0, 4], [3, 4], [9, 5], [2, 7]]) {
      const got = ringSet(c.fillRing(px, 4, w, h, m, r));
      const want = ringByDisc(px, w, h, m, r);
      assert.deepEqual([...got].sort(), [...want].sort(), `${name} m=${m} r=${r}`);
      assert.deepEqual([...ringSet(c.fillRing(alphaOnly(px), 1, w, h, m, r))].sort(), [...want].sort(), 'from an alpha map');
      for (const p of ringByDisc(px, w, h, m, r, 2)) assert.ok(got.has(p), `${name}: sampled ${p}`);
    }
  }
});

test('edge ring without margin stays on the piece\'s own transparent pixels', () => {
  const px = picture(10, 10, (x, y) => (x > 2 && x < 7 && y > 2 && y < 7 ? 255 : 0));
  const ring = ringSet(c.fillRing(px, 4, 10, 10, 0, 4));
  assert.equal(ring.size, 100 - 16 - 4, 'the corners are over 4 away');
  for (const p of ring) {
    const [x, y] = p.split(',').map(Number);
    assert.ok(x >= 0 && y >= 0 && x < 10 && y < 10 && px[4 * (y * 10 + x) + 3] === 0, p);
  }
});

test('green key: transparent, half keyed without the green cast, kept', () => {
  const rows = [
    [[40, 200, 40, 255], [40, 200, 40, 0]],
    [[120, 180, 100, 255], [120, 120, 100, 128]],
    [[200, 150, 120, 255], [200, 150, 120, 255]],
    [[60, 120, 60, 255], [60, 60, 60, 128]],
    [[0, 30, 0, 255], [0, 30, 0, 255]],
    [[0, 91, 0, 255], [0, 91, 0, 0]],
  ];
  for (const [px, want] of rows) assert.deepEqual(plain(c.fillKey(...px)), want, px.join(','));
});

test('merge: unpainted pixels are the piece, painted ones keyed, drawn pixels never eroded', () => {
  // pixel: [piece RGBA, returned RGBA, painted] → result
  const rows = [
    [[10, 20, 30, 255], [0, 255, 0, 255], false, [10, 20, 30, 255]],
    [[10, 20, 30, 0], [200, 150, 120, 255], false, [10, 20, 30, 0]],
    [[0, 0, 0, 0], [40, 200, 40, 255], true, [40, 200, 40, 0]],
    [[0, 0, 0, 0], [120, 180, 100, 255], true, [120, 120, 100, 128]],
    [[10, 20, 30, 255], [120, 180, 100, 255], true, [10, 20, 30, 255]],
    [[10, 20, 30, 255], [200, 150, 120, 255], true, [200, 150, 120, 255]],
    [[10, 20, 30, 100], [120, 180, 100, 255], true, [120, 120, 100, 128]],
    [[10, 20, 30, 200], [120, 180, 100, 255], true, [10, 20, 30, 200]],
  ];
  const n = rows.length;
  const src = new Uint8ClampedArray(n * 4), out = new Uint8ClampedArray(n * 4), mask = new Uint8ClampedArray(n * 4);
  rows.forEach(([s, o, painted], i) => {
    src.set(s, 4 * i); out.set(o, 4 * i); mask.set(painted ? [255, 255, 255, 255] : [127, 127, 127, 255], 4 * i);
  });
  c.fillMerge(src, out, mask);
  rows.forEach((row, i) => assert.deepEqual([...out.slice(4 * i, 4 * i + 4)], row[3], JSON.stringify(row)));
  assert.equal(c.fillMaskPainted(new Uint8ClampedArray([127, 0, 0, 255, 0, 0, 0, 255])), false);
  assert.equal(c.fillMaskPainted(new Uint8ClampedArray([0, 0, 0, 255, 128, 0, 0, 255])), true);
});

test('names of the completed images, and the prompt sent', () => {
  const taken = new Set();
  const name = (img) => { const n = c.fillImageName(img, (k) => taken.has(k)); taken.add(n); return n; };
  assert.equal(name('bras'), 'bras_ia');
  assert.equal(name('bras'), 'bras_ia_2');
  assert.equal(name('bras_ia'), 'bras_ia_ia');
  assert.equal(name('jambe gauche.png'), 'jambe_gauche_ia');
  assert.equal(c.fillPrompt('  complete the arm \n'), 'complete the arm. Keep exactly the same art style, colors, line work and lighting as the existing drawing. Fill everything else with a plain flat pure green (#00FF00) background.');
});
