'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { stage, picture, region, slot, gesture, screenOf, bone, anim, plain, near, BOX } = require('./stage_fixture.js');

// The pose's residues (about 1e-8 of each axis) stay well under 1e-4 px.
const nearPt = (p, q, eps = 1e-4) => near(p[0], q[0], eps) && near(p[1], q[1], eps);

test('screen and world map both ways; the world origin sits centred at 82 % of the height', () => {
  for (const view of [{ zoom: 0.35, panX: 0, panY: 0 }, { zoom: 2.5, panX: -120, panY: 40 }, { zoom: 0.03, panX: 7, panY: -3 }]) {
    const c = stage({}, view);
    const o = screenOf(c, [0, 0]);
    assert.ok(nearPt(o, [BOX.width / 2 + view.panX, 0.82 * BOX.height + view.panY]), JSON.stringify(view));
    for (const p of [[0, 0], [100, -50], [-333.3, 812.5]]) {
      const s = screenOf(c, p);
      assert.ok(nearPt(plain(c.$(`s2w(${s[0]}, ${s[1]})`)), p, 1e-9));
    }
    const up = screenOf(c, [0, 10]);
    assert.ok(up[1] < o[1], 'world y points up');
  }
});

test('framing: bounds centred at 1.25 × their size, never above zoom 3, the reference picture inside', () => {
  const c = stage();
  c.$('fit()');
  assert.equal(c.$('V.zoom'), 3, 'the root alone');
  assert.ok(nearPt(screenOf(c, [0, 0]), [400, 300]), 'centred on the world origin');

  picture(c, 'big', 400, 1000);
  c.$(`S.slots = [${JSON.stringify(slot('s1', 'root', { a: region('big', 100, 500) }))}]; ensureModel(); fit()`);
  assert.ok(near(c.$('V.zoom'), 600 / 1250), 'height limits');
  assert.ok(nearPt(screenOf(c, [100, 500]), [400, 300]), 'centre of the bounds at the centre of the canvas');

  c.$("ref = { w: 2000, h: 100, scale: 2, x: 0, y: -300, img: {} }; fit()");
  const left = screenOf(c, [-2000, -300]), right = screenOf(c, [2000, -100]);
  assert.ok(left[0] >= 0 && right[0] <= 800 && left[1] <= 600, 'picture inside the frame');
  assert.ok(near(c.$('V.zoom'), 800 / (1.25 * 4000)));
});

test('wheel zoom keeps the point under the pointer and stops at 0.03 and 8', () => {
  const c = stage({}, { zoom: 1, panX: 30, panY: -20 });
  const under = plain(c.$('s2w(123, 456)'));
  c.$('zoomAt(123, 456, 100)');
  assert.ok(near(c.$('V.zoom'), Math.exp(-0.15)));
  assert.ok(nearPt(screenOf(c, under), [123, 456], 1e-9));
  c.$('for (let i = 0; i < 100; i++) zoomAt(5, 5, -400)');
  assert.equal(c.$('V.zoom'), 8);
  c.$('for (let i = 0; i < 100; i++) zoomAt(5, 5, 400)');
  assert.equal(c.$('V.zoom'), 0.03);
});

// Two overlapping 100 × 100 pieces at the origin; the left half of "front" is transparent.
function overlap(view = {}) {
  const c = stage({
    bones: [bone('root', null), bone('b1', 'root', 0, 0, 0, 0), bone('b2', 'root', 0, 0, 0, 0)],
    slots: [slot('back', 'b1', { a: region('full') }), slot('front', 'b2', { a: region('half') })],
    anims: [anim({ drawOrder: [{ t: 0, c: 'stepped', order: ['front', 'back'] }] })],
  }, { zoom: 1, showBones: false, ...view });
  picture(c, 'full', 100, 100);
  picture(c, 'half', 100, 100, (u) => (u < 50 ? 20 : 255));
  return c;
}

