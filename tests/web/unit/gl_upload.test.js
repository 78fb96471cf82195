'use strict';
// The stage sends large pictures to the card in bands over several frames and
// draws them only once whole; small ones go at once; a picture the card turns
// down leaves the frame to the 2D canvas.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');

// A WebGL context that keeps the rows each upload sends, as [y, rows], and
// answers fences and errors as the test says.
const FAKE_GL = `fake = { puts: [], signaled: false, error: 0, throws: false, MAX_TEXTURE_SIZE: 'max', SIGNALED: 'yes', NO_ERROR: 0, next: 1,
  getParameter: (p) => (p === 'max' ? 8192 : 0),
  createTexture: () => fake.next++, texSubImage2D(t, l, x, y, w, h) { if (fake.throws) throw new TypeError('no'); fake.puts.push([y, h]); },
  fenceSync: () => ({}), getSyncParameter: () => (fake.signaled ? 'yes' : 'no'), getError: () => fake.error };
  for (const f of ['bindTexture', 'texImage2D', 'texParameteri', 'pixelStorei', 'deleteTexture', 'deleteSync']) fake[f] = () => {};
  R = { gl: fake, frame: 1, pages: [], tex: new Map(), texels: 0 };
  frame = (img, w, h) => { R.frame++; R.uploading = false; R.checking = false; const t = glTextureOf(R, img, w, h); return t === GL_UPLOADING ? 'uploading' : t && 'drawn'; };`;

const load = () => {
  const c = loadScripts(editorScripts(['core', 'render']));
  c.$(FAKE_GL);
  return c;
};

test('band rows: as many as the texels allow, at least one, never past the picture', () => {
  const c = load();
  const cases = [
    { w: 4000, h: 4000, rows: 0, texels: 256 * 1024, want: 65 },
    { w: 4000, h: 4000, rows: 3960, texels: 256 * 1024, want: 40 },
    { w: 100000, h: 10, rows: 0, texels: 1000, want: 1 },
    { w: 10, h: 10, rows: 10, texels: 1000, want: 0 },
  ];
  for (const k of cases) assert.equal(c.glBandRows(k.w, k.h, k.rows, k.texels), k.want, JSON.stringify(k));
});

test('a large picture makes its texture in a frame, then goes in bands a frame at a time and is drawn once whole; a small one at once', () => {
  const c = load();
  c.$('GL_UPLOAD_MS = -1');   // no time past each frame's first step
  c.$('made = []; fake.texImage2D = (t, l, f, w, h, b, ff, ty, px) => made.push([w, h, px])');
  c.$('big = {}; shown = [frame(big, 2048, 1024) === "uploading" && R.uploading]');
  assert.deepEqual(plain(c.$('[made, fake.puts]')), [[[2048, 1024, null]], []], 'the first frame makes the texture and sends no rows');
  c.$('while ((s = frame(big, 2048, 1024)) === "uploading") shown.push(R.uploading)');
  const puts = plain(c.$('fake.puts'));
  const band = c.glBandRows(2048, 1024, 0, c.GL_BAND_TEXELS);
  assert.ok(puts.length > 1 && puts.every(([, n]) => n <= band), 'several bands of at most the band size');
  assert.deepEqual(puts.map(([y]) => y), puts.map((_, i) => i * band), 'each band below the last, none missing');
  assert.equal(puts.reduce((a, [, n]) => a + n, 0), 1024, 'every row once');
  assert.equal(c.$('s'), 'drawn');
  assert.equal(c.$('shown.length'), puts.length, 'left out until the last band');
  assert.equal(c.$('made.length'), 1, 'one texture made');
  assert.ok(c.$('shown.every(Boolean)'), 'each of those frames asks for the next');
  c.$('fake.puts = []');
  assert.equal(c.$('frame({}, 1024, 1024)'), 'drawn', 'a page-sized picture the frame it first shows');
  assert.deepEqual(plain(c.$('fake.puts')), [[0, 1024]]);
});

test('small pictures share a frame\'s upload time: once it is spent, the others wait for the next frame', () => {
  const c = load();
  c.$('GL_UPLOAD_MS = -1');   // no time past each frame's first upload
  c.$('a = {}; b = {}; both = () => { R.frame++; R.uploading = false; return [glTextureOf(R, a, 512, 512), glTextureOf(R, b, 256, 256)].map((t) => t !== GL_UPLOADING); }');
  assert.deepEqual(plain(c.$('[both(), R.uploading]')), [[true, false], true], 'the first goes, the second waits and asks for a frame');
  assert.deepEqual(plain(c.$('both()')), [true, true]);
  assert.deepEqual(plain(c.$('fake.puts')), [[0, 512], [0, 256]], 'each picture sent once, whole');
});

test('the new pictures of a frame make their textures one at a time, within its upload time', () => {
  const c = load();
  c.$('GL_UPLOAD_MS = -1');
  c.$('made = []; fake.texImage2D = (t, l, f, w, h) => made.push([w, h])');
  c.$('pics = [{}, {}, {}]; shows = () => { R.frame++; R.uploading = false; pics.forEach((p) => glTextureOf(R, p, 3000, 2000)); return made.length; }');
  assert.deepEqual([c.$('shows()'), c.$('shows()'), c.$('made.length')], [1, 1, 1], 'one texture, then its first band');
  while (c.$('R.uploading')) c.$('shows()');
  assert.deepEqual(plain(c.$('made')), [[3000, 2000], [3000, 2000], [3000, 2000]]);
});

// A frame drawn before the card has answered asks for the next, which asks again: with
// nothing else to draw, a picture turned down once its rows are in would stay unseen.
test('a picture the card turns down, at once or once its rows are in, goes through the 2D canvas', () => {
  const cases = [
    { name: 'larger than a texture may be', w: 9000, h: 4, set: '', want: [null, false, null, false] },
    { name: 'not a picture WebGL takes', w: 40, h: 40, set: 'fake.throws = true', want: [null, false, null, false] },
    { name: 'out of memory, found by the check after the last rows', w: 40, h: 40, set: 'fake.error = 1; fake.signaled = true', want: ['drawn', true, null, false] },
    { name: 'taken', w: 40, h: 40, set: 'fake.signaled = true', want: ['drawn', true, 'drawn', false] },
    { name: 'the card slow to answer', w: 40, h: 40, set: '', want: ['drawn', true, 'drawn', true] },
  ];
  for (const k of cases) {
    const c = load();
    c.$(k.set);
    const seen = [c.$(`img = {}; frame(img, ${k.w}, ${k.h})`), c.$('R.checking'), c.$(`frame(img, ${k.w}, ${k.h})`), c.$('R.checking')];
    assert.deepEqual(seen, k.want, k.name);
    if (!k.want[2]) assert.equal(c.$('R.texels'), 0, `${k.name}: nothing left counted on the card`);
  }
});
