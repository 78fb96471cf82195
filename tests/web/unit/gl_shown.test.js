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
  // vertices at u = 0, 2, 3, 6, 7 texels, v = 0 and 8; a triangle over 0-2,
  // one over 2-3 (its neighbour column 4 is opaque), one over 6-7
  c.$(`uv = [0, 0, 2, 0, 0, 1, 2, 1, 3, 0, 3, 1, 6, 0, 7, 0, 7, 1].map((v, i) => (i % 2 ? v : v / 8)); tris = [0, 1, 2, 1, 4, 3, 6, 7, 8]`);
  assert.deepEqual(plain(c.$('glShownTris(im, uv, tris)')), [1, 4, 3, 6, 7, 8]);
  assert.equal(c.$('glShownTris(im, uv, tris) === glShownTris(im, uv, tris)'), true, 'kept between frames');
  c.$('uv[0] = 5 / 8; uv[4] = 5 / 8');
  assert.deepEqual(plain(c.$('glShownTris(im, uv, tris)')), [0, 1, 2, 1, 4, 3, 6, 7, 8], 'texture points moved in place');
  c.$('uv[0] = 0; uv[4] = 0; im = { w: 8, h: 8, alpha: new Uint8Array(64) }');
  assert.deepEqual(plain(c.$('glShownTris(im, uv, tris)')), [], 'a picture of other pixels');
  c.$('tris.push(0, 1, 2); im.alpha = null');
  assert.deepEqual(plain(c.$('glShownTris(im, uv, tris)')), [0, 1, 2, 1, 4, 3, 6, 7, 8, 0, 1, 2], 'no alpha map: every triangle');
});
