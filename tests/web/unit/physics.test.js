'use strict';
// The physics constraint's clock, steps, limit, reset and mix, seen through poses.
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, bone, plain, near, nearAll, RES } = require('./pose_fixture.js');

const CON = { id: 'c1', type: 'physics', name: 'ph', bone: 'b1', x: 0, y: 0, rotate: 1, scaleX: 0, shearX: 0, inertia: 0.5,
  strength: 100, damping: 0.85, mass: 1, wind: 0, gravity: 0, mix: 1, limit: 5000 };

function physPage(con = {}) {
  return page({ bones: [bone('root', null), bone('b1', 'root', 0, 0, 0, 100), bone('b2', 'b1', 100, 0, 0, 50)], cons: [{ ...CON, ...con }] });
}

// One frame of dt seconds with the root at (x, y); the state after it.
function frame(c, dt, x = 0, y = 0) {
  c.$(`S.bones[0].x = ${x}; S.bones[0].y = ${y}; P = computePose(false, 0, { phys: ${dt} })`);
  return plain(c.$('PHYS.cons.c1'));
}

test('each frame takes the whole steps its time holds and keeps the rest, without a cap', () => {
  // Gravity alone on a free origin: each step adds the same fall speed, so the speed counts the steps.
  const c = physPage({ rotate: 0, y: 1, gravity: 1, strength: 0, damping: 1 });
  const perStep = 100 / 60;
  const rows = [[0, 0], [0.01, 0], [0.045, 3], [0.01, 0], [0.01, 1], [0.51, 31]];
  let steps = 0;
  for (const [dt, n] of rows) {
    const st = frame(c, dt);
    steps += n;
    assert.ok(near(-st.vy / perStep, steps, 1e-9), `after a frame of ${dt} s: ${-st.vy / perStep} steps, ${steps} expected`);
    assert.ok(st.remaining >= 0 && st.remaining < 1 / 60, 'the rest is less than a step');
    assert.equal(st.reading, c.$('PHYS.clock'), 'the clock is read every frame');
  }
  assert.ok(near(c.$('PHYS.clock'), 0.585, 1e-12));
});

test('the limit bounds what one frame hands to the offset, not the offset', () => {
  const rows = [[5000, [-60, -120]], [600, [-10, -20]]];
  for (const [limit, want] of rows) {
    const c = physPage({ rotate: 0, x: 1, inertia: 1, strength: 0, damping: 1, limit });
    frame(c, 0);
    const got = [frame(c, 1 / 60, 60).ox, frame(c, 1 / 60, 120).ox];
    assert.ok(near(got[0], want[0], 1e-9) && near(got[1], want[1], 1e-9), `limit ${limit}: ${got}`);
    assert.ok(near(c.$('P.world.b1[4]'), 120 + want[1], 1e-9), 'the origin lags by the offset');
  }
});

test('a reset starts from rest: the first frame only records where the bone is', () => {
  const c = physPage({ x: 1, y: 1, gravity: 3, wind: 2 });
  for (let i = 0; i < 20; i++) frame(c, 1 / 60, 10 * i);
  assert.notDeepEqual(plain(c.$('P.world.b1')), [1, 0, 0, 1, 190, 0]);
  c.$('physReset()');
  assert.equal(c.$('PHYS.clock'), 0);
  assert.deepEqual(plain(c.$('Object.keys(PHYS.cons)')), []);
  frame(c, 1 / 60, 500);
  assert.ok(nearAll(plain(c.$('P.world.b1')), [1, 0, 0, 1, 500, 0]), 'no jump from the old state');
  assert.ok(nearAll(plain(c.$('P.world.b2')).slice(4), [600, 0]));
});

test('mix 0 leaves the pose and the state alone; no option, no physics', () => {
  const c = physPage({ mix: 0, x: 1, gravity: 5 });
  const still = plain(c.$('computePose(false, 0).world'));
  frame(c, 0);
  const st = frame(c, 0.5, 30);
  assert.deepEqual([st.fresh, st.remaining, st.reading], [true, 0, 0], 'the clock is not even read');
  assert.deepEqual(plain(c.$('computePose(false, 0).world')), plain(c.$('P.world')));
  c.$('S.bones[0].x = 0');
  assert.deepEqual(plain(c.$('computePose(false, 0).world')), still);
  assert.equal(c.$('PHYS.clock'), 0.5, 'only the option moves the clock');
});