test('pieces are hit front first in the order shown, through pixels of alpha 20 or less', () => {
  const cases = [
    ['setup order, opaque side', 'setup', [25, 0], 'front'],
    ['setup order, alpha 20 is clicked through', 'setup', [-25, 0], 'back'],
    ['animated order puts back in front', 'anim', [25, 0], 'back'],
    ['outside both', 'setup', [80, 0], null],
  ];
  for (const [label, mode, p, want] of cases) {
    const c = overlap({ mode });
    const s = screenOf(c, p);
    assert.equal(c.$(`(hitSlot(${s[0]}, ${s[1]}) || {}).id || null`), want, label);
  }
});

test('bones are hit by their screen segment within 9 px, the nearest winning, none while hidden', () => {
  const c = stage({ bones: [bone('root', null), bone('arm', 'root', 0, 0, 0, 100), bone('hand', 'arm', 100, 0, 90, 50)] }, { zoom: 1 });
  const cases = [[[50, 0], 0, 'arm'], [[50, 0], 8.9, 'arm'], [[50, 0], 9.5, null], [[100, 30], 0, 'hand'], [[0, 0], 0, 'root'], [[-3, 0], 0, 'root']];
  for (const [p, dy, want] of cases) {
    const s = screenOf(c, p);
    assert.equal(c.$(`(hitBone(${s[0]}, ${s[1] + dy}) || {}).id || null`), want, JSON.stringify([p, dy]));
  }
  c.$('V.showBones = false');
  const s = screenOf(c, [50, 0]);
  assert.equal(c.$(`hitBone(${s[0]}, ${s[1]})`), null);
});

function rig(view = {}) {
  return stage({
    bones: [bone('root', null), bone('b', 'root', 0, 0, 0, 100)],
  }, { zoom: 1, ...view });
}

test('a rotate drag that crosses ±180° keeps turning smoothly in both modes', () => {
  // around the origin from 170° through 180° to 190° (-170°): a 20° turn, not -340°
  const path = [170, 179, 181, 190].map((a) => [200 * Math.cos(a * Math.PI / 180), 200 * Math.sin(a * Math.PI / 180)]);
  for (const mode of ['setup', 'anim']) {
    const c = rig({ tool: 'rotate', mode, time: 0.5 });
    const pts = path.map((p) => screenOf(c, p));
    // the press must land on the bone: start on it, then jump to the circle
    const on = screenOf(c, [50, 0]);
    c.$(`drag = pressAt(${on[0]}, ${on[1]}, {})`);
    c.$(`drag.w0 = [${path[0]}]; drag.startAng = undefined`);
    for (const p of pts.slice(1)) c.$(`dragTo(${p[0]}, ${p[1]}, {})`);
    c.$('dragEnd()');
    const got = mode === 'setup' ? c.$("boneById('b').rotation") : c.$("S.anims[0].bones.b.rotate[0].v");
    assert.ok(near(got, 20, 1e-3), `${mode}: ${got}`);
  }
});

test('turning a bone under a mirrored parent still follows the pointer', () => {
  const c = stage({ bones: [bone('root', null, 0, 0, 0, 0, -1, 1), bone('b', 'root', 0, 0, 0, 100)] }, { zoom: 1, tool: 'rotate' });
  // the bone points to world -x; turn the pointer from 180° to 150°
  const on = screenOf(c, [-50, 0]), to = screenOf(c, [-200 * Math.cos(Math.PI / 6), 100]);
  gesture(c, [on, to]);
  const W = plain(c.$("computePose(false, 0).world.b"));
  const dir = Math.atan2(W[1], W[0]) * 180 / Math.PI;
  assert.ok(near(dir, 150, 1e-3), `world direction ${dir}`);
});

test('one undo step per gesture that moves, none for a plain click, and the redo stack survives a click', () => {
  const c = rig();
  const on = screenOf(c, [50, 0]);
  gesture(c, [on, [on[0] + 10, on[1]], [on[0] + 20, on[1]], [on[0] + 30, on[1]]]);
  assert.equal(c.$('undoS.length'), 1);
  assert.ok(near(c.$("boneById('b').x"), 30));
  c.$('undo()');
  assert.equal(c.$('redoS.length'), 1);
  for (const tool of ['move', 'rotate', 'scale', 'ik']) {
    c.$(`V.tool = '${tool}'`);
    gesture(c, [on, on]);
    assert.equal(c.$('undoS.length'), 0, tool);
    assert.equal(c.$("V.sel && V.sel.id"), 'b', `${tool} selects`);
  }
  assert.equal(c.$('redoS.length'), 1, 'a click keeps redo');
  c.$("V.tool = 'move'");
  gesture(c, [[5, 5], [50, 50]]);
  assert.equal(c.$('undoS.length'), 0, 'a pan takes none');
  assert.equal(c.$('V.sel'), null, 'a press on empty stage clears the selection');
});

