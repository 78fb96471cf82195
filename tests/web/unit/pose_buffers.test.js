'use strict';
// Poses written over in place, tracks resolved once per animation, key searches
// that carry on from the last frame: none of it may show in what callers get.
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, bone, anim, plain, nearAll } = require('./pose_fixture.js');

const key = (t, c, v) => ({ t, c, ...v });

// Bones keyed on every channel with every kind of curve, pieces keyed on
// attachment, colour and deform, a draw order key, IK, transform and path
// constraints with keys of their own, and a second animation to blend from.
function rigPage() {
  return page({
    bones: [
      bone('root', null), bone('b1', 'root', 10, 0, 20, 40), bone('b2', 'b1', 40, 0, -10, 40), bone('b3', 'b2', 40, 0, 5, 30),
      bone('t', 'root', 60, 50), bone('c1', 'root', -30, 0, 0, 20), bone('c2', 'c1', 20, 0, 0, 20, 1, -1),
    ],
    slots: [
      { id: 's1', name: 'a', bone: 'b1', attachment: 'm', color: 'ff8040ff', atts: { m: { type: 'mesh', image: 'i', verts: [0, 0, 10, 0, 0, 10] }, n: { type: 'region', image: 'i', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } } },
      { id: 's2', name: 'b', bone: 'root', attachment: 'p', atts: { p: { type: 'path', closed: false, pts: [{ x: 0, y: 0, hx: 30, hy: 40 }, { x: 100, y: 20, hx: 20, hy: -30 }] } } },
      { id: 's3', name: 'c', bone: 'b3', attachment: null, atts: {} },
    ],
    cons: [
      { id: 'k1', type: 'ik', name: 'ik', bones: ['b1', 'b2'], target: 't', mix: 1, bend: 1 },
      { id: 'k2', type: 'transform', name: 'tc', bones: ['b3'], target: 'c1', mixRotate: 0.5, mixX: 0.2, mixY: 0.2, mixScaleX: 0, mixScaleY: 0, offRot: 10 },
      { id: 'k3', type: 'path', name: 'pc', bones: ['c1', 'c2'], target: 's2', position: 0.1, spacing: 2, mixRotate: 1, mixX: 1, mixY: 1 },
    ],
    anims: [
      anim({
        bones: {
          b1: { rotate: [key(0, 'linear', { v: 0 }), key(0.5, 'bezier', { v: 30, cb: [0.2, 0.8, 0.3, 1] }), key(1, 'stepped', { v: -20 }), key(1.5, 'smooth', { v: 10 })] },
          b2: { translate: [key(0, 'overshoot', { x: 0, y: 0 }), key(1, 'linear', { x: 5, y: -5 })], scale: [key(0.2, 'in', { x: 1, y: 1 }), key(1.2, 'out', { x: 1.3, y: 0.8 })] },
          t: { translate: [key(0, 'smooth', { x: 0, y: 0 }), key(0.7, 'linear', { x: -20, y: 30 }), key(1.4, 'linear', { x: 10, y: -10 })] },
        },
        slots: { s1: [key(0, 'stepped', { name: 'm' }), key(0.8, 'stepped', { name: 'n' }), key(1.2, 'stepped', { name: 'm' })] },
        color: { s1: [key(0, 'linear', { r: 1, g: 0.5, b: 0, a: 1 }), key(1, 'linear', { r: 0, g: 1, b: 1, a: 0.5 })] },
        deform: { s1: { m: [key(0.1, 'linear', { o: [0, 0, 4, 2] }), key(0.9, 'smooth', { o: [2, 2, 0, 0, 6, 6] })] } },
        drawOrder: [key(0.6, 'stepped', { order: ['s3', 's1', 's2'] })],
        cons: { k1: [key(0, 'linear', { mix: 1, bend: 1 }), key(1, 'linear', { mix: 0.4, bend: -1 })], k3: [key(0, 'linear', { position: 0 }), key(2, 'linear', { position: 0.8 })] },
      }),
      anim({ name: 'from', bones: { b1: { rotate: [key(0, 'linear', { v: 90 }), key(2, 'linear', { v: -90 })] } }, color: { s1: [key(0, 'linear', { r: 0, g: 0, b: 0, a: 1 })] } }),
    ],
  });
}

