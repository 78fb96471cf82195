'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, bone, anim, plain, near, nearAll, RES } = require('./pose_fixture.js');

const origin = (c, pose, id) => plain(c.$(`${pose}.world[${JSON.stringify(id)}]`)).slice(4);
const tipOf = (c, pose, id) => plain(c.$(`(() => { const W = ${pose}.world['${id}'], L = boneById('${id}').length; return [W[0]*L + W[4], W[1]*L + W[5]]; })()`));
const nearPt = (p, q, eps = RES) => near(p[0], q[0], eps) && near(p[1], q[1], eps);
const dirOf = (c, pose, id) => c.$(`worldRot(${pose}.world['${id}'])`);

test('setup pose chains parents, a parent listed after its child too', () => {
  const c = page({ bones: [bone('root', null), bone('b1', 'root', 100, 0, 90, 50), bone('b2', 'b3', 5, 0), bone('b3', 'root', 50, 50)] });
  c.$('P = computePose(false, 0)');
  assert.ok(nearPt(origin(c, 'P', 'b1'), [100, 0]));
  assert.ok(nearPt(tipOf(c, 'P', 'b1'), [100, 50]));
  assert.ok(nearPt(origin(c, 'P', 'b2'), [55, 50]), 'under b3, listed after it');
  assert.deepEqual(plain(c.$('P.local.b1')), { x: 100, y: 0, rotation: 90, scaleX: 1, scaleY: 1, shearY: 0 });
  assert.equal(c.$('P.order'), null);
});

test('a loop of parent links a script made is cut as the project\'s mending cuts it', () => {
  const c = page({ bones: [bone('root', null, 10, 0), bone('b1', 'root', 100, 0, 90, 50), bone('b2', 'b1', 5, 0), bone('b3', 'b2', 7, 0)] });
  c.$(`S.bones[1].parent = 'b3'; modelChanged(); P = computePose(false, 0)`);
  const seen = plain(c.$('P.world'));
  c.$('ensureModel()');
  assert.equal(c.$('S.bones[1].parent'), 'root');
  assert.deepEqual(plain(c.$('computePose(false, 0).world')), seen);
});

test('blending: bone offsets the shorter way, attachments from the current animation at any alpha', () => {
  const c = page({
    bones: [bone('root', null)],
    slots: [{ id: 's1', name: 'p', bone: 'root', attachment: 'a', atts: {}, color: '000000ff' }],
    anims: [
      anim({ name: 'to', bones: { root: { rotate: [{ t: 0, v: -170 }], translate: [{ t: 0, x: 10, y: 0 }] } },
        slots: { s1: [{ t: 0, name: 'to', c: 'stepped' }] }, color: { s1: [{ t: 0, r: 1, g: 1, b: 1, a: 1 }] } }),
      anim({ name: 'from', bones: { root: { rotate: [{ t: 0, v: 170 }] } }, slots: { s1: [{ t: 0, name: 'from', c: 'stepped' }] } }),
    ],
  });
  const cases = [[0.25, 175, 2.5, 'to', 0.25], [0.49, 179.8, 4.9, 'to', 0.49], [0.5, -180, 5, 'to', 0.5]];
  for (const [alpha, rot, x, att, grey] of cases) {
    c.$(`P = computePose(true, 0, {mix: {anim: S.anims[1], t: 0, alpha: ${alpha}}})`);
    assert.ok(near(wrap(c.$('P.local.root.rotation')), rot, 1e-9), `rotation at ${alpha}`);
    assert.ok(near(c.$('P.local.root.x'), x, 1e-9));
    assert.equal(c.$('P.att.s1'), att, `attachment at ${alpha}`);
    assert.ok(near(c.$('P.color.s1[0]'), grey, 1e-9), 'colour blends from the slot\'s own');
  }
});
const wrap = (a) => a - 360 * Math.floor((a + 180) / 360);

function ikPage(target, { bend = 1, mix = 1, chain = ['b1', 'b2'], mirror = false } = {}) {
  return page({
    bones: [
      bone('root', null, 0, 0, 0, 0, 1, mirror ? -1 : 1),
      bone('b1', 'root', 0, 0, 0, 100), bone('b2', 'b1', 100, 0, 0, 100),
      bone('t', 'root', target[0], target[1]),
    ],
    cons: [{ id: 'c1', type: 'ik', name: 'ik', bones: chain, target: 't', mix, bend }],
  });
}