test('dragging a bone in Animation mode keys the offset at the playhead, and again updates that key', () => {
  const c = rig({ mode: 'anim', time: 0.5 });
  const on = screenOf(c, [50, 0]);
  gesture(c, [on, [on[0] + 30, on[1]]]);
  assert.deepEqual(plain(c.$("S.anims[0].bones.b.translate")), [{ t: 0.5, c: 'smooth', x: 30, y: 0 }]);
  assert.equal(c.$("boneById('b').x"), 0, 'setup untouched');
  const moved = screenOf(c, [80, 0]);
  gesture(c, [moved, [moved[0], moved[1] - 10]]);
  assert.deepEqual(plain(c.$("S.anims[0].bones.b.translate")), [{ t: 0.5, c: 'smooth', x: 30, y: 10 }]);
});

test('scale drags: Shift keeps x, Alt keeps y; pieces scale about their centre', () => {
  for (const [mods, sx, sy] of [[{}, 2, 2], [{ shift: true }, 1, 2], [{ alt: true }, 2, 1]]) {
    const c = rig({ tool: 'scale' });
    const on = screenOf(c, [50, 0]);
    gesture(c, [on, screenOf(c, [100, 0])], mods);
    assert.deepEqual([c.$("boneById('b').scaleX"), c.$("boneById('b').scaleY")], [sx, sy], JSON.stringify(mods));
  }
  const c = stage({ slots: [slot('p', 'root', { a: region('sq', 40, 10) })] }, { zoom: 1, tool: 'scale', showBones: false });
  picture(c, 'sq', 100, 100);
  gesture(c, [screenOf(c, [60, 10]), screenOf(c, [80, 10])]);
  assert.deepEqual(plain(c.$('S.slots[0].atts.a')), region('sq', 40, 10, 0, 2, 2));
});

test('the bone tool draws a bone under the selection; a click gives 40 screen pixels to the right', () => {
  const c = stage({ bones: [bone('root', null), bone('arm', 'root', 10, 0, 90, 50, 2, 2)] }, { zoom: 2, tool: 'bone', sel: { kind: 'bone', id: 'arm' } });
  gesture(c, [screenOf(c, [10, 50]), screenOf(c, [10, 80])]);
  const made = plain(c.$('S.bones.find((b) => b.parent === "arm")'));
  assert.equal(made.name, 'os');
  assert.ok(near(made.length, 30));
  const W = plain(c.$(`computePose(false, 0).world.${made.id}`));
  assert.ok(nearPt([W[4], W[5]], [10, 50], 1e-3) && near(Math.hypot(W[0], W[1]), 1, 1e-3), 'world start and unit world scale');
  assert.equal(c.$('V.sel.id'), made.id);
  gesture(c, [screenOf(c, [0, 0]), screenOf(c, [0, 0])]);
  const click = plain(c.$('S.bones[S.bones.length - 1]'));
  assert.equal(click.name, 'os_2');
  assert.equal(click.parent, made.id);
  assert.ok(near(click.length, 20));
  assert.equal(c.$('undoS.length'), 2);
});

function arm(view = {}) {
  return stage({
    bones: [bone('root', null), bone('upper', 'root', 0, 0, 0, 100), bone('fore', 'upper', 100, 0, 0, 80), bone('hand', 'fore', 80, 0, 0, 30)],
  }, { zoom: 1, tool: 'ik', ...view });
}

