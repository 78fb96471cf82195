'use strict';
// One fixture per rule of the runtime that the editor's evaluation must follow: the
// exported skeleton read by the checker and the editor's own poses agree within
// 0.01 px at about 25 times per animation.
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, bone, anim, slot, plain } = require('./export_fixture.js');
const { sameWorlds, sameSlots, sampleTimes } = require('./spine_compare.js');
const { Rig } = require('./spine_check.js');
const { eventsBetween, clipsOf } = require('./spine_check_play.js');
const { tlPage } = require('./timeline_fixture.js');

const CURVES = [['smooth'], ['in'], ['out'], ['overshoot'], ['anticipate'], ['bezier', [0.1, 0.7, 0.4, 1.2]], ['bezier', [0.6, -0.3, 0.2, 1.1]]];

// Every curve on each of the three bone channels, one bone per curve.
function curvesFixture() {
  const bones = [bone('root', null)], tracks = {};
  CURVES.forEach(([c, cb], i) => {
    const id = 'b' + i;
    bones.push(bone(id, 'root', 0, 20 * i, 0, 100));
    const k = (t, v) => ({ t, c, ...(cb ? { cb } : {}), ...v });
    tracks[id] = {
      rotate: [k(0, { v: 0 }), k(1, { v: 90 }), k(2, { v: -30 })],
      translate: [k(0, { x: 0, y: 0 }), k(1, { x: 40, y: -20 }), k(2, { x: 10, y: 30 })],
      scale: [k(0, { x: 1, y: 1 }), k(1, { x: 1.5, y: 0.5 }), k(2, { x: 1, y: 2 })],
    };
  });
  return { bones, anims: [anim({ name: 'curves', duration: 2, bones: tracks })] };
}

const LEG = () => [bone('root', null), bone('hip', 'root', 10, 20, 0, 0), bone('up', 'hip', 0, 0, -60, 100), bone('low', 'up', 100, 0, 30, 100),
  bone('foot', 'low', 100, 0, 0, 30), bone('tgt', 'root', 120, -60)];
const lin = (t, v) => ({ t, c: 'linear', ...v });
// A bone keyed from 0 to two full turns.
const SPIN = (id) => ({ [id]: { rotate: [lin(0, { v: 0 }), lin(1, { v: 720 })] } });
const sweep = (x0, y0, x1, y1, d = 1) => ({ tgt: { translate: [lin(0, { x: x0, y: y0 }), lin(d, { x: x1, y: y1 })] } });

// `over`: changes to bones of the leg, by id; `chain`: the bones the IK moves;
// `before`: constraints listed ahead of it.
function ikFixture({ mix = 1, bend = 1, over = {}, target = sweep(0, 0, -150, 80), keys, chain = ['up', 'low'], before = [], extra = [], turn = {} } = {}) {
  const bones = [...LEG().map((b) => ({ ...b, ...over[b.id] })), ...extra];
  return {
    bones,
    cons: [...before, { id: 'c1', type: 'ik', name: 'leg', bones: chain, target: 'tgt', mix, bend }],
    anims: [anim({ name: 'reach', duration: 1, bones: { ...target, ...turn }, ...(keys ? { cons: { c1: keys } } : {}) })],
  };
}

// A parent squashed along a turned axis: the bones under it are sheared.
const SQUASH = { rotation: 35, scaleX: 1.6, scaleY: 0.6 };
// A source bone for transform constraints, turning and moving.
const SRC = () => bone('src', 'root', -60, 40, 20, 50, 1.2, 0.8);
const SRC_TURN = { src: { rotate: [lin(0, { v: 0 }), lin(1, { v: 140 })], translate: [lin(0, { x: 0, y: 0 }), lin(1, { x: 30, y: -20 })] } };
const copyCon = (bones, mixes) => ({ id: 'c0', type: 'transform', name: 'copy', bones, target: 'src', offRot: 15, offX: 10, offY: -5,
  offScaleX: 0.1, offScaleY: 0, ...mixes });
const MIXES = (m) => ({ mixRotate: m, mixX: m, mixY: m, mixScaleX: m, mixScaleY: m });