test('two-bone IK reaches, bends each way in the space above the chain, straightens toward far targets', () => {
  const s = 100 * Math.SQRT2;
  for (const mirror of [false, true]) {
    for (const bend of [1, -1]) {
      const c = ikPage([s / Math.SQRT2, s / Math.SQRT2 * (mirror ? -1 : 1)], { bend, mirror });
      c.$('P = computePose(false, 0)');
      assert.ok(nearPt(tipOf(c, 'P', 'b2'), origin(c, 'P', 't')), `tip on target, bend ${bend}, mirror ${mirror}`);
      const turn = wrap(dirOf(c, 'P', 'b2') - dirOf(c, 'P', 'b1'));
      // Under a mirrored root the same bend turns the other way on screen.
      const want = 90 * bend * (mirror ? -1 : 1);
      assert.ok(near(turn, want, RES), `child stands ${want}° from the parent in the world (mirror ${mirror}): ${turn}`);
    }
  }
  const c = ikPage([0, 300]);
  c.$('P = computePose(false, 0)');
  const tip = tipOf(c, 'P', 'b2');
  assert.ok(near(Math.atan2(tip[1], tip[0]) * 180 / Math.PI, 90, RES), 'points at the target');
  assert.ok(near(Math.hypot(tip[0], tip[1]), 200, RES), 'out of reach: straight');
  assert.ok(Math.abs(wrap(dirOf(c, 'P', 'b2') - dirOf(c, 'P', 'b1'))) < RES);
});

test('an IK constraint without mix or bend poses as the export plays it: full mix, bent +', () => {
  const full = ikPage([100, 100]), bare = ikPage([100, 100]);
  bare.$('delete S.cons[0].mix; delete S.cons[0].bend; modelChanged()');
  full.$('P = computePose(false, 0)');
  bare.$('P = computePose(false, 0)');
  for (const id of ['b1', 'b2']) assert.ok(near(bare.$(`P.local.${id}.rotation`), full.$(`P.local.${id}.rotation`), 1e-9), id);
  const ik = plain(bare.$('buildSpine().sk.ik[0]'));
  assert.equal(ik.mix, undefined, 'the export leaves the default mix out');
  assert.equal(ik.bendPositive, true);
});

test('two-bone IK at a mix turns each bone its share toward its own solution', () => {
  const full = ikPage([100, 100]), half = ikPage([100, 100], { mix: 0.5 });
  full.$('P = computePose(false, 0)');
  half.$('P = computePose(false, 0)');
  for (const id of ['b1', 'b2']) {
    const r1 = full.$(`P.local.${id}.rotation`), r5 = half.$(`P.local.${id}.rotation`);
    assert.ok(near(r5, r1 / 2, 1e-9), `${id}: half of ${r1}, got ${r5}`);
  }
});

test('one-bone IK aims, mixes the shorter way, mix 0 does nothing and a negative mix turns away; a child on its parent\'s origin lets the parent aim alone', () => {
  const aim = (mix, chain = ['b1']) => {
    const c = ikPage([-100, -100], { mix, chain });
    c.$('P = computePose(false, 0)');
    return c;
  };
  assert.ok(near(dirOf(aim(1), 'P', 'b1'), -135, RES));
  assert.ok(near(dirOf(aim(0.5), 'P', 'b1'), -67.5, RES));
  assert.ok(near(dirOf(aim(0), 'P', 'b1'), 0, 1e-12));
  assert.ok(near(dirOf(aim(-1), 'P', 'b1'), 135, RES));
  assert.ok(nearPt(origin(aim(1, ['b1', 'gone']), 'P', 'b2'), [100, 0]), 'missing child bone');
  const c = page({
    bones: [bone('root', null), bone('b1', 'root', 0, 0, 0, 100), bone('b2', 'b1', 0, 0, 30, 100), bone('t', 'root', 0, 50)],
    cons: [{ id: 'c1', type: 'ik', name: 'ik', bones: ['b1', 'b2'], target: 't', mix: 0.5, bend: 1 }],
  });
  c.$('P = computePose(false, 0)');
  assert.ok(near(dirOf(c, 'P', 'b1'), 45, RES), 'child on the parent\'s origin: the parent turns its share toward the target');
  assert.equal(c.$('P.local.b2.rotation'), 0, 'and the child lies along it, not mixed');
});

