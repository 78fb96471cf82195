'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, region, slot, addImage, rng, plain } = require('./export_fixture.js');

const border = (b, w, h) => (x, y) => (x < b || y < b || x >= w - b || y >= h - b ? 0 : 255);

test('two 100 × 100 images: one first try, a 206 × 104 page', () => {
  const c = page({}, { a: [100, 100], b: [100, 100] });
  const p = plain(c.$('P = packAtlas(["a", "b"]), P'));
  assert.equal(p.W, 206);
  assert.equal(p.H, 104);
  assert.deepEqual(p.items.map((i) => [i.n, i.x, i.y]), [['a', 2, 2], ['b', 104, 2]]);
  assert.equal(c.$('atlasText(P)'), 'skeleton.png\nsize:206,104\nfilter:Linear,Linear\na\nbounds:2,2,100,100\nb\nbounds:104,2,100,100\n');
  assert.deepEqual(c.drawn, [['a', 0, 0, 100, 100, 2, 2, 100, 100], ['b', 0, 0, 100, 100, 104, 2, 100, 100]]);
});

test('trimming', async (t) => {
  await t.test('a transparent border of 10 px: bounds 100 × 60, offsets from the bottom', () => {
    const c = page({}, { f: [120, 80, border(10, 120, 80)] });
    assert.equal(c.$('atlasText(packAtlas(["f"]))'), 'skeleton.png\nsize:104,64\nfilter:Linear,Linear\nf\nbounds:2,2,100,60\noffsets:10,10,120,80\n');
    assert.deepEqual(c.drawn, [['f', 10, 10, 100, 60, 2, 2, 100, 60]]);
  });
  await t.test('offsets count from the bottom of the image', () => {
    const c = page({}, { g: [50, 40, (x, y) => (y >= 5 && y < 15 && x >= 20 ? 200 : 0)] });
    assert.match(c.$('atlasText(packAtlas(["g"]))'), /\nbounds:2,2,30,10\noffsets:20,25,50,40\n$/);
  });
  await t.test('alpha of 2 or less everywhere: 1 × 1 at the top-left corner', () => {
    const c = page({}, { e: [30, 20, () => 2] });
    assert.match(c.$('atlasText(packAtlas(["e"]))'), /\ne\nbounds:2,2,1,1\noffsets:0,19,30,20\n$/);
  });
  await t.test('no alpha map: the whole image, no offsets line', () => {
    const c = page({}, { n: [30, 20, null] });
    assert.doesNotMatch(c.$('atlasText(packAtlas(["n"]))'), /offsets/);
  });
  await t.test('images drawn by a mesh keep their full size, skins included', () => {
    const mesh = { type: 'mesh', image: 'm', uvs: [], tris: [], hull: 0, verts: [] };
    const c = page({ slots: [slot('s1', 'root', { r: region('r') })], skins: [{ name: 'default', atts: {} }, { name: 'b', atts: { s1: { r: mesh } } }] },
      { m: [120, 80, border(10, 120, 80)], r: [120, 80, border(10, 120, 80)] });
    const p = plain(c.$('packAtlas(["r", "m"])'));
    assert.deepEqual(p.items.map((i) => [i.n, i.w, i.h]), [['m', 120, 80], ['r', 100, 60]]);
  });
});

test('items of equal longer side keep the given order', () => {
  const c = page({}, { z: [60, 10], y: [10, 60], x: [60, 60], w: [80, 5] });
  assert.deepEqual(plain(c.$('packAtlas(["z", "y", "x", "w"])')).items.map((i) => i.n), ['w', 'z', 'y', 'x']);
});

test('random sets: inside the page, 2 px apart, deterministic', () => {
  for (const seed of [1, 7, 42, 99, 2024]) {
    const r = rng(seed);
    const imgs = {};
    const n = 10 + Math.floor(r() * 60);
    for (let i = 0; i < n; i++) imgs['i' + i] = [1 + Math.floor(r() * 300), 1 + Math.floor(r() * 200)];
    const c = page({}, imgs);
    const keys = JSON.stringify(Object.keys(imgs));
    const p = plain(c.$(`packAtlas(${keys})`));
    assert.deepEqual(plain(c.$(`packAtlas(${keys})`)), p, 'same input, same page');
    assert.equal(p.items.length, n);
    for (const a of p.items) {
      assert.ok(a.x >= 2 && a.y >= 2 && a.x + a.w + 2 <= p.W && a.y + a.h + 2 <= p.H, `${a.n} inside`);
      for (const b of p.items) {
        if (a === b) continue;
        const apart = a.x + a.w + 2 <= b.x || b.x + b.w + 2 <= a.x || a.y + a.h + 2 <= b.y || b.y + b.h + 2 <= a.y;
        assert.ok(apart, `seed ${seed}: ${a.n} and ${b.n} at least 2 px apart`);
      }
    }
  }
});

test('region names the atlas reader cannot take get safe unique names', () => {
  const c = page({}, { 'a:b': [4, 4], ' a_b': [4, 4], a_b: [4, 4], 'x\ny': [4, 4], ' ': [4, 4] });
  const names = plain(c.$('[...atlasNames(["a:b", " a_b", "a_b", "x\\ny", " "]).entries()]'));
  assert.deepEqual(names, [['a:b', 'a_b_2'], [' a_b', 'a_b_3'], ['a_b', 'a_b'], ['x\ny', 'x_y'], [' ', 'image']]);
  const text = c.$('atlasText(packAtlas(["a:b", " a_b", "a_b", "x\\ny", " "]))');
  const regions = text.split('\n').filter((l) => l && !l.includes(':') && l !== 'skeleton.png');
  assert.deepEqual(regions.sort(), ['a_b', 'a_b_2', 'a_b_3', 'image', 'x_y']);
});

test('page limits', async (t) => {
  await t.test('no image: a 1 × 1 page', () => {
    const c = page();
    const p = plain(c.$('packAtlas([])'));
    assert.deepEqual([p.W, p.H, p.items.length], [1, 1, 0]);
    assert.equal(c.$('atlasText(packAtlas([]))'), 'skeleton.png\nsize:1,1\nfilter:Linear,Linear\n');
  });
  await t.test('an image wider than 4096 px is refused', () => {
    const c = page({}, { big: [4093, 10, null] });
    assert.throws(() => c.$('packAtlas(["big"])'), /Images trop grandes pour un seul atlas \(4096 px\)/);
  });
  await t.test('the page never exceeds 4096 px', () => {
    const imgs = {};
    for (let i = 0; i < 16; i++) imgs['q' + i] = [1020, 1020, null];
    const c = page({}, imgs);
    const p = plain(c.$(`packAtlas(${JSON.stringify(Object.keys(imgs))})`));
    assert.ok(p.W <= 4096 && p.H <= 4096, `${p.W} × ${p.H}`);
    imgs.more = [1020, 1020, null];
    addImage(c, 'more', 1020, 1020, null);
    assert.throws(() => c.$(`packAtlas(${JSON.stringify(Object.keys(imgs))})`), /4096 px/);
  });
});
