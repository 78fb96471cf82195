'use strict';
// The WebGL stage smooths a picture's border over one screen pixel, from the
// pixels per texel its vertices carry: only triangles at that border may set
// them, so a mesh triangle squashed flat inside the picture fades nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');

// A 4 × 4 vertex grid over a 9 × 9 texel picture, drawn 2 pixels a texel.
const GRID = `tx = []; cv = []; tris = [];
  for (let j = 0; j < 4; j++) for (let i = 0; i < 4; i++) { tx.push(3 * i, 3 * j); cv.push(6 * i, 6 * j); }
  for (let j = 0; j < 3; j++) for (let i = 0; i < 3; i++) { const a = 4 * j + i; tris.push(a, a + 1, a + 4, a + 1, a + 5, a + 4); }`;

const perOf = (c, v) => plain(c.$(`Array.from(glPixelsPerTexel(new Float64Array(32), cv, tx, tris, tris.length, 16, [0, 0, 9, 9]).subarray(${2 * v}, ${2 * v + 2}))`));

test('the border fade comes from triangles at the picture border, not from one squashed inside', () => {
  const c = loadScripts(editorScripts(['core', 'render']));
  c.$(GRID);
  for (const v of [0, 5, 6, 9, 15]) assert.deepEqual(perOf(c, v), [2, 2], `vertex ${v}, mesh at rest`);
  // vertex 10 onto the line from 6 to 9: triangle 6, 10, 9 inside the picture has no area left
  c.$('cv[20] = (cv[12] + cv[18]) / 2 + 1e-4; cv[21] = (cv[13] + cv[19]) / 2');
  for (const v of [6, 9]) assert.deepEqual(perOf(c, v), [2, 2], `vertex ${v} beside the squashed triangle`);
});

test('a region quad grown past its picture keeps its fade on every corner', () => {
  const c = loadScripts(editorScripts(['core', 'render']));
  // 9 texels drawn over 18 pixels, grown by a pixel (half a texel) each side
  c.$('tx = [-0.5, -0.5, 9.5, -0.5, 9.5, 9.5, -0.5, 9.5]; cv = [-1, -1, 19, -1, 19, 19, -1, 19]; tris = REGION_TRIS');
  for (const v of [0, 1, 2, 3]) assert.deepEqual(perOf(c, v), [2, 2], `corner ${v}`);
});

test('a picture\'s transparent border, the fewer of each pair of sides', () => {
  const c = loadScripts(editorScripts(['core', 'render']));
  // 6 × 4 texels; each case lists its opaque texels as [x, y]
  const cases = [
    { name: 'a block in the middle', on: [[2, 1], [3, 2]], want: [2, 1] },
    { name: 'off to one side', on: [[1, 2]], want: [1, 1] },
    { name: 'touching the border', on: [[0, 0], [5, 3]], want: [0, 0] },
    { name: 'all transparent', on: [], want: [6, 4] },
  ];
  for (const { name, on, want } of cases) {
    c.$(`im = { w: 6, h: 4, alpha: new Uint8Array(24) }`);
    for (const [x, y] of on) c.$(`im.alpha[${y * 6 + x}] = 200`);
    assert.deepEqual(plain(c.$('glClearBorder(im)')), want, name);
  }
  assert.equal(c.$('glClearBorder({ w: 6, h: 4, alpha: null })'), null, 'no alpha map');
});

test('the sampling-only program is taken only where the fade changes no pixel', () => {
  const c = loadScripts(editorScripts(['core', 'render']));
  const box = [10, 10, 30, 30];
  // a vertex at each corner of the picture's box; per: pixels per texel of every vertex
  const cases = [
    { name: 'fade and filtering within the clear border', per: 1, clear: [2, 2], want: true },
    { name: 'the fade reaches a texel that shows', per: 1, clear: [1, 2], want: false },
    { name: 'zoomed out, the fade is wider in texels', per: 0.1, clear: [4, 4], want: false },
    { name: 'no triangle at the border: no fade', per: 1e6, clear: [1, 1], want: true },
    { name: 'a texel point off the picture, read clamped', per: 1, clear: [2, 2], want: false, off: true },
  ];
  for (const { name, per, clear, want, off } of cases) {
    const tx = [10, 10, 30, 10, 30, 30, off ? 9 : 10, 30];
    assert.equal(c.$(`glFadeFree(new Float64Array(8).fill(${per}), ${JSON.stringify(tx)}, ${JSON.stringify(box)}, 4, ${JSON.stringify(clear)})`), want, name);
  }
});

test('every vertex of a large mesh carries its fade into the batch', () => {
  const c = loadScripts(editorScripts(['core', 'render']));
  // a strip of 150 quads: 302 vertices, more than the batch first holds fades for
  c.$(`R = { batch: glNewBatch(), P: {}, plain: {}, blit: {}, sample: {} }; tex = { t: {}, w: 300, h: 1, r: [0, 0, 300, 1] };
    cv = []; tx = []; tris = [];
    for (let i = 0; i <= 150; i++) { cv.push(4 * i, 0, 4 * i, 2); tx.push(2 * i, 0, 2 * i, 1); }
    for (let i = 0; i < 150; i++) tris.push(2 * i, 2 * i + 1, 2 * i + 2, 2 * i + 1, 2 * i + 3, 2 * i + 2);
    glAdd(R, tex, cv, tx, tris, [1, 1, 1, 1], 'source-over', null)`);
  const fades = plain(c.$('Array.from({ length: 302 }, (_, i) => [R.batch.v[GL_VERTEX * i + 4], R.batch.v[GL_VERTEX * i + 5]])'));
  assert.deepEqual(fades.filter(([x, y]) => !(x > 0 && y > 0)), [], 'a fade at every vertex');
});

test('a piece that could only sample joins a plain call on its texture, which stays plain', () => {
  const c = loadScripts(editorScripts(['core', 'render']));
  c.$(`R = { batch: glNewBatch(), plain: { n: 'plain' }, sample: { n: 'sample' }, blit: { n: 'blit' }, masked: { n: 'masked' } };
    A = { t: {} }; B = { t: {} }`);
  // pieces as [program, texture, blend mode]; calls as [program, pieces]
  const cases = [
    { name: 'sampling, then plain, then sampling again', pieces: [['sample', 'A'], ['plain', 'A'], ['sample', 'A']], want: [['plain', 3]] },
    { name: 'sampling only', pieces: [['sample', 'A'], ['sample', 'A']], want: [['sample', 2]] },
    { name: 'another texture', pieces: [['sample', 'A'], ['plain', 'B']], want: [['sample', 1], ['plain', 1]] },
    { name: 'a layer laid texel for pixel', pieces: [['plain', 'A'], ['blit', 'A'], ['sample', 'A']], want: [['plain', 1], ['blit', 1], ['sample', 1]] },
    { name: 'under a mask', pieces: [['masked', 'A'], ['masked', 'A'], ['sample', 'A']], want: [['masked', 2], ['sample', 1]] },
    { name: 'multiply, two passes each', pieces: [['plain', 'A', 'multiply'], ['sample', 'A', 'multiply']], want: [['plain', 1], ['sample', 1]] },
  ];
  for (const { name, pieces, want } of cases) {
    c.$('R.batch = glNewBatch()');
    for (const [P, tex, op = 'source-over'] of pieces) c.$(`glCallFor(R, R.${P}, ${tex}, '${op}', null).count++`);
    assert.deepEqual(plain(c.$('R.batch.calls.map((k) => [k.P.n, k.count])')), want, name);
  }
});
