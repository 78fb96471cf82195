'use strict';
// Grid meshes, automatic weights and the weight brush, on small projects.
const test = require('node:test');
const assert = require('node:assert/strict');
const { stage, picture, region, slot, bone, plain, near, screenOf } = require('./stage_fixture.js');

const worldOf = (c, id, name) => plain(c.$(`meshWorld(slotById('${id}'), slotById('${id}').atts['${name}'], computePose(false, 0))`));

function tail(extra = {}) {
  const c = stage({
    bones: [bone('root', null), bone('b1', 'root', 0, 0, 0, 100), bone('b2', 'b1', 100, 0, 0, 100)],
    slots: [slot('tail', 'root', { t: region('t', 100, 0, 30, 2, 1) })],
    ...extra,
  }, { zoom: 1 });
  picture(c, 't', 200, 40);
  return c;
}

test('grid meshes: sizes, outline order, uvs and placement over the region they replace', () => {
  const c = tail();
  const corners = plain(c.$("regionCorners(slotById('tail'), slotById('tail').atts.t, computePose(false, 0))"));
  for (const [cols, rows, n, hull, tris, gc, gr] of [[3, 4, 20, 14, 24, 3, 4], [0, 40, 34, 34, 32, 1, 16], [2.9, -1, 6, 6, 4, 2, 1]]) {
    c.$(`S.slots[0].atts.t = ${JSON.stringify(region('t', 100, 0, 30, 2, 1))}; makeMesh(S.slots[0], 't', ${cols}, ${rows})`);
    const m = plain(c.$('S.slots[0].atts.t'));
    assert.deepEqual([m.type, m.cols, m.rows, m.uvs.length / 2, m.hull, m.tris.length / 3, m.weights], ['mesh', gc, gr, n, hull, tris, null], `${cols} × ${rows}`);
    assert.deepEqual(m.uvs.slice(0, 4), [0, 0, Math.round(1000 / gc) / 1000, 0], 'vertex 0 at uv (0, 0), then along the top');
    assert.deepEqual(m.region, { x: 100, y: 0, rotation: 30, scaleX: 2, scaleY: 1 });
    const w = worldOf(c, 'tail', 't');
    // Outline corners: top-left, top-right (index cols), bottom-right, bottom-left.
    for (const [k, corner] of [[0, 0], [gc, 1], [gc + gr, 2], [2 * gc + gr, 3]]) {
      assert.ok(near(w[2 * k], corners[corner][0], 2e-3) && near(w[2 * k + 1], corners[corner][1], 2e-3), `corner ${corner}`);
    }
    assert.ok(m.tris.every((i) => i >= 0 && i < n));
  }
  c.$("meshToRegion(S.slots[0], 't')");
  assert.deepEqual(plain(c.$('S.slots[0].atts.t')), region('t', 100, 0, 30, 2, 1), 'back to the region it was made from');
  c.$("makeMesh(S.slots[0], 'nope', 3, 3); S.slots[0].atts.u = { type: 'region', image: 'missing', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 }; makeMesh(S.slots[0], 'u', 3, 3)");
  assert.equal(c.$('S.slots[0].atts.u.type'), 'region', 'a picture not loaded makes no mesh');
});