test('IK reads its keys in animated poses', () => {
  const c = ikPage([0, 100], { chain: ['b1'] });
  c.$(`S.anims[0].cons = {c1: [{t: 0, mix: 0, c: 'linear'}, {t: 1, mix: 1}]}`);
  assert.ok(near(c.$(`worldRot(computePose(true, 0.5).world.b1)`), 45, RES));
  assert.ok(near(c.$(`worldRot(computePose(false, 0.5).world.b1)`), 90, RES));
});

test('transform constraint copies the target by its mixes and carries children along', () => {
  const c = page({
    bones: [bone('root', null), bone('b1', 'root', 0, 0, 0, 10), bone('b2', 'b1', 10, 0), bone('t', 'root', 100, 50, 90, 0, 2, 3)],
    cons: [{ id: 'c1', type: 'transform', name: 'tc', bones: ['b1', 'missing'], target: 't', mixRotate: 0.5, mixX: 1, mixY: 0.5,
      mixScaleX: 1, offRot: 10, offX: 10, offY: 0, offScaleX: 1 }],
  });
  c.$('P = computePose(false, 0)');
  const W = plain(c.$('P.world.b1'));
  // target point: (100, 50) + 10 along the target's rotated, scaled x axis = (100, 70)
  assert.ok(nearPt(W.slice(4), [100, 35]));
  assert.ok(near(c.$('worldRot(P.world.b1)'), 50, RES));
  assert.ok(near(Math.hypot(W[0], W[1]), 3, RES), 'scaleX to the target\'s plus offset');
  assert.ok(near(Math.hypot(W[2], W[3]), 1, RES), 'a missing scale mix counts as 0');
  const o2 = origin(c, 'P', 'b2');
  assert.ok(nearPt(o2, [100 + 30 * Math.cos(50 * Math.PI / 180), 35 + 30 * Math.sin(50 * Math.PI / 180)]), 'child follows');
  const L = plain(c.$('P.local.b1'));
  const want = { x: 100, y: 35, rotation: 50, scaleX: 3, scaleY: 1, shearY: 0 };
  for (const [k, v] of Object.entries(want)) assert.ok(near(L[k], v, RES), `working ${k} read back from the world: ${L[k]}`);
});

function pathPage(pts, closed, con = {}, scale = 1) {
  return page({
    bones: [bone('root', null), bone('b1', 'root', 0, 0, 0, 10, scale, scale), bone('b2', 'b1', 10, 0, 0, 10)],
    slots: [{ id: 's1', name: 'chemin', bone: 'root', attachment: 'chemin', atts: { chemin: { type: 'path', pts, closed } } }],
    cons: [{ id: 'c1', type: 'path', name: 'p', bones: ['b1', 'b2'], target: 's1', position: 0, spacing: 0,
      mixRotate: 1, mixX: 1, mixY: 1, offRot: 0, ...con }],
  });
}
const square = [{ x: 0, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 100 }];
// Straight, with handles a third of the way: evenly parametrised, so placements are exact.
const upright = [0, 100, 200].map((y) => ({ x: 0, y, hx: 0, hy: 100 / 3 }));

test('path polylines sample 24 points a segment; bones go by length, and straight on past the ends', () => {
  for (const [closed, n, total] of [[false, 49, 200], [true, 73, 200 + 100 * Math.SQRT2]]) {
    const c = pathPage(square, closed);
    c.$('P = computePose(false, 0); PL = pathPolyline(P, S.slots[0], S.slots[0].atts.chemin)');
    assert.equal(c.$('PL.pts.length'), n);
    assert.ok(near(c.$('PL.total'), total, RES));
  }
  const placed = (closed, position, spacing = 0, scale = 1) => {
    const c = pathPage(upright, closed, { position, spacing }, scale);
    c.$('P = computePose(false, 0)');
    return [origin(c, 'P', 'b1'), origin(c, 'P', 'b2'), dirOf(c, 'P', 'b1')];
  };
  const rows = [
    // closed, position, spacing, scale of b1: b1's and b2's origins
    [false, 0.5, 0, 1, [0, 100], [0, 110]],
    [false, 0.25, 5, 1, [0, 50], [0, 65]],
    [false, 0.25, 5, 2, [0, 50], [0, 80], 'spacing along the bone\'s world scale'],
    [false, 1.5, 0, 1, [0, 300], [0, 310], 'on past the end'],
    [false, -0.25, 0, 1, [0, -50], [0, -40], 'back before the start'],
  ];
  for (const [closed, position, spacing, scale, b1, b2, why] of rows) {
    const [o1, o2, r] = placed(closed, position, spacing, scale);
    assert.ok(nearPt(o1, b1) && nearPt(o2, b2), `${why || position}: ${o1} ${o2}`);
    assert.ok(near(r, 90, RES), 'along the path');
  }
  assert.ok(nearPt(placed(true, 1.3)[0], placed(true, 0.3)[0]), 'wraps on a closed path');
  const one = pathPage([{ x: 0, y: 0 }], false);
  one.$('P = computePose(false, 0)');
  assert.equal(one.$('pathPolyline(P, S.slots[0], S.slots[0].atts.chemin)'), null);
  assert.ok(nearPt(origin(one, 'P', 'b2'), [10, 0]), 'no polyline: nothing moves');
});