test('IK chains: from the tip, from the origin (the joint), and the chain length', () => {
  const c = arm();
  const cases = [['hand', false, 2, ['hand', 'fore']], ['hand', true, 2, ['fore', 'upper']], ['hand', true, 3, ['fore', 'upper']],
    ['hand', false, 3, ['hand', 'fore', 'upper']], ['upper', true, 2, ['upper']], ['hand', false, 4, ['hand', 'fore', 'upper']]];
  for (const [id, fromOrigin, len, want] of cases) {
    c.$(`V.ikLen = ${len}`);
    assert.deepEqual(plain(c.$(`ikChain(boneById('${id}'), ${fromOrigin}).map((b) => b.id)`)), want, `${id} ${fromOrigin} ${len}`);
  }
});

test('the IK solver lands a reachable tip within 0.5 units and aims an unreachable chain at the target', () => {
  for (const mode of ['setup', 'anim']) {
    const c = arm({ mode, ikLen: 3 });
    c.$("solveIK(ikChain(boneById('hand'), false), [120, 90])");
    const P = mode === 'anim' ? 'computePose(true, 0)' : 'computePose(false, 0)';
    const tip = plain(c.$(`(() => { const W = ${P}.world.hand; return [W[0] * 30 + W[4], W[1] * 30 + W[5]]; })()`));
    assert.ok(Math.hypot(tip[0] - 120, tip[1] - 90) < 0.5, `${mode}: ${tip}`);
    if (mode === 'anim') {
      assert.equal(c.$("boneById('upper').rotation"), 0, 'setup untouched');
      assert.ok(c.$('S.anims[0].bones.upper.rotate.length') === 1);
    }
  }
  const c = arm({ ikLen: 2 });
  c.$("solveIK(ikChain(boneById('hand'), false), [0, 1000])");
  const W = plain(c.$('computePose(false, 0).world.fore'));
  const tip = [W[0] * 80 + W[4], W[1] * 80 + W[5]];
  const aim = Math.atan2(1000 - W[5], -W[4]);
  assert.ok(near(Math.atan2(tip[1] - W[5], tip[0] - W[4]), aim, 0.01), 'the end bone points at the target');
});

test('the IK solver lands the tip on squashed, mirrored and unevenly scaled arms', () => {
  const rigs = [
    ['under a squashed, turned parent', { sh: { rotation: 35, scaleX: 1.6, scaleY: 0.6 } }, [150, 120]],
    ['with a limb mirrored by scaleX -1', { upper: { scaleX: -1 } }, [-150, 120]],
    ['with an unevenly scaled upper arm', { upper: { scaleX: 1.4, scaleY: 0.7 } }, [150, 120]],
  ];
  for (const [name, over, [x, y]] of rigs) {
    for (const mode of ['setup', 'anim']) {
      const bones = [bone('root', null), bone('sh', 'root'), bone('upper', 'sh', 0, 0, 0, 100), bone('fore', 'upper', 100, 0, 0, 80), bone('hand', 'fore', 80, 0, 0, 30)];
      const c = stage({ bones: bones.map((b) => ({ ...b, ...over[b.id] })) }, { zoom: 1, tool: 'ik', mode, ikLen: 3 });
      c.$(`solveIK(ikChain(boneById('hand'), false), [${x}, ${y}])`);
      const tip = plain(c.$(`(() => { const W = computePose(${mode === 'anim'}, 0).world.hand; return [W[0] * 30 + W[4], W[1] * 30 + W[5]]; })()`));
      assert.ok(Math.hypot(tip[0] - x, tip[1] - y) < 0.5, `${name}, ${mode}: ${tip}`);
    }
  }
});

// A leg pulled by an IK target on its tip (180, 0), and another leg crossing
// 5 px from it, as legs cross in a walk.
function legs(view = {}) {
  return stage({
    bones: [bone('root', null), bone('thigh', 'root', 0, 0, 0, 100), bone('shin', 'thigh', 100, 0, 0, 80),
      bone('other', 'root', 175, -50, 90, 100), bone('cible', 'root', 180, 0, 0, 0)],
    cons: [{ id: 'k', type: 'ik', name: 'ik_shin', bones: ['thigh', 'shin'], target: 'cible', mix: 1, bend: 1 }],
  }, { zoom: 1, ...view });
}