// Times out of order, repeated, at keys and past both ends.
const TIMES = [0, 0.05, 0.5, 0.51, 1, 1.7, 0.3, 0.3, 2, 2.5, -1, 0.8, 0.79, 1.2, 0.1, 1.5, 0.9];
const OPTS = ['{}', '{ mix: { anim: S.anims[1], t: 0.4, alpha: 0.3 } }', '{ mix: { anim: S.anims[1], t: 1.1, alpha: 0.7 } }'];

test('a pose written over frame after frame equals a fresh pose, whatever order the times come in', () => {
  // one page keeps its plans and cursors; the other plans afresh for every
  // pose, each track searched from its first key
  const c = rigPage(), cold = rigPage();
  for (const o of OPTS) {
    c.$('R = null');
    for (const t of TIMES) {
      const reused = plain(c.$(`R = computePose(true, ${t}, Object.assign({ into: R }, ${o}))`));
      const fresh = plain(cold.$(`modelChanged(), computePose(true, ${t}, ${o})`));
      assert.deepEqual(reused, fresh, `t ${t}, ${o}`);
    }
  }
  assert.equal(c.$('R === computePose(true, 0.2, { into: R })'), true, 'the caller\'s pose comes back');
});

test('a kept pose is never changed by a later computePose', () => {
  const c = rigPage();
  c.$('K = computePose(true, 0.5); R = computePose(true, 0.25, { into: null }); X = null');
  const kept = plain(c.$('K')), before = plain(c.$('R'));
  c.$('for (const t of [0.1, 0.9, 1.3]) { computePose(true, t); computePose(false, 0); X = computePose(true, t, { into: X }); }');
  c.$('meshWorld(S.slots[0], S.slots[0].atts.m, K)');
  assert.deepEqual(plain(c.$('K')), kept);
  assert.deepEqual(plain(c.$('R')), before, 'a pose handed to no call stays as it was');
  assert.notDeepEqual(plain(c.$('X')), before);
});

test('a pose laid out for other bones or pieces is not written over', () => {
  const c = rigPage();
  c.$('R = computePose(true, 0.4)');
  const before = plain(c.$('R'));
  c.$(`S.bones.push({ id: 'b9', name: 'b9', parent: 'b3', x: 5, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 })`);
  assert.equal(c.$('(Q = computePose(true, 0.4, { into: R })) === R'), false);
  assert.ok(c.$('Q.world.b9'), 'the new bone is posed');
  c.$(`S.slots.push({ id: 's9', name: 's9', bone: 'b9', attachment: null, atts: {}, color: 'ffffffff' })`);
  assert.equal(c.$('computePose(true, 0.4, { into: Q }) === Q'), false);
  assert.deepEqual(plain(c.$('R')), before);
});

// On an unconstrained bone, whose working values are the animated ones.
test('the pose follows tracks added, replaced and dropped between frames', () => {
  const c = rigPage();
  const rot = (t) => c.$(`computePose(true, ${t}).local.t.rotation`);
  const r0 = rot(0.5);
  c.$(`setKey(boneTrack(S.anims[0], 't').rotate = [], 0, { v: 40 })`);
  assert.equal(rot(0.5), r0 + 40, 'a new track');
  c.$(`S.anims[0].bones.t.rotate = [{ t: 0, c: 'linear', v: 10 }]; modelChanged()`);
  assert.equal(rot(0.5), r0 + 10, 'a replaced track');
  c.$(`dropItemTracks('bone', 't')`);
  assert.equal(rot(0.5), r0, 'a dropped track');
  c.$(`S.anims[0].bones.t = { rotate: [{ t: 0, c: 'linear', v: 5 }] }; S = JSON.parse(JSON.stringify(S)); ensureModel()`);
  assert.equal(rot(0.5), r0 + 5, 'a new document');
  c.$(`S.anims[0].bones.t.rotate[0].v = 7; modelChanged()`);
  assert.equal(rot(0.5), r0 + 7, 'a key value edited in place, once the model says so');
  c.$(`S.anims[0].bones.t.rotate.push({ t: 1, c: 'linear', v: 27 })`);
  assert.equal(rot(0.5), r0 + 17, 'a key added in place');
  c.$(`S.anims[0].bones.t.rotate[0].c = 'stepped'; modelChanged()`);
  assert.equal(rot(0.5), r0 + 7, 'a curve changed in place');
  c.$(`S.anims[0].bones.t.rotate.length = 0`);
  assert.equal(rot(0.5), r0, 'a track emptied in place');
  c.$(`S.anims[0].bones.t.rotate.push({ t: 0, c: 'linear', v: 3 })`);
  assert.equal(rot(0.5), r0 + 3, 'an emptied track keyed again');
  c.$(`S.slots.reverse()`);
  assert.equal(c.$(`computePose(true, 0.9).att.s1`), 'n', 'slots moved in the list keep their own tracks');
});