// A transform constraint on a bone under a squashed, turned parent.
function squashedTransform(m) {
  return {
    bones: [bone('root', null), { ...bone('sq', 'root', 30, -10), ...SQUASH }, bone('dst', 'sq', 20, 10, 20, 60), bone('kid', 'dst', 60, 0, 10, 40), SRC()],
    cons: [copyCon(['dst'], MIXES(m))],
    anims: [anim({ name: 'follow', duration: 1, bones: SRC_TURN })],
  };
}

// A scale track whose Bézier the animation's end cuts.
function cutScaleFixture() {
  const k = (t, x, y) => ({ t, c: 'bezier', cb: [0.3, 0.1, 0.2, 0.9], x, y });
  return {
    bones: [bone('root', null), bone('b', 'root', 0, 0, 10, 100)],
    anims: [anim({ name: 'cut', duration: 0.7, bones: { b: { scale: [k(0, 1, 1), k(1, 1.83331, 0.41113)] } } })],
  };
}

function transformFixture() {
  return {
    bones: [bone('root', null), bone('flip', 'root', 40, 0, 0, 0, -1, 1), bone('src', 'flip', 50, 50, 40, 30, 1.2, 1.2),
      bone('dst', 'root', -40, 10, -20, 60), bone('kid', 'dst', 60, 0, 10, 40)],
    cons: [{ id: 'c1', type: 'transform', name: 'copy', bones: ['dst'], target: 'src', mixRotate: 0.7, mixX: 0.5, mixY: 1, mixScaleX: 0, mixScaleY: 0,
      offRot: 30, offX: 10, offY: -5, offScaleX: 0, offScaleY: 0 }],
    anims: [anim({ name: 'follow', duration: 1, bones: { src: { rotate: [lin(0, { v: 0 }), lin(1, { v: 120 })] } } })],
  };
}

// Target and bone keyed a turn apart, so their angle difference sweeps every value
// and a wide offset takes it past ±540°.
function wideTransform(offRot, flipX) {
  return {
    bones: [bone('root', null), bone('flip', 'root', 40, 0, 0, 0, flipX, 1), bone('src', 'flip', 50, 50, 40, 30, 1.2, 1.2),
      bone('dst', 'root', -40, 10, -20, 60), bone('kid', 'dst', 60, 0, 10, 40)],
    cons: [copyCon(['dst'], { mixRotate: 0.5, mixX: 0.3, offRot })],
    anims: [anim({ name: 'follow', duration: 1, bones: { src: { rotate: [lin(0, { v: 0 }), lin(1, { v: 360 })] },
      dst: { rotate: [lin(0, { v: 0 }), lin(1, { v: -360 })] } } })],
  };
}

const PATH_PTS = [{ x: -150, y: 0, hx: 40, hy: 60 }, { x: 0, y: 80, hx: 60, hy: 0 }, { x: 150, y: 0, hx: 40, hy: -60 }];

// A chain of three bones along an open path; `holder` carries the path, `under`
// the chain.
// spin: the chain's parent keyed a full turn, so each bone meets the tangent at every angle.
function pathFixture({ con = {}, holder = {}, chainScale = 1, position = [0.05, 0.45], closed = false, under = {}, turn = 0, spin = false } = {}) {
  return {
    bones: [bone('root', null), { ...bone('holder', 'root', 0, 20, 10), ...holder }, { ...bone('under', 'root', -20, 10), ...under },
      bone('p1', 'under', 0, 0, turn, 50, chainScale, chainScale),
      bone('p2', 'p1', 50, 0, 0, 50), bone('p3', 'p2', 50, 0, 0, 50), bone('tip', 'p3', 50, 0, 0, 20)],
    slots: [slot('s1', 'holder', { chemin: { type: 'path', pts: PATH_PTS, closed } }, { name: 'chemin_holder' })],
    cons: [{ id: 'c1', type: 'path', name: 'follow', bones: ['p1', 'p2', 'p3'], target: 's1', position: position[0], spacing: 5,
      mixRotate: 1, mixX: 1, mixY: 1, offRot: 0, ...con }],
    anims: [anim({ name: 'slide', duration: 1, cons: { c1: [lin(0, { position: position[0], spacing: 5 }), lin(1, { position: position[1], spacing: 10 })] },
      bones: spin ? { p1: { rotate: [lin(0, { v: 0 }), lin(1, { v: -360 })] } } : {} })],
  };
}