test("a press within an IK target's sight takes the target, even over the limb's tip and a bone passing nearer", () => {
  const c = legs();
  const cases = [
    ['on the target', [180, 0], 'cible'],
    ["on the limb's half of the cross, the shin under it", [172, 0], 'cible'],
    ['nearer the crossing leg than the target', [176, 8], 'cible'],
    ['at the edge of the cross', [180, -13], 'cible'],
    ['past the cross, on the shin', [166, 0], 'shin'],
    ['on the crossing leg, away from the cross', [175, 30], 'other'],
  ];
  for (const [label, p, want] of cases) {
    const s = screenOf(c, p);
    assert.equal(c.$(`(hitBone(${s[0]}, ${s[1]}) || {}).id || null`), want, label);
  }
  c.$('V.showBones = false');
  const s = screenOf(c, [180, 0]);
  assert.equal(c.$(`hitBone(${s[0]}, ${s[1]})`), null, 'hidden bones, hidden sights');
});

test("dragging from the limb's half of the sight keys the target's translation, with the move and the IK tool", () => {
  for (const tool of ['move', 'ik']) {
    const c = legs({ tool, mode: 'anim', time: 0.5 });
    gesture(c, [screenOf(c, [172, 0]), screenOf(c, [160, 10]), screenOf(c, [150, 30])]);
    const a = plain(c.$('S.anims[0].bones'));
    assert.deepEqual(Object.keys(a), ['cible'], `${tool}: only the target is keyed`);
    const k = a.cible.translate[0];
    assert.ok(k.t === 0.5 && near(k.x, -22, 1e-3) && near(k.y, 30, 1e-3), `${tool}: ${JSON.stringify(k)}`);
    assert.equal(c.$("V.sel.id"), 'cible');
    assert.equal(c.$('undoS.length'), 1);
  }
});

test('an IK press on nothing or on the root clears the selection and pans', () => {
  const c = arm({ sel: { kind: 'bone', id: 'fore' } });
  for (const p of [[500, 500], [0, 0]]) {
    const s = screenOf(c, p);
    c.$(`drag = pressAt(${s[0]}, ${s[1]}, {})`);
    assert.equal(c.$('drag.kind'), 'pan');
    assert.equal(c.$('V.sel'), null);
    c.$('dragEnd()');
  }
});

test('refused presses show their message and leave no gesture or undo step', () => {
  const mesh = { type: 'mesh', image: 'sq', cols: 1, rows: 1, uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], hull: 4,
    verts: [-50, 50, 50, 50, 50, -50, -50, -50], weights: null };
  // bound to a bone that is gone: no bone to give way to
  const bound = { ...mesh, verts: null, weights: [[{ b: 'gone', w: 1, lx: -50, ly: 50 }], [{ b: 'gone', w: 1, lx: 50, ly: 50 }], [{ b: 'gone', w: 1, lx: 50, ly: -50 }], [{ b: 'gone', w: 1, lx: -50, ly: -50 }]] };
  const cases = [
    ['weights', 'anim', 'm', 'La peinture des poids se fait en mode Construction.'],
    ['weights', 'setup', 'm', 'Sélectionne une pièce en maillage lié aux os.'],
    ['deform', 'anim', 'r', 'Sélectionne une pièce en maillage pour la déformer.'],
    ['deform', 'anim', 'w', 'Ce maillage est lié aux os : anime plutôt les os.'],
    ['deform', 'setup', 'm', 'La déformation se fait en mode Animation.'],
    ['move', 'setup', 'w', 'Pièce liée aux os : déplace plutôt les os, ou « Délier ».'],
  ];
  for (const [tool, mode, sel, msg] of cases) {
    const c = stage({ slots: [slot('m', 'root', { a: mesh }), slot('r', 'root', { a: region('sq', 400, 0) }), slot('w', 'root', { a: bound })] },
      { zoom: 1, tool, mode, sel: { kind: 'slot', id: sel }, showBones: false });
    picture(c, 'sq', 100, 100);
    if (tool === 'move') c.$("S.slots = [S.slots[2]]");
    const s = screenOf(c, [0, 0]);
    c.$(`drag = pressAt(${s[0]}, ${s[1]}, {}) || null`);
    assert.deepEqual([c.$('drag'), c.$('undoS.length'), plain(c.toasts)], [null, 0, [msg]], `${tool} ${mode} ${sel}`);
  }
});