test('automatic weights: one bone, the nearest three, far bones dropped; deform keys go; unbinding keeps the shape', () => {
  const c = tail({ anims: [{ name: 'a', duration: 1, bones: {}, slots: {}, deform: { tail: { t: [{ t: 0, o: [1, 2] }] } } }] });
  c.$("makeMesh(S.slots[0], 't', 4, 2)");
  const before = worldOf(c, 'tail', 't');
  assert.equal(c.$("bindMesh(S.slots[0], 't', ['b1'])"), true);
  const one = plain(c.$('S.slots[0].atts.t'));
  assert.equal(one.verts, null);
  assert.ok(one.weights.every((l) => l.length === 1 && l[0].b === 'b1' && l[0].w === 1));
  assert.deepEqual(plain(c.$('S.anims[0].deform.tail')), {}, 'deform keys removed');
  assert.ok(worldOf(c, 'tail', 't').every((v, i) => near(v, before[i], 2e-3)), 'binding moves nothing');
  c.$("unbindMesh(S.slots[0], 't')");
  assert.ok(worldOf(c, 'tail', 't').every((v, i) => near(v, before[i], 2e-3)), 'unbinding right after keeps it in place');
  for (const bad of ["'nope', ['b1']", "'t', []", "'t', ['ghost']"]) assert.equal(c.$(`bindMesh(S.slots[0], ${bad})`), false, bad);

  // A vertex on bone A and 100 from bone B: B's share 1/108^2.2 against 1/8^2.2 is under 0.02.
  const d = stage({
    bones: [bone('root', null), bone('A', 'root', 0, 0, 0, 50), bone('B', 'root', 0, 100, 0, 50), bone('C', 'root', 0, -100, 0, 50), bone('D', 'root', 25, 5, 0, 1)],
    slots: [slot('m', 'root', { m: { type: 'mesh', image: 'x', uvs: [0, 0, 1, 0, 0, 1], tris: [0, 1, 2], hull: 3, verts: [10, 0, 10, 50, 25, 3], weights: null } })],
  });
  assert.equal(d.$("bindMesh(S.slots[0], 'm', ['A', 'B'])"), true);
  assert.deepEqual(plain(d.$('S.slots[0].atts.m.weights[0]')), [{ b: 'A', w: 1, lx: 10, ly: 0 }]);
  const mid = plain(d.$('S.slots[0].atts.m.weights[1]'));
  assert.deepEqual(mid.map((e) => [e.b, e.w]), [['A', 0.5], ['B', 0.5]], 'equidistant: equal shares');
  d.$("unbindMesh(S.slots[0], 'm'); bindMesh(S.slots[0], 'm', ['A', 'B', 'C', 'D'])");
  const v2 = plain(d.$('S.slots[0].atts.m.weights[2]'));
  assert.ok(v2.length <= 3 && !v2.some((e) => e.b === 'C'), 'the three nearest only');
  assert.ok(near(v2.reduce((s, e) => s + e.w, 0), 1, 2e-3));
  assert.equal(v2[0].b, 'D', 'nearest first');
  // Five bones as far from a vertex: the first three ticked take it, in their order.
  const ring = [['E', 20, 0, 0], ['F', 0, 20, 90], ['G', -20, 0, 180], ['H', 0, -20, 270], ['I', 0, 20, 90]].map(([id, x, y, r]) => bone(id, 'root', x, y, r, 10));
  const r = stage({ bones: [bone('root', null), ...ring], slots: [slot('m', 'root', { m: { type: 'mesh', image: 'x', uvs: [0, 0, 1, 0, 0, 1], tris: [0, 1, 2], hull: 3, verts: [0, 0, 90, 0, 0, 90], weights: null } })] });
  r.$("bindMesh(S.slots[0], 'm', ['H', 'F', 'I', 'E', 'G'])");
  assert.deepEqual(plain(r.$('S.slots[0].atts.m.weights[0]')).map((e) => e.b), ['H', 'F', 'I'], 'a tie goes to the bone ticked first');
});

test('brush arithmetic: add, remove, a sole influence, a fifth bone, pruning', () => {
  const c = stage();
  const paint = (infl, id, f) => plain(c.$(`paintInfluences(${JSON.stringify(infl)}, '${id}', ${f}, { x: 1.23456, y: -2 })`));
  const sum = (l) => l.reduce((s, e) => s + e.w, 0);
  assert.deepEqual(paint([{ b: 'a', w: 1, lx: 0, ly: 0 }], 'a', -0.1), [{ b: 'a', w: 1, lx: 0, ly: 0 }], 'Alt on a sole influence stays 1');
  assert.deepEqual(paint([{ b: 'a', w: 1, lx: 0, ly: 0 }], 'b', -0.1), [{ b: 'a', w: 1, lx: 0, ly: 0 }], 'removing a bone it lacks: skipped');
  assert.deepEqual(paint([{ b: 'a', w: 1, lx: 0, ly: 0 }], 'b', 0.25), [{ b: 'a', w: 0.75, lx: 0, ly: 0 }, { b: 'b', w: 0.25, lx: 1.235, ly: -2 }]);
  assert.deepEqual(paint([{ b: 'a', w: 0.6, lx: 0, ly: 0 }, { b: 'b', w: 0.4, lx: 0, ly: 0 }], 'b', -0.5).map((e) => [e.b, e.w]), [['a', 1]], 'painted away, pruned');
  const four = [['a', 0.4], ['b', 0.3], ['c', 0.2], ['d', 0.1]].map(([b, w]) => ({ b, w, lx: 0, ly: 0 }));
  const five = paint(four, 'e', 0.15);
  assert.equal(five.length, 4, 'a fifth bone keeps the four largest');
  assert.deepEqual(five.map((e) => e.b), ['a', 'b', 'c', 'e']);
  assert.ok(near(sum(five), 1, 2e-3));
  assert.deepEqual(paint([{ b: 'a', w: 0, lx: 0, ly: 0 }, { b: 'b', w: 0, lx: 0, ly: 0 }], 'a', 0.5).map((e) => e.w), [0.5, 0.5], 'others at zero share the rest');
});