const ROWS = [
  ['named curves and custom Béziers on rotate, translate and scale', curvesFixture()],
  ['two-bone IK at mix 0.5', ikFixture({ mix: 0.5 })],
  ['two-bone IK at mix 0.5, bending the other way', ikFixture({ mix: 0.5, bend: -1 })],
  ['two-bone IK, target out of reach', ikFixture({ target: sweep(150, 60, -200, 150) })],
  ['two-bone IK under a mirrored parent', ikFixture({ over: { hip: { scaleX: -1 } } })],
  ['two-bone IK under a parent mirrored on y, bending the other way', ikFixture({ over: { hip: { scaleY: -1 } }, bend: -1 })],
  ['two-bone IK with mirrored chain bones', ikFixture({ over: { up: { scaleX: -1, scaleY: -1 }, low: { scaleX: -1 } }, target: sweep(-100, 0, -250, 60) })],
  ['two-bone IK under a scaled parent, the child off the axis', ikFixture({ over: { hip: { scaleX: 1.5, scaleY: 1.5 }, low: { y: 15 } }, mix: 0.7 })],
  ['two-bone IK with a keyed mix and bend', ikFixture({ keys: [{ t: 0, mix: 0.2, bend: 1, c: 'smooth' }, { t: 0.5, mix: 1, bend: -1, c: 'linear' }, { t: 1, mix: 0.4, bend: -1 }] })],
  ['transform constraint with a mirrored target', transformFixture()],
  ['path: positions and tangents', pathFixture()],
  ['path: a scaled chain', pathFixture({ chainScale: 1.5 })],
  ['path: bones past the end of an open path', pathFixture({ position: [0.7, 1.1] })],
  ['path: bones before the start of an open path', pathFixture({ position: [-0.3, 0.1] })],
  ['path: rotate mix 0.5 with an offset', pathFixture({ con: { mixRotate: 0.5, offRot: 30 } })],
  ['path: translate mixes below 1', pathFixture({ con: { mixX: 0.6, mixY: 0.3 } })],
  ['path: a mirrored path bone with an offset', pathFixture({ con: { offRot: 25 }, holder: { scaleX: -1 } })],
  ['path: a closed path', pathFixture({ closed: true, position: [0.6, 1.3] })],
  ['transform constraint under a squashed, turned parent, mixes 1', squashedTransform(1)],
  ['transform constraint under a squashed, turned parent, mixes 0.5', squashedTransform(0.5)],
  ['transform constraint with every mix 0 leaves a sheared bone alone', squashedTransform(0)],
  ['path: a chain under a squashed, turned parent', pathFixture({ under: SQUASH, turn: 40 })],
  ['one-bone IK under a squashed, turned parent', ikFixture({ chain: ['up'], over: { hip: SQUASH } })],
  ['one-bone IK on a limb mirrored by scaleX -1', ikFixture({ chain: ['up'], over: { up: { scaleX: -1 } } })],
  ['two-bone IK whose first bone has no length, mix 1', ikFixture({ over: { low: { x: 0 } } })],
  ['two-bone IK whose first bone has no length, mix 0.5', ikFixture({ over: { low: { x: 0 } }, mix: 0.5 })],
  ['two-bone IK, first bone scaled unevenly, in reach', ikFixture({ over: { up: { scaleX: 1.4, scaleY: 0.7 } }, target: sweep(0, 0, -150, 160) })],
  ['two-bone IK, first bone scaled unevenly, out of reach', ikFixture({ over: { up: { scaleX: 0.7, scaleY: 1.4 } }, target: sweep(150, 0, 150, 250), bend: -1 })],
  ['two-bone IK, first bone scaled unevenly, the knee off the axis', ikFixture({ over: { up: { scaleX: 0.8, scaleY: 1.3 }, low: { y: 15 } }, mix: 0.8 })],
  ['one-bone IK after a transform constraint moved the bone', ikFixture({ chain: ['low'], before: [copyCon(['low'], { mixRotate: 0.6, mixX: 0.3, mixY: 0.3 })], extra: [SRC()], turn: SRC_TURN })],
  ['two-bone IK after a transform constraint moved the chain, under a squashed parent',
    ikFixture({ over: { hip: SQUASH }, before: [copyCon(['up'], { mixRotate: 0.7, mixX: 0.4, mixY: 0.2 })], extra: [SRC()], turn: SRC_TURN })],
  ['a Bézier on a scale track cut by the animation\'s end', cutScaleFixture()],
  ['one-bone IK at mix 0.5 on a bone keyed past a full turn', ikFixture({ chain: ['up'], mix: 0.5, turn: SPIN('up') })],
  ['two-bone IK at mix 0.5 on bones keyed past a full turn', ikFixture({ mix: 0.5, turn: { ...SPIN('up'), ...SPIN('low') } })],
  ['two-bone IK, a mix curve dipping below 0', ikFixture({ keys: [{ t: 0, mix: 0.1, c: 'bezier', cb: [0.3, -1.5, 0.7, 0.2] }, { t: 1, mix: 0.6 }] })],
  ['one-bone IK at a negative mix', ikFixture({ chain: ['up'], mix: -0.4 })],
  ['transform constraint, rotate offset 300°, mixRotate 0.5', wideTransform(300, 1)],
  ['transform constraint, rotate offset −300° under a mirrored target', wideTransform(-300, -1)],
  ['path: rotate offset 300°, mixRotate 0.5', pathFixture({ con: { mixRotate: 0.5, offRot: 300 }, spin: true })],
  ['path: rotate offset 300° on a mirrored path bone', pathFixture({ con: { mixRotate: 0.5, offRot: 300 }, holder: { scaleX: -1 }, spin: true })],
  ['two-bone IK under a parent scaled to nothing, a child of no length (NaN, drawn by no one)', lostTwoBone()],
  ...[1, -1].map((sx) => [`one-bone IK at mix 0.5, its target on its line, under a turning parent, scaleX ${sx}`, onLineFixture(sx)]),
  ['path: a closed path, a bone back on the first curve after the wrap', wrapFixture()],
];