test('meshes: weighted vertices blend their bones, unweighted ones take deform offsets', () => {
  const c = page({
    bones: [bone('root', null), bone('b1', 'root', 100, 0, 90)],
    slots: [
      { id: 's1', name: 'w', bone: 'root', attachment: 'm', atts: { m: { type: 'mesh', image: 'i', verts: null,
        weights: [[{ b: 'root', w: 0.5, lx: 10, ly: 0 }, { b: 'b1', w: 0.5, lx: 10, ly: 0 }], [{ b: 'gone', w: 1, lx: 3, ly: 4 }]] } } },
      { id: 's2', name: 'd', bone: 'b1', attachment: 'm', atts: { m: { type: 'mesh', image: 'i', verts: [0, 0, 10, 0, 0, 10], weights: null } } },
    ],
    anims: [anim({ deform: { s2: { m: [{ t: 0, o: [1, 2] }] } } })],
  });
  c.$('P = computePose(true, 0)');
  assert.ok(nearAll(plain(c.$('meshWorld(S.slots[0], S.slots[0].atts.m, P)')), [55, 5, 3, 4]));
  const v = plain(c.$('meshWorld(S.slots[1], S.slots[1].atts.m, P)'));
  const want = [98, 1, 100, 10, 90, 0]; // offsets only for the first vertex
  v.forEach((x, i) => assert.ok(near(x, want[i], RES), `vertex entry ${i}: ${x}`));
  c.$('Q = computePose(false, 0)');
  assert.equal(c.$('Q.deform.s2'), null, 'setup poses carry no deform');
});

test('region corners and barycentric weights', () => {
  const c = page({
    bones: [bone('root', null, 10, 0)],
    slots: [{ id: 's1', name: 'r', bone: 'root', attachment: 'r', atts: { r: { type: 'region', image: 'none', x: 0, y: 0, rotation: 0, scaleX: 2, scaleY: 1 } } }],
  });
  assert.ok(nearAll(plain(c.$('regionCorners(S.slots[0], S.slots[0].atts.r, computePose(false, 0))')),
    [[-10, 10], [30, 10], [30, -10], [-10, -10]]), 'a missing picture counts as 20 × 20');
  const cases = [
    [[0.25, 0.25], [0.5, 0.25, 0.25]],
    [[1, 1], null],
    [[0, -0.005], [1.005, 0, -0.005]],
  ];
  for (const [[px, py], want] of cases) {
    const got = plain(c.$(`bary(${px}, ${py}, 0, 0, 1, 0, 0, 1)`));
    if (want === null) assert.equal(got, null);
    else got.forEach((g, i) => assert.ok(near(g, want[i], 1e-9), `${px},${py}`));
  }
  assert.equal(c.$('bary(0, 0, 0, 0, 1, 1, 2, 2)'), null, 'flat triangle');
});

test('the bone topology follows edits of the bone list', () => {
  const c = page({ bones: [bone('root', null), bone('b1', 'root', 10, 0), bone('b2', 'b1', 10, 0)] });
  assert.ok(nearPt(origin(c, 'computePose(false, 0)', 'b2'), [20, 0]));
  c.$(`S.bones[2].parent = 'root'`);
  assert.ok(nearPt(origin(c, 'computePose(false, 0)', 'b2'), [10, 0]));
  c.$(`S.bones.push({id: 'b3', name: 'b3', parent: 'b2', x: 1, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0})`);
  assert.ok(nearPt(origin(c, 'computePose(false, 0)', 'b3'), [11, 0]));
});

