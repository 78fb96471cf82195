'use strict';
// The stage leaves out mesh triangles that show nothing: only those whose
// texels, and the ones filtering reads beside them, are all transparent.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');

test('mesh triangles over transparent texels only are left out, and the choice follows the mesh and the picture', () => {
  const c = loadScripts(editorScripts(['core', 'render']));
  // 8 × 8 texels, columns 0-3 transparent, 4-7 opaque
  c.$(`A = new Uint8Array(64).map((_, i) => (i % 8 >= 4 ? 255 : 0)); im = { w: 8, h: 8, alpha: A }`);
  // vertices at u = 0, 2, 3.75, 6, 7 texels, v = 0 and 8; a triangle over 0-2,
  // one over 2-3.75 (filtering reads column 4 from past 3.5), one over 6-7
  c.$(`uv = [0, 0, 2, 0, 0, 1, 2, 1, 3.75, 0, 3.75, 1, 6, 0, 7, 0, 7, 1].map((v, i) => (i % 2 ? v : v / 8)); tris = [0, 1, 2, 1, 4, 3, 6, 7, 8]`);
  assert.deepEqual(plain(c.$('glShownTris(im, uv, tris)')), [1, 4, 3, 6, 7, 8]);
  assert.equal(c.$('glShownTris(im, uv, tris) === glShownTris(im, uv, tris)'), true, 'kept between frames');
  c.$('uv[0] = 5 / 8; uv[4] = 5 / 8');
  assert.deepEqual(plain(c.$('glShownTris(im, uv, tris)')), [0, 1, 2, 1, 4, 3, 6, 7, 8], 'texture points moved in place');
  c.$('uv[0] = 0; uv[4] = 0; im = { w: 8, h: 8, alpha: new Uint8Array(64) }');
  assert.deepEqual(plain(c.$('glShownTris(im, uv, tris)')), [], 'a picture of other pixels');
  c.$('tris.push(0, 1, 2); im.alpha = null');
  assert.deepEqual(plain(c.$('glShownTris(im, uv, tris)')), [0, 1, 2, 1, 4, 3, 6, 7, 8, 0, 1, 2], 'no alpha map: every triangle');
});

test('a new mesh past the frame\'s upload time draws all its triangles, and the next frame works its list out', () => {
  const c = loadScripts(editorScripts(['core', 'render']));
  c.$(`A = new Uint8Array(64).map((_, i) => (i % 8 >= 4 ? 255 : 0)); im = { w: 8, h: 8, alpha: A }`);
  c.$(`uv = [0, 0, 2, 0, 0, 1, 6, 0, 7, 0, 7, 1].map((v, i) => (i % 2 ? v : v / 8)); tris = [0, 1, 2, 3, 4, 5]`);
  // a frame whose upload time began long ago
  c.$('R = { frame: 1, uploadedAt: 1, uploadFrom: performance.now() - 1000, uploading: false }');
  assert.deepEqual(plain(c.$('glShownTris(im, uv, tris, R)')), [0, 1, 2, 3, 4, 5]);
  assert.equal(c.$('R.uploading'), true, 'the next frame is asked for');
  c.$('R.frame = 2; R.uploading = false');
  assert.deepEqual(plain(c.$('glShownTris(im, uv, tris, R)')), [3, 4, 5]);
  c.$('R.uploadFrom = performance.now() - 1000');
  assert.deepEqual(plain(c.$('glShownTris(im, uv, tris, R)')), [3, 4, 5], 'a list known is used whatever the time');
  assert.equal(c.$('R.uploading'), false);
});

test('a triangle is left out by the texels filtering reads from its own points, not from its box', () => {
  const c = loadScripts(editorScripts(['core', 'render']));
  // 8 × 8 texels, only texel 7, 7 opaque; the box's two halves as triangles
  c.$('im = { w: 8, h: 8, alpha: new Uint8Array(64) }; im.alpha[63] = 255');
  const cases = [
    { name: 'the half away from the opaque corner', tri: [[0, 0], [8, 0], [0, 8]], shown: false },
    { name: 'the half over it', tri: [[8, 0], [8, 8], [0, 8]], shown: true },
    { name: 'a sliver passing less than a texel from its centre', tri: [[0, 0], [6.9, 8], [0, 8]], shown: true },
    { name: 'a sliver passing farther', tri: [[0, 0], [5, 8], [0, 8]], shown: false },
    { name: 'off the picture, where its border is read', tri: [[9, 0], [11, 8], [9, 8]], shown: true },
  ];
  for (const { name, tri, shown } of cases) {
    const uv = tri.flatMap(([u, v]) => [u / 8, v / 8]);
    assert.equal(c.$(`glShownTris(im, ${JSON.stringify(uv)}, [0, 1, 2]).length`), shown ? 3 : 0, name);
  }
});