test('a dab changes weights only within the brush, for the chosen bone, and needs a bound mesh and a bone', () => {
  const c = tail();
  c.$("makeMesh(S.slots[0], 't', 8, 1); bindMesh(S.slots[0], 't', ['b1', 'b2']); V.sel = { kind: 'slot', id: 'tail' }; V.tool = 'weights'");
  const w0 = plain(c.$('S.slots[0].atts.t.weights'));
  const world = worldOf(c, 'tail', 't');
  const p = screenOf(c, [world[0], world[1]]);
  c.$(`V.wBone = null; weightPaint(${p[0]}, ${p[1]}, false)`);
  assert.deepEqual(plain(c.$('S.slots[0].atts.t.weights')), w0, 'no brush bone: nothing');
  c.$(`V.wBone = 'b2'; V.wStrength = 0.5; weightPaint(${p[0]}, ${p[1]}, false)`);
  const w1 = plain(c.$('S.slots[0].atts.t.weights'));
  const share = (l) => (l.find((e) => e.b === 'b2') || { w: 0 }).w;
  assert.ok(share(w1[0]) > share(w0[0]) + 0.3, 'under the pointer: more of b2');
  const screen = (i) => screenOf(c, [world[2 * i], world[2 * i + 1]]);
  w1.forEach((l, i) => {
    const d = Math.hypot(screen(i)[0] - p[0], screen(i)[1] - p[1]);
    if (d > 40) assert.deepEqual(l, w0[i], `vertex ${i} outside the brush is untouched`);
  });
  assert.ok(w1.some((l, i) => Math.hypot(screen(i)[0] - p[0], screen(i)[1] - p[1]) > 40), 'some vertices lie outside');
  c.$("S.slots[0].atts.t.weights = null; S.slots[0].atts.t.verts = [0, 0]");
  c.$(`weightPaint(${p[0]}, ${p[1]}, false)`);
  assert.equal(c.$('S.slots[0].atts.t.weights'), null, 'an unbound mesh is not painted');
});

// Under a parent scaled to nothing a bone's setup world has no inverse: the places
// stored on it would lie some 1e10 px away, and a game would draw them there.
test('binding to a bone flattened by a scale of 0 above it is refused, naming the bone, and changes nothing', () => {
  const c = tail({ bones: [bone('root', null), { ...bone('flat', 'root', 0, 0, 0, 10), scaleY: 0 }, bone('b1', 'flat', 0, 0, 0, 100),
    bone('b2', 'root', 100, 0, 0, 100)] });
  c.$("makeMesh(S.slots[0], 't', 4, 2)");
  const before = plain(c.$('S.slots[0].atts.t'));
  const why = c.$("bindRefusal(['b2', 'b1'])");
  assert.match(why, /^Liaison impossible : l’os « b1 » est aplati par une échelle 0/);
  assert.equal(c.$(`I18N.lang = 'en'; T(${JSON.stringify(why)})`),
    'Cannot bind: bone “b1” is flattened by a scale of 0 (its own or that of a bone above it); give it a scale before binding.');
  c.$("I18N.lang = 'fr'");
  assert.equal(c.$("bindMesh(S.slots[0], 't', ['b2', 'b1'])"), false);
  assert.deepEqual(plain(c.$('S.slots[0].atts.t')), before, 'the mesh keeps its own vertices');
  assert.equal(c.$("bindRefusal(['b2'])"), null);
  assert.equal(c.$("bindMesh(S.slots[0], 't', ['b2'])"), true);
});
