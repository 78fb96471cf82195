'use strict';
// Rigs where constraints share chains, bones are mirrored or scaled to nothing and
// angles tie at 180°: the editor's poses against the checker's reading of the export,
// which builds a game's update list and converts angles with its 32-bit pi.
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, bone, anim, slot, plain } = require('./export_fixture.js');
const { Rig } = require('./spine_check.js');
const { sameWorlds, worstGap } = require('./spine_compare.js');

const lin = (t, v) => ({ t, c: 'linear', ...v });
const turn = (id, to) => ({ [id]: { rotate: [lin(0, { v: 0 }), lin(1, { v: to })] } });
const move = (id, x, y) => ({ [id]: { translate: [lin(0, { x: 0, y: 0 }), lin(1, { x, y })] } });
const rig = (bones, cons, tracks = {}, slots = []) => ({ bones: [bone('root', null), ...bones], slots, cons,
  anims: [anim({ name: 'a', duration: 1, bones: tracks })] });
const tc = (id, bones, target, mixes, off = {}) => ({ id, type: 'transform', name: id, bones, target, mixRotate: 0, mixX: 0, mixY: 0,
  mixScaleX: 0, mixScaleY: 0, offRot: 0, offX: 0, offY: 0, offScaleX: 0, offScaleY: 0, ...mixes, ...off });
const ik = (id, bones, target, mix = 1, bend = 1) => ({ id, type: 'ik', name: id, bones, target, mix, bend });
const phys = (id, b) => ({ id, type: 'physics', name: id, bone: b, x: 0, y: 0, rotate: 1, scaleX: 0, shearX: 0, inertia: 0.5, strength: 100,
  damping: 0.85, mass: 1, wind: 0, gravity: 0, mix: 1, limit: 5000 });
const pathCon = (id, bones, target, extra = {}) => ({ id, type: 'path', name: id, bones, target, position: 0.2, spacing: 5,
  mixRotate: 1, mixX: 1, mixY: 1, offRot: 0, ...extra });
const PTS = [{ x: -150, y: 0, hx: 40, hy: 60 }, { x: 0, y: 80, hx: 60, hy: 0 }, { x: 150, y: 0, hx: 40, hy: -60 }];
const pathSlot = (b, pts = PTS) => slot('s1', b, { chemin: { type: 'path', pts, closed: false } }, { name: 'chemin' });
const CHAIN = (over = {}) => [bone('p1', 'under', 0, 0, 40, 50, 1.4, 0.7), bone('p2', 'p1', 50, 0, 0, 50), bone('p3', 'p2', 50, 0, 0, 50),
  bone('tip', 'p3', 50, 0, 0, 20)].map((b) => ({ ...b, ...over[b.id] }));
const UNDER = (extra = {}) => ({ ...bone('under', 'root', -20, 10), rotation: 35, scaleX: 1.6, scaleY: 0.6, ...extra });