// The chain's parent scaled to nothing: the child and the target both map to the
// first bone's origin in its space, and the law of cosines divides 0 by 0.
function lostTwoBone() {
  return ikFixture({ over: { hip: { scaleX: 0, scaleY: 0 }, up: { x: 20 }, low: { length: 0 } }, target: sweep(0, 0, 50, 50) });
}

// The target on the bone's line, in front and behind, as its turning parent carries both.
function onLineFixture(sx) {
  const bones = [bone('root', null), bone('p', 'root', 5, 7, 0, 30)];
  const cons = [];
  [0, 33, 180, -45].forEach((rot, i) => {
    bones.push(bone('b' + i, 'p', 30, 10 * i, rot, 40, sx), bone('t' + i, 'p', i % 2 ? 60 : 0, 10 * i));
    cons.push({ id: 'k' + i, type: 'ik', name: 'k' + i, bones: ['b' + i], target: 't' + i, mix: 0.5, bend: 1 });
  });
  return { bones, cons, anims: [anim({ name: 'turn', duration: 1, bones: { p: { rotate: [lin(0, { v: 0 }), lin(1, { v: 359 })] } } })] };
}

// A closed path of two curves and a spacing longer than a curve: a bone lands back
// on the first curve after the wrap while the piece search stands at a later piece,
// and the runtime evaluates the cubic at a negative parameter.
function wrapFixture() {
  const pts = [{ x: -100, y: 0, hx: 0, hy: 80 }, { x: 100, y: 0, hx: 0, hy: -80 }];
  return {
    bones: [bone('root', null), bone('holder', 'root', 0, 20, 10), bone('p1', 'root', 0, 0, 0, 50), bone('p2', 'p1', 50, 0, 0, 50), bone('p3', 'p2', 50, 0, 0, 50)],
    slots: [slot('s1', 'holder', { chemin: { type: 'path', pts, closed: true } })],
    cons: [{ id: 'c1', type: 'path', name: 'follow', bones: ['p1', 'p2', 'p3'], target: 's1', position: 0.2, spacing: 355, mixRotate: 1, mixX: 1, mixY: 1, offRot: 0 }],
    anims: [anim({ name: 'wrap', duration: 1, cons: { c1: [lin(0, { position: 0.2, spacing: 355 }), lin(1, { position: 0.45, spacing: 365 })] } })],
  };
}