test('slot colours come from the slot text, malformed text reading as opaque white', () => {
  const slot = (id, color) => ({ id, name: id, bone: 'root', attachment: null, atts: {}, color });
  const c = page({ slots: [slot('s1', '80ff0040'), slot('s2', '#00ff00'), slot('s3', 'zz00zz00'), slot('s4', '12345'), slot('s5', 7)] });
  const col = plain(c.$('computePose(false, 0).color'));
  assert.deepEqual(col.s1.map((v) => Math.round(v * 255)), [128, 255, 0, 64]);
  assert.deepEqual(col.s2, [0, 1, 0, 1]);
  for (const id of ['s3', 's4', 's5']) assert.deepEqual(col[id], [1, 1, 1, 1], id);
});

// A parent squashed along a turned axis, so the bones under it are sheared.
const SQUASHED = { rotation: 35, scaleX: 1.6, scaleY: 0.6 };
const axisAngle = (W) => Math.atan2(W[1], W[0]) * 180 / Math.PI;
const towards = (W, p) => Math.atan2(p[1] - W[5], p[0] - W[4]) * 180 / Math.PI;
const between = (W) => wrap((Math.atan2(W[3], W[2]) - Math.atan2(W[1], W[0])) * 180 / Math.PI);

test('one-bone IK at mix 1 points the bone\'s world x axis at the target under any parent', () => {
  const cases = [
    ['a squashed, turned parent', { p: SQUASHED }, {}],
    ['a limb mirrored by scaleX -1', {}, { scaleX: -1 }],
    ['a mirrored limb under a squashed parent', { p: SQUASHED }, { scaleX: -1, rotation: 50 }],
    ['a parent mirrored on y', { p: { scaleY: -1, rotation: 20 } }, {}],
  ];
  for (const [name, over, own] of cases) {
    const c = page({
      bones: [bone('root', null), { ...bone('p', 'root', 10, 20), ...over.p }, { ...bone('b', 'p', 30, 10, 20, 80), ...own }, bone('t', 'root', -90, 70)],
      cons: [{ id: 'c1', type: 'ik', name: 'ik', bones: ['b'], target: 't', mix: 1, bend: 1 }],
    });
    const W = plain(c.$('computePose(false, 0).world.b'));
    assert.ok(near(wrap(axisAngle(W) - towards(W, [-90, 70])), 0, RES), `${name}: ${axisAngle(W)} vs ${towards(W, [-90, 70])}`);
  }
});

test('two-bone IK with an unevenly scaled first bone puts the child\'s tip on a target in reach', () => {
  const cases = [
    ['wider than long', { scaleX: 1.4, scaleY: 0.7 }, {}, [120, 100]],
    ['longer than wide, bending back', { scaleX: 0.7, scaleY: 1.4 }, {}, [40, -90], -1],
    ['the knee off the axis', { scaleX: 0.8, scaleY: 1.3 }, { y: 15 }, [-60, 110]],
  ];
  for (const [name, up, low, tgt, bend = 1] of cases) {
    const c = page({
      bones: [bone('root', null), { ...bone('up', 'root', 0, 0, -30, 100), ...up }, { ...bone('low', 'up', 100, 0, 20, 100), ...low }, bone('t', 'root', ...tgt)],
      cons: [{ id: 'c1', type: 'ik', name: 'ik', bones: ['up', 'low'], target: 't', mix: 1, bend }],
    });
    c.$('P = computePose(false, 0)');
    assert.ok(nearPt(tipOf(c, 'P', 'low'), tgt), `${name}: ${tipOf(c, 'P', 'low')}`);
    assert.equal(c.$('P.local.low.y'), 0, `${name}: the child sits on the first bone's axis`);
  }
});