test('the weights tool paints through the brush an area registers: one undo step per stroke, Alt erases', () => {
  const bound = { type: 'mesh', image: 'sq', uvs: [0, 0, 1, 0, 1, 1], tris: [0, 1, 2], verts: null,
    weights: [[{ b: 'root', w: 1, lx: 0, ly: 0 }], [{ b: 'root', w: 1, lx: 50, ly: 0 }], [{ b: 'root', w: 1, lx: 0, ly: 50 }]] };
  const c = stage({ slots: [slot('w', 'root', { a: bound })] }, { zoom: 1, tool: 'weights', sel: { kind: 'slot', id: 'w' } });
  c.$('painted = []; TOOLS.weights.paint = (x, y, erase) => painted.push([x, y, erase])');
  gesture(c, [[100, 100], [110, 100], [120, 100]], { alt: true });
  assert.deepEqual(plain(c.$('painted')), [[100, 100, true], [110, 100, true], [120, 100, true]]);
  assert.equal(c.$('undoS.length'), 1);
  assert.equal(c.$('drag'), null);
});

test('in Animation mode a press on a piece takes its bone; a bound mesh gives way to its nearest bone', () => {
  const c = stage({
    bones: [bone('root', null), bone('a', 'root', -100, 200, 0, 40), bone('b', 'root', -40, 200, 0, 40)],
    // p at (60, 0); w spans (-100, 150) to (0, 250) over both bones
    slots: [slot('p', 'b', { a: region('sq', 100, -200) }), slot('w', 'root', { a: { type: 'mesh', image: 'sq', uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], verts: null,
      weights: [[{ b: 'a', w: 1, lx: 0, ly: 50 }], [{ b: 'b', w: 1, lx: 40, ly: 50 }], [{ b: 'b', w: 1, lx: 40, ly: -50 }], [{ b: 'a', w: 1, lx: 0, ly: -50 }]] } })],
  }, { zoom: 1, showBones: false });
  picture(c, 'sq', 100, 100);
  const cases = [['anim', [60, 0], 'bone', 'b'], ['setup', [60, 0], 'slot', 'p'], ['setup', [-90, 210], 'bone', 'a'], ['setup', [-10, 210], 'bone', 'b']];
  for (const [mode, p, kind, id] of cases) {
    c.$(`V.mode = '${mode}'`);
    const s = screenOf(c, p);
    gesture(c, [s, s]);
    assert.deepEqual(plain(c.$('V.sel')), { kind, id }, `${mode} ${p}`);
  }
});

test('the deform brush keys offsets of the brushed vertices only, weighted by distance', () => {
  const mesh = { type: 'mesh', image: 'sq', cols: 1, rows: 1, uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], hull: 4,
    verts: [-50, 50, 50, 50, 50, -50, -50, -50], weights: null };
  const c = stage({ slots: [slot('m', 'root', { a: mesh })] }, { zoom: 1, tool: 'deform', mode: 'anim', time: 0.2, sel: { kind: 'slot', id: 'm' } });
  picture(c, 'sq', 100, 100);
  const at = screenOf(c, [50, 50]);
  gesture(c, [at, [at[0] + 10, at[1] - 20]]);
  const k = plain(c.$('S.anims[0].deform.m.a'));
  assert.equal(k.length, 1);
  assert.ok(near(k[0].t, 0.2));
  assert.deepEqual(k[0].o, [0, 0, 10, 20, 0, 0, 0, 0]);
});

test('a cancelled pointer ends the gesture like a release', () => {
  const c = rig();
  const on = screenOf(c, [50, 0]);
  c.$(`drag = pressAt(${on[0]}, ${on[1]}, {}); dragTo(${on[0] + 15}, ${on[1]}, {})`);
  assert.equal(c.$('drag.kind'), 'bmove');
  // the page binds pointercancel and lostpointercapture to the same end as pointerup
  c.$('dragEnd()');
  assert.equal(c.$('drag'), null);
  c.$(`dragTo(${on[0] + 60}, ${on[1]}, {})`);
  assert.ok(near(c.$("boneById('b').x"), 15), 'later moves change nothing');
});