test('a two-bone IK under a parent scaled to nothing draws neither bone of the chain', () => {
  const c = page(lostTwoBone());
  const W = plain(c.$('computePose(true, 0.5).world'));
  assert.ok(!W.up.every(Number.isFinite) && !W.low.every(Number.isFinite), 'the chain is lost');
});

for (const [name, project] of ROWS) {
  test(`the editor plays what the runtime plays: ${name}`, () => {
    assert.ok(sameWorlds(page(project)) > 100);
  });
}

// A 2 × 2 mesh on a turned, scaled bone.
const MESH = { type: 'mesh', image: 'img', cols: 1, rows: 1, uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], hull: 4,
  verts: [-20, 10, 20, 10, 20, -10, -20, -10], weights: null };
const meshRig = (animation, duration = 1) => ({
  bones: [bone('root', null), bone('m', 'root', 10, 5, 30, 0, 1.3, 0.8)],
  slots: [slot('s1', 'm', { img: MESH })],
  anims: [anim({ name: 'moves', duration, ...animation })],
});
const colourKey = (t, r, g, b, a, c = 'linear', cb) => ({ t, r, g, b, a, c, ...(cb ? { cb } : {}) });

// Pieces: colours within half an 8-bit level, mesh vertices within 0.01 px.
const SLOT_ROWS = [
  ['deform keys of unequal length, a later key moving more vertices', meshRig({ deform: { s1: { img: [
    { t: 0, o: [4, -3], c: 'linear' }, { t: 0.4, o: [0, 0, 6, 5, -7, 2, 3, 9], c: 'smooth' }, { t: 1, o: [2, 2, 2, 2] }] } } })],
  ['deform keys of unequal length cut at the end, the longer key last, among attachment and colour keys', meshRig({
    deform: { s1: { img: [{ t: 0, o: [4, -3], c: 'smooth' }, { t: 1, o: [1, 2, 6, 5, -7, 2, 3, 9] }] } },
    slots: { s1: [{ t: 0.2, name: null, c: 'stepped' }, { t: 0.3, name: 'img', c: 'stepped' }] },
    color: { s1: [colourKey(0.1, 1, 0.5, 0.5, 1, 'smooth'), colourKey(1, 0.2, 1, 0.5, 0.5)] } }, 0.7)],
  ['a colour key past the end behind a curve leaving 0..1', meshRig({ color: { s1: [
    colourKey(0, 0.2, 0.9, 0.5, 1, 'bezier', [0.3, 1.8, 0.5, 1.6]), colourKey(1, 0.95, 0.1, 0.5, 0.6)] } }, 0.7)],
];

for (const [name, project] of SLOT_ROWS) {
  test(`the editor shows the pieces the runtime shows: ${name}`, () => {
    assert.ok(sameSlots(page(project, { img: [40, 20] })) > 20);
  });
}

// Constraint keys lacking fields, as a file or an AI answer may hold them: an IK on a
// two-bone chain and a transform on the foot below it, eased, linear and bezier.
test('constraint keys lacking fields on a chain: a key holds the one before\'s value, in the editor and the export', () => {
  const project = ikFixture({ extra: [SRC()], turn: SRC_TURN, keys: [{ t: 0, mix: 0.2, bend: 1, c: 'smooth' }, { t: 0.3, bend: -1, c: 'linear' },
    { t: 0.6, mix: 0.9, c: 'bezier', cb: [0.2, 0.8, 0.6, 1.3] }, { t: 0.8, c: 'linear' }, { t: 1, mix: 0.4 }] });
  project.cons.push(copyCon(['foot'], MIXES(0.5)));
  project.anims[0].cons.c0 = [{ t: 0, mixRotate: 1, c: 'linear' }, { t: 0.5, mixX: 0.8, mixY: 0.2, c: 'smooth' }, { t: 1, mixRotate: 0 }];
  const c = page(project);
  assert.ok(sameWorlds(c) > 100);
  const A = plain(c.$('buildSpine().sk')).animations.reach;
  assert.deepEqual(A.ik.leg.map((k) => [k.mix, k.bendPositive]), [[0.2, true], [0.2, false], [0.9, false], [0.9, false], [0.4, false]]);
  assert.deepEqual(A.transform.copy.map((k) => [k.mixRotate, k.mixX, k.mixY]), [[1, 0.5, 0.5], [1, 0.8, 0.2], [0, 0.8, 0.2]]);
  const mix = (t) => c.$(`sampleCon(S.anims[0], S.cons[0], ${t}).mix`);
  // 0.45 s: from the key lacking a mix (0.2, the key before's) toward 0.9; 0.7 s: toward a key lacking it.
  [[0.15, 0.2], [0.45, 0.55], [0.7, 0.9]].forEach(([t, v]) => assert.ok(Math.abs(mix(t) - v) < 1e-6, `mix at ${t} s: ${mix(t)}`));
});