const ROWS = [
  // b6 under b3 through b4: the IK (order 1) carries b4, not b6, which the transform (order 0) placed.
  ['a transform on b6 and b3, then an IK turning b3 carries b4 alone', rig(
    [bone('b3', 'root', 0, 0, 0, 60), bone('b4', 'b3', 60, 0, 20, 50), bone('b6', 'b4', 50, 0, -10, 40), bone('src', 'root', -80, 40, 30, 30),
      bone('tgt', 'root', 100, 80)],
    [tc('t0', ['b6', 'b3'], 'src', { mixRotate: 0.5, mixX: 0.3, mixY: 0.3 }), ik('k1', ['b3'], 'tgt')],
    { ...turn('src', 120), ...move('tgt', -160, 40) })],
  // The physics entry marks the bones under its bone again, running or not: the
  // mirrored bone comes back from its applied values with its y axis reversed.
  ['a mirrored bone copying its parent through a transform, physics on the parent, physics off', rig(
    [bone('o', 'root', 20, 30, 10, 60), bone('m', 'o', 60, 0, 30, 40, 1, -1), bone('kid', 'm', 40, 0, 15, 30)],
    [tc('t0', ['m'], 'o', { mixRotate: 1, mixX: 0.5 }, { offRot: 20 }), phys('f1', 'o')], turn('o', 90))],
  ['an IK at mix 0 after a path on an unevenly scaled chain marks the chain again', rig(
    [UNDER(), ...CHAIN(), bone('holder', 'root', 0, 20, 10)],
    [pathCon('p0', ['p1', 'p2', 'p3'], 's1'), ik('k1', ['p1'], 'holder', 0)], {}, [pathSlot('holder')])],
  ['a transform whose target is scaled to nothing turns its offset the other way', rig(
    [bone('src', 'root', 50, 50, 40, 30, 1.2, 0), bone('dst', 'root', -40, 10, -20, 60), bone('kid', 'dst', 60, 0, 10, 40)],
    [tc('t0', ['dst'], 'src', { mixRotate: 0.5, mixX: 0.5 }, { offRot: 30 })], turn('src', 100))],
  ['a path on a bone scaled to nothing turns its offset the other way', rig(
    [UNDER(), ...CHAIN(), { ...bone('holder', 'root', 0, 20, 10), scaleY: 0 }],
    [pathCon('p0', ['p1', 'p2', 'p3'], 's1', { offRot: 25 })], {}, [pathSlot('holder')])],
  ['a transform, then an IK, on a bone under a parent scaled to nothing: lost, as in a game', rig(
    [bone('p', 'root', 0, 0, 0, 0, 0, 1), bone('b', 'p', 10, 0, 0, 50), bone('kid', 'b', 50, 0, 0, 20), bone('src', 'root', 40, 40, 30, 0),
      bone('t', 'root', -50, 60)],
    [tc('t0', ['b'], 'src', { mixRotate: 1, mixX: 1, mixY: 1, mixScaleX: 1, mixScaleY: 1 }), ik('k1', ['b'], 't')], move('t', 40, 30))],
  // Under a parent flat along y, the child's x axis at 90° is the residue of cos 90°.
  ['a scale mix stretches an axis that is only a residue', rig(
    [bone('p', 'root', 0, 0, 20, 0, 1, 0), bone('b', 'p', 10, 0, 90, 50), bone('kid', 'b', 50, 0, 0, 20), bone('src', 'root', 40, 40, 30, 0, 1.5, 1)],
    [tc('t0', ['b'], 'src', { mixScaleX: 0.5, mixX: 0.2 })], turn('src', 60))],
  ['a mirrored bone copying a rotation exactly 180° away at mix 0.5', rig(
    [bone('src', 'root', 0, 0, 180, 30), bone('dst', 'root', 40, 0, 180, 60, -1, 1), bone('kid', 'dst', 60, 0, 0, 30)],
    [tc('t0', ['dst'], 'src', { mixRotate: 0.5 })])],
  ['a one-bone IK target exactly behind its bone at mix 0.5, under a turned parent', rig(
    [bone('hip', 'root', 0, 0, 90), bone('up', 'hip', 0, 0, 0, 60), bone('low', 'up', 60, 0, 0, 40), bone('tgt', 'root', 0, -100)],
    [ik('k1', ['up'], 'tgt', 0.5)])],
  ['a path whose points all coincide: every bone on that point, at angle 0 plus the offset', rig(
    [UNDER(), ...CHAIN(), bone('holder', 'root', 30, 20, 10)],
    [pathCon('p0', ['p1', 'p2', 'p3'], 's1', { offRot: 15 })], turn('under', 90),
    [pathSlot('holder', [{ x: 30, y: 20, hx: 0, hy: 0 }, { x: 30, y: 20, hx: 0, hy: 0 }])])],
];

for (const [name, project] of ROWS) {
  test(`the editor poses what a game poses: ${name}`, (t) => {
    const c = page(project);
    t.diagnostic(`largest gap ${worstGap(c).toFixed(2)} px`);
    assert.ok(sameWorlds(c) > 50);
  });
}

// The list both build for the first row: the IK computes b4 again after it turns b3,
// and b6, which the transform placed, keeps the transform's world.
test('the update list: place, mark again, then the bones left, in the checker and in the editor', () => {
  const c = page(ROWS[0][1]);
  const rig = new Rig(plain(c.$('buildSpine().sk')));
  const want = 'root src b3 b4 b6 #t0 tgt #k1 b4';
  assert.equal(rig.list.map((u) => (u.bone ? u.bone.name : '#' + u.con.name)).join(' '), want);
  assert.equal(c.$('Array.from(updateList(boneTopo()), (e) => (e >= 0 ? S.bones[e].id : "#" + S.cons[-e - 1].name)).join(" ")'), want);
  const t = 0.5, withIK = rig.pose('a', t).world;
  const sk = plain(c.$('buildSpine().sk'));
  delete sk.ik;
  const without = new Rig(sk).pose('a', t).world;
  assert.ok(withIK.b6.every((v, k) => Math.abs(v - without.b6[k]) < 1e-9), 'b6 stays where the transform put it');
  assert.ok(Math.hypot(withIK.b4[4] - without.b4[4], withIK.b4[5] - without.b4[5]) > 10, 'b4 moves with b3');
});