test('path handles: the anchor carries its handles, the in-handle mirrors the out-handle; one undo step', () => {
  const path = { type: 'path', pts: [{ x: 0, y: 0, hx: 10, hy: 0 }, { x: 100, y: 0 }], closed: false };
  // the bone turned 90°: local x is world up
  const c = stage({ bones: [bone('root', null), bone('b', 'root', 50, 50, 90, 0)], slots: [slot('p', 'b', { a: path })] },
    { zoom: 1, showBones: false, sel: { kind: 'slot', id: 'p' } });
  const cases = [
    ['anchor', [50, 50], [40, 70], { x: 20, y: 10, hx: 10, hy: 0 }],
    ['out-handle', [40, 80], [40, 100], { x: 20, y: 10, hx: 30, hy: 0 }],
    // the in-handle sits at anchor − h = local (−10, 10); pulled to local (−10, 20)
    ['in-handle', [40, 40], [30, 40], { x: 20, y: 10, hx: 30, hy: -10 }],
  ];
  for (const [label, from, to, want] of cases) {
    gesture(c, [screenOf(c, from), screenOf(c, to)]);
    const got = plain(c.$('S.slots[0].atts.a.pts[0]'));
    assert.deepEqual(got, want, label);
  }
  assert.equal(c.$('undoS.length'), 3);
});

test('piece drags under a turned bone: moves follow the pointer, turns go about the centre, meshes move whole', () => {
  const mesh = { type: 'mesh', image: 'sq', cols: 1, rows: 1, uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], hull: 4,
    verts: [-50, 50, 50, 50, 50, -50, -50, -50], weights: null, region: { x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } };
  const make = (tool, att) => {
    const c = stage({ bones: [bone('root', null), bone('b', 'root', 100, 0, 30, 0)], slots: [slot('p', 'b', { a: att })] }, { zoom: 1, tool, showBones: false });
    picture(c, 'sq', 100, 100);
    return c;
  };
  const worldOfRegion = (c) => plain(c.$("regionWorld(S.slots[0], S.slots[0].atts.a, computePose(false, 0))"));
  let c = make('move', region('sq', 10, 0));
  const W0 = worldOfRegion(c);
  gesture(c, [screenOf(c, [W0[4], W0[5]]), screenOf(c, [W0[4] + 40, W0[5] - 25])]);
  const W1 = worldOfRegion(c);
  assert.ok(near(W1[4], W0[4] + 40, 2e-3) && near(W1[5], W0[5] - 25, 2e-3), 'moved by the pointer in world space');

  c = make('rotate', region('sq', 10, 0));
  const centre = worldOfRegion(c).slice(4);
  // press 30 to the right of the centre, release 30 above it: a quarter turn
  gesture(c, [screenOf(c, [centre[0] + 30, centre[1]]), screenOf(c, [centre[0], centre[1] + 30])]);
  const W2 = worldOfRegion(c);
  assert.ok(near(W2[4], centre[0], 2e-3) && near(W2[5], centre[1], 2e-3), 'turned about its centre');
  assert.ok(near(Math.atan2(W2[1], W2[0]) * 180 / Math.PI, 120, 2e-3));

  c = make('move', mesh);
  const v0 = plain(c.$("meshWorld(S.slots[0], S.slots[0].atts.a, computePose(false, 0))"));
  gesture(c, [screenOf(c, [v0[0] + 10, v0[1] - 10]), screenOf(c, [v0[0] + 30, v0[1] - 10])]);
  const v1 = plain(c.$("meshWorld(S.slots[0], S.slots[0].atts.a, computePose(false, 0))"));
  assert.ok(v1.every((v, i) => near(v, v0[i] + (i % 2 ? 0 : 20), 2e-3)), 'every vertex moved by 20');
  const g = plain(c.$('S.slots[0].atts.a.region'));
  const gw = plain(c.$('(() => { const g = S.slots[0].atts.a.region; return M.mul(computePose(false, 0).world.b, M.trs(g.x, g.y, g.rotation, g.scaleX, g.scaleY)); })()'));
  assert.ok(near(gw[4], 100 + 20, 2e-3) && near(gw[5], 0, 2e-3), `the stored placement moved too ${JSON.stringify(g)}`);
});