// Editor playback from a stop, frame by frame, against a game's animation state fed
// the same frame times.
test('events: a key at 0 s fires on the first frame, the end and 0 once per loop', () => {
  const events = [{ name: 'debut' }, { name: 'milieu' }, { name: 'fin' }];
  const keys = [{ t: 0, name: 'debut' }, { t: 0.5, name: 'milieu' }, { t: 1, name: 'fin' }];
  const project = { events, anims: [anim({ name: 'pas', duration: 1, events: keys })] };
  const A = plain(page(project).$('buildSpine().sk')).animations.pas;
  const p = tlPage(project);
  const fired = [];
  p.ctx.flashEvent = (n) => fired.push(n);
  p.$('V.loop = true; togglePlay(true)');
  const editor = [], runtime = [];
  let last = -1, track = 0;
  for (let f = 0, ts = 1000; f < 45; f++, ts += 70) {
    p.frame(ts);
    editor.push(fired.splice(0));
    if (f) track += 0.07;
    const time = track % 1;
    runtime.push(eventsBetween(A.events, last, time).map((e) => e.name));
    last = time;
  }
  assert.deepEqual(editor[0], ['debut'], 'the key at 0 fires on the first frame');
  assert.deepEqual(editor.flat(), runtime.flat());
  assert.equal(editor.flat().filter((n) => n === 'debut').length, 4, 'once at the start and once per wrap');
  assert.equal(editor.flat().filter((n) => n === 'fin').length, 3);
});

test('events: playback started mid-animation fires only the keys at its start time', () => {
  const p = tlPage({ anims: [anim({ name: 'a', duration: 1, events: [{ t: 0, name: 'a' }, { t: 0.5, name: 'b' }, { t: 0.5, name: 'c' }, { t: 0.6, name: 'd' }] })] });
  const fired = [];
  p.ctx.flashEvent = (n) => fired.push(n);
  p.$('V.time = 0.5; togglePlay(true)');
  p.frame(1000);
  assert.deepEqual(fired, ['b', 'c']);
  p.frame(1050);
  assert.deepEqual(fired, ['b', 'c'], 'not again on the next frame');
});