test('a tail swings after its parent moves, dies out, and its children and local values follow', () => {
  const c = physPage();
  frame(c, 0);
  for (let i = 1; i <= 10; i++) frame(c, 1 / 60, 0, 8 * i);
  const turn = () => c.$('worldRot(P.world.b1)');
  assert.ok(Math.abs(turn()) > 5, `the tail lags behind: ${turn()}°`);
  assert.ok(c.$(`(() => { const W = P.world.b1, K = P.world.b2; return Math.hypot(W[0] * 100 + W[4] - K[4], W[1] * 100 + W[5] - K[5]); })()`) < 1e-9,
    'the child sits at the tip');
  const back = plain(c.$('M.mul(P.world.root, M.trs(P.local.b1.x, P.local.b1.y, P.local.b1.rotation, P.local.b1.scaleX, P.local.b1.scaleY))'));
  plain(c.$('P.world.b1')).forEach((v, k) => assert.ok(near(v, back[k], RES), 'local values rebuild the world'));
  for (let i = 0; i < 300; i++) frame(c, 1 / 60, 0, 80);
  assert.ok(Math.abs(turn()) < 0.01, `at rest after 5 s: ${turn()}°`);
});

test('redraws between frames show the state without changing it', () => {
  const c = physPage({ x: 1, gravity: 2 });
  frame(c, 0);
  frame(c, 1 / 60, 40);
  const st = frame(c, 1 / 60, 50), W = plain(c.$('P.world.b1'));
  c.$('Q = computePose(false, 0, { physHold: true }); Q = computePose(false, 0, { physHold: true })');
  assert.deepEqual(plain(c.$('PHYS.cons.c1')), st);
  assert.deepEqual(plain(c.$('Q.world.b1')), W);
});

test('the x scale and shear shares stretch and slant the x axis', () => {
  const c = physPage({ rotate: 0.5, scaleX: 1, shearX: 0.5, inertia: 1 });
  frame(c, 0);
  for (let i = 1; i <= 6; i++) frame(c, 1 / 60, 0, -10 * i);
  const W = plain(c.$('P.world.b1'));
  const ax = Math.atan2(W[1], W[0]), ay = Math.atan2(W[3], W[2]);
  assert.ok(Math.abs(Math.hypot(W[0], W[1]) - 1) > 1e-3, 'x scale changed');
  assert.ok(Math.abs(Math.hypot(W[2], W[3]) - 1) < 1e-12, 'y axis keeps its length');
  assert.ok(Math.abs(ay - ax - Math.PI / 2) > 1e-3, 'the axes are no longer square');
});

test('a spring the steps cannot follow stays finite', () => {
  const c = physPage({ strength: 1e6, inertia: 1, x: 1, y: 1 });
  c.$(`bad = 0; for (let i = 0; i < 3600; i++) {
         S.bones[0].x = (i % 7) * 40; const P = computePose(false, 0, { phys: 1 / 60 });
         if (!P.world.b2.every(Number.isFinite)) bad++;
       }`);
  assert.equal(c.$('bad'), 0);
  assert.ok(c.$('Object.values(PHYS.cons.c1).every((v) => typeof v !== "number" || Number.isFinite(v))'));
  for (const dt of ['NaN', 'Infinity', '-1']) {
    const d = physPage({ strength: 1e6, gravity: 1e300, wind: -1e300, x: 1 });
    d.$(`P = computePose(false, 0, { phys: ${dt} }); P = computePose(false, 0, { phys: ${dt} })`);
    assert.ok(d.$('P.world.b1.every(Number.isFinite)'), `dt ${dt}`);
    assert.equal(d.$('PHYS.clock'), 0, 'a frame time that is no time moves nothing');
  }
});

// A game reads a lost bone's place into the spring, which is then not a number for
// good; a spring that overflows from a bone in place gives up its state instead.
test('a bone that comes in lost for one frame keeps its spring lost until the physics starts again', () => {
  const c = physPage({ x: 1 });
  frame(c, 0);
  frame(c, 1 / 60, 10);
  frame(c, 1 / 60, 'NaN');
  for (let i = 0; i < 5; i++) frame(c, 1 / 60, 20 + i);
  assert.ok(!c.$('P.world.b1.every(Number.isFinite)'), 'the bone stays lost');
  c.$('physReset()');
  frame(c, 0, 30);
  frame(c, 1 / 60, 31);
  assert.ok(c.$('P.world.b1.every(Number.isFinite) && P.world.b2.every(Number.isFinite)'), 'a new start finds it again');
});