test('a transform constraint keeps the angle between a sheared bone\'s axes, and does nothing at all with every mix 0', () => {
  const rig = (m) => page({
    bones: [bone('root', null), { ...bone('sq', 'root', 30, -10), ...SQUASHED }, bone('b', 'sq', 20, 10, 20, 60), bone('kid', 'b', 60, 0, 10, 40),
      bone('t', 'root', -60, 40, 80, 50, 1.2, 0.8)],
    cons: [{ id: 'c1', type: 'transform', name: 'tc', bones: ['b'], target: 't', offRot: 15, mixRotate: m, mixX: m, mixY: m, mixScaleX: 0, mixScaleY: 0 }],
  });
  const free = plain(rig(0).$('(() => { S.cons = []; return computePose(false, 0).world; })()'));
  const still = plain(rig(0).$('computePose(false, 0).world'));
  for (const id of ['b', 'kid']) still[id].forEach((v, k) => assert.ok(near(v, free[id][k], 1e-9), `mixes 0: ${id}[${k}]`));
  const W = plain(rig(1).$('computePose(false, 0).world.b'));
  assert.ok(Math.abs(between(free.b) - 90) > 5, 'the fixture is sheared');
  assert.ok(near(between(W), between(free.b), RES), 'angle between the axes kept');
  assert.ok(near(axisAngle(W), 95, RES), 'x axis on the target\'s plus the offset');
  assert.ok(nearPt(W.slice(4), [-60, 40]));
});

// A game inverts the parent's world without a guard: the transform leaves b values
// that are not numbers, the IK after it computes b from them, and b, what hangs on
// it and what is weighted to it are not drawn; the rest is.
test('a bone a transform constraint moved under a parent scaled to nothing is lost after a later IK, and nothing on it is drawn', () => {
  const region = (image) => ({ type: 'region', image, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 });
  const onB = [[{ b: 'b', w: 0.5, lx: 0, ly: 0 }, { b: 'src', w: 0.5, lx: 0, ly: 0 }]];
  const c = page({
    bones: [bone('root', null), bone('p', 'root', 0, 0, 0, 0, 0, 1), bone('b', 'p', 10, 0, 0, 50), bone('kid', 'b', 50, 0, 0, 20),
      bone('src', 'root', 40, 40, 30, 0, 1, 1), bone('t', 'root', -50, 60)],
    slots: [{ id: 'sk', name: 'sk', bone: 'kid', attachment: 'r', atts: { r: region('i') } },
      { id: 'ss', name: 'ss', bone: 'src', attachment: 'r', atts: { r: region('i') } },
      { id: 'sw', name: 'sw', bone: 'root', attachment: 'm', atts: { m: { type: 'mesh', image: 'i', verts: null, weights: onB } } }],
    cons: [{ id: 'c1', type: 'transform', name: 'tc', bones: ['b'], target: 'src', mixRotate: 1, mixX: 1, mixY: 1, mixScaleX: 1, mixScaleY: 1 },
      { id: 'c2', type: 'ik', name: 'ik', bones: ['b'], target: 't', mix: 1, bend: 1 }],
  });
  c.$('P = computePose(false, 0)');
  const world = plain(c.$('P.world'));
  const lost = Object.keys(world).filter((id) => !world[id].every(Number.isFinite));
  assert.deepEqual(lost, ['b', 'kid']);
  assert.deepEqual(plain(c.$('S.slots.map((s) => pieceDrawn(P, s, s.atts[s.attachment]))')), [false, true, false]);
  c.$(`images.i = { w: 10, h: 10, img: { key: 'i' }, alpha: null }; drawn = [];
    drawScene({ save() {}, restore() {}, setTransform() {}, drawImage: (img) => drawn.push(img.key) }, { z: 1, px: 0, py: 0 }, P, {})`);
  assert.equal(c.$('drawn.length'), 1, 'the stage draws the piece on src alone');
  c.$(`V.time = 0; keyBone('b', 'rts')`);
  assert.deepEqual(plain(c.$('S.anims[0].bones.b')), { rotate: [{ t: 0, v: 0, c: 'smooth' }], translate: [{ t: 0, x: 0, y: 0, c: 'smooth' }],
    scale: [{ t: 0, x: 1, y: 1, c: 'smooth' }] }, 'a lost bone keys its animated values, never a value that is not a number');
  c.$('S.cons.pop(); P = computePose(false, 0)');
  assert.ok(Object.values(plain(c.$('P.world'))).every((W) => W.every(Number.isFinite)), 'the transform alone places b: nothing is lost');
  assert.deepEqual(plain(c.$('S.slots.map((s) => pieceDrawn(P, s, s.atts[s.attachment]))')), [true, true, true]);
});