// A bone list holding children before their parents, as a project file or a
// script may give it: the stage links them as the export does, and exporting
// leaves the project and its history alone.
test('bones listed before their parents: the stage and the export read one order, and exporting changes nothing', async () => {
  const { stage } = require('./stage_fixture.js');
  const c = stage();
  const bones = [bone('hand', 'arm', 60, 0, 20, 30), bone('root', null), bone('arm', 'root', 10, 20, 45, 60), bone('tip', 'hand', 30, 0)];
  const onHand = (lx, ly) => [{ b: 'hand', w: 1, lx, ly }];
  const bound = { type: 'mesh', image: 'img', cols: 1, rows: 1, uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], hull: 4, verts: null,
    weights: [onHand(-10, 5), onHand(10, 5), onHand(10, -5), onHand(-10, -5)] };
  const file = { format: 'tarnwick', version: 1, S: { bones, slots: [slot('s1', 'hand', { img: { type: 'region', image: 'img', x: 5, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } }), slot('s2', 'root', { m: bound })],
    anims: [anim({ name: 'wave', duration: 1, bones: { arm: { rotate: [lin(0, { v: 0 }), lin(1, { v: 90 })] } } })], cons: [] } };
  await c.$(`loadProject(${JSON.stringify(file)})`);
  c.$(`images.img = { w: 20, h: 10, img: {}, src: 'data:image/png;base64,', alpha: null }`);
  const drawn = () => plain(c.$(`(() => { const P = computePose(true, 0.5); return { hand: P.world.hand, tip: P.world.tip, corners: regionCorners(S.slots[0], S.slots[0].atts.img, P) }; })()`));
  const before = drawn(), project = c.$('JSON.stringify(S)'), undo = c.$('undoS.length');
  const sk = plain(c.$('buildSpine().sk'));
  assert.deepEqual(drawn(), before, 'the stage shows the same after the export');
  assert.equal(c.$('JSON.stringify(S)'), project, 'the project, its bone list included, is left as it was');
  assert.equal(c.$('undoS.length'), undo, 'no undo step');
  assert.deepEqual(sk.bones.map((b) => [b.name, b.parent]), [['root', undefined], ['arm', 'root'], ['hand', 'arm'], ['tip', 'hand']]);
  const vertices = sk.skins[0].attachments.s2.m.vertices;
  assert.deepEqual([0, 5, 10, 15].map((i) => sk.bones[vertices[i + 1]].name), ['hand', 'hand', 'hand', 'hand'], 'weights name the bones in the written order');
  const W = new Rig(sk).pose('wave', 0.5).world;
  for (const id of ['hand', 'tip']) before[id].forEach((v, k) => assert.ok(Math.abs(v - W[id][k]) < 1e-3, `${id}: the stage shows what the export plays`));
});

// Masks: pieces m1, p1, m2, p2, p3, m3, p4 with m1 ending at p2, m2 at p3 and m3
// at none; keys hide m1 for a while and reorder so that m2 comes first. The stage's
// drawing is recorded: each picture drawn with the mask clipping it (found by
// the first corner of the clip path, a mask each 100 px apart).
test('masks: a mask met while another is clipping is skipped, on the stage as in a game', () => {
  const sq = (x0, end) => ({ type: 'clipping', pts: [{ x: x0, y: -10 }, { x: x0 + 20, y: -10 }, { x: x0 + 20, y: 10 }], ...(end ? { end } : {}) });
  const reg = (id) => ({ img: { type: 'region', image: id, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } });
  const ids = ['m1', 'p1', 'm2', 'p2', 'p3', 'm3', 'p4'];
  const masks = { m1: sq(0, 'p2'), m2: sq(100, 'p3'), m3: sq(200) };
  const slots = ids.map((id) => slot(id, 'root', masks[id] ? { c: masks[id] } : reg(id)));
  const stepKey = (t, v) => ({ t, c: 'stepped', ...v });
  const project = { slots, anims: [anim({ name: 'clips', duration: 1,
    slots: { m1: [stepKey(0, { name: 'c' }), stepKey(0.3, { name: null }), stepKey(0.6, { name: 'c' })] },
    drawOrder: [stepKey(0, { order: ids }), stepKey(0.5, { order: ['m2', 'p1', 'm1', 'p2', 'm3', 'p3', 'p4'] }), stepKey(0.8, { order: ids })] })] };
  const c = page(project, Object.fromEntries(['p1', 'p2', 'p3', 'p4'].map((k) => [k, [20, 20]])));
  const rig = new Rig(plain(c.$('buildSpine().sk')));
  c.$(`drawnClips = (t) => {
    const out = {}, stack = [];
    let clip = null, firstX = null;
    const ctx = { save: () => stack.push(clip), restore: () => { clip = stack.pop(); }, setTransform() {}, beginPath() {}, closePath() {},
      moveTo: (x) => { firstX = x; }, lineTo() {}, clip: () => { clip = 'm' + (Math.round(firstX / 100) + 1); },
      drawImage: (img) => { out[img.key] = clip; } };
    drawScene(ctx, { z: 1, px: 0, py: 0 }, computePose(true, t), {});
    return out;
  }`);
  let seen = 0;
  for (const t of sampleTimes(project.anims[0])) {
    const runtime = clipsOf(rig, rig.pose('clips', t));
    assert.deepEqual(plain(c.$(`drawnClips(${t})`)), runtime, `at ${t} s`);
    if (runtime.p3) seen++;
  }
  assert.ok(seen > 0, 'the reordered frames, where a second mask is met, were sampled');
});