test('a plan made again in the key array of the one it replaces poses as a new plan does', () => {
  const c = rigPage();
  const edits = [
    ['a key added', 'setKey(S.anims[0].bones.b1.rotate, 0.25, { v: 15 })'],
    ['a key taken away', 'S.anims[0].bones.b1.rotate.splice(1, 1); modelChanged()'],
    ['values edited in place', 'for (const k of S.anims[0].bones.b2.translate) k.x += 3; modelChanged()'],
    ['most keys gone', 'S.anims[0].bones.b1.rotate.length = 1; delete S.anims[0].bones.t; modelChanged()'],
    ['keys again', 'setKey(boneTrack(S.anims[0], "t").rotate = [], 0.5, { v: 20 }); setKey(S.anims[0].bones.b1.rotate, 1, { v: 5 })'],
  ];
  for (const [label, edit] of edits) {
    c.$('computePose(true, 0.4)');
    c.$(edit);
    for (const t of [0.3, 0.9, 1.6]) {
      const again = plain(c.$(`computePose(true, ${t})`));
      assert.deepEqual(again, plain(c.$(`trackPlans = new WeakMap(), computePose(true, ${t})`)), `${label}, t ${t}`);
    }
  }
});

test('a weights list edited in place is read again once the model says it changed', () => {
  const c = page({
    bones: [bone('root', null), bone('b1', 'root', 100, 0)],
    slots: [{ id: 's1', name: 'w', bone: 'root', attachment: 'm', atts: { m: { type: 'mesh', image: 'i', verts: null,
      weights: [[{ b: 'root', w: 1, lx: 10, ly: 0 }, { b: 'b1', w: 0, lx: 10, ly: 0 }]] } } }],
  });
  const world = () => plain(c.$('meshWorld(S.slots[0], S.slots[0].atts.m, computePose(false, 0))'));
  assert.ok(nearAll(world(), [10, 0]));
  c.$('S.slots[0].atts.m.weights[0][0].w = 0; S.slots[0].atts.m.weights[0][1].w = 1; modelChanged()');
  assert.ok(nearAll(world(), [110, 0]));
  c.$(`S.slots[0].atts.m.weights = [[{ b: 'b1', w: 1, lx: 0, ly: 5 }]]`);
  assert.ok(nearAll(world(), [100, 5]), 'a new list needs no word');
  assert.ok(nearAll(plain(c.$('meshWorld(S.slots[0], S.slots[0].atts.m, computePose(false, 0), [1, 2])')), [100, 5]), 'into a list of its length');
});

// The page tests run with every pose checked against one computed afresh: an edit in
// place that forgets modelChanged() fails where it happens instead of posing the old key.
test('checked poses: a key or a weight edited in place without modelChanged() throws, with it the pose follows', () => {
  const c = page({
    bones: [bone('root', null), bone('b1', 'root', 100, 0)],
    slots: [{ id: 's1', name: 'w', bone: 'root', attachment: 'm', atts: { m: { type: 'mesh', image: 'i', verts: null,
      weights: [[{ b: 'root', w: 1, lx: 10, ly: 0 }]] } } }],
    anims: [anim({ bones: { b1: { rotate: [key(0, 'linear', { v: 0 }), key(1, 'linear', { v: 90 })] } } })],
  });
  assert.equal(c.$('POSE_CHECK'), true, 'on in the page tests');
  const rot = () => c.$('computePose(true, 0.5).local.b1.rotation');
  assert.equal(rot(), 45);
  c.$('S.anims[0].bones.b1.rotate[1].v = 180');
  assert.throws(rot, /stale pose \(world b1\)/);
  c.$('modelChanged()');
  assert.equal(rot(), 90);
  c.$('meshWorld(S.slots[0], S.slots[0].atts.m, computePose(false, 0)); S.slots[0].atts.m.weights[0][0].lx = 20');
  assert.throws(() => c.$('meshWorld(S.slots[0], S.slots[0].atts.m, computePose(false, 0))'), /stale weights \(f\)/);
  c.$('modelChanged()');
  assert.equal(c.$('meshWorld(S.slots[0], S.slots[0].atts.m, computePose(false, 0))[0]'), 20);
});
