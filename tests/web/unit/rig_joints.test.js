// Preparing a drawing for the rig: white background, the far arm drawn apart,
// the memory key, the joint checks and the attaching of a separate arm.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const F = require('./rig_fixture.js');

const ctx = loadScripts(editorScripts('core'));

test('white background: only the white reaching the border clears, with a soft rim', () => {
  const WHITE = [255, 255, 255, 255];
  const cases = [
    // a ring drawn on white: the closed white inside stays opaque
    { name: 'closed white area', at: [10, 10], alpha: 255 },
    { name: 'border white', at: [1, 1], alpha: 0 },
    { name: 'the ring itself', at: [10, 4], alpha: 255 },
  ];
  const pic = F.picture(21, 21, WHITE);
  F.paint(pic, (x, y) => { const r = Math.hypot(x - 10, y - 10); return r >= 4 && r <= 6.5; }, F.INK);
  ctx.genAlphaFromWhite(pic.d, 21, 21);
  for (const c of cases) assert.equal(F.px(pic, ...c.at)[3], c.alpha, c.name);

  // a near-white but coloured pixel is no background: it keeps a soft rim alpha
  // (255 x (255 - 220) / 75), as a light grey one does (255 x (255 - 200) / 75)
  const p2 = F.picture(5, 5, WHITE);
  p2.d.set([255, 255, 220, 255], 4 * 12);
  p2.d.set([200, 200, 200, 255], 4 * 7);
  ctx.genAlphaFromWhite(p2.d, 5, 5);
  assert.deepEqual(F.px(p2, 2, 2), [255, 255, 220, 119]);
  assert.deepEqual(F.px(p2, 2, 1), [200, 200, 200, 187]);
  assert.equal(F.px(p2, 0, 0)[3], 0);
});

test('white background: a picture already transparent over 5 % is left alone', () => {
  for (const [clear, changed] of [[3, false], [2, true]]) {
    // 40 pixels, `clear` of them with alpha under 200: 3 is over 5 %, 2 is not
    const pic = F.picture(8, 5, [255, 255, 255, 255]);
    for (let i = 0; i < clear; i++) pic.d[4 * (39 - i) + 3] = 100;
    ctx.genAlphaFromWhite(pic.d, 8, 5);
    assert.equal(F.px(pic, 0, 0)[3] === 0, changed, `${clear} clear pixels`);
  }
});

// A body of 100 x 100 (10 000 px) and a second piece of the given size.
function twoPieces(w, h, x0 = 110) {
  const pic = F.picture(240, 120);
  F.paint(pic, F.rect(0, 0, 99, 99), F.SKIN);
  F.paint(pic, F.rect(x0, 0, x0 + w - 1, h - 1), F.SLEEVE);
  return pic;
}

test('far arm drawn apart: the size thresholds and the loose pieces', () => {
  const cases = [
    { name: '1.9 % of the body', w: 10, h: 19, arm: false },
    { name: '2 % and tall enough', w: 10, h: 20, arm: true },
    { name: 'longer side under 15 %', w: 14, h: 14, arm: false }, // 1.96 %, 14 < 15
    { name: 'big enough both ways', w: 15, h: 15, arm: true },
  ];
  for (const c of cases) {
    const pic = twoPieces(c.w, c.h);
    assert.equal(!!ctx.findArmMask(pic.d, pic.W, pic.H), c.arm, c.name);
  }
  assert.equal(ctx.findArmMask(F.picture(10, 10).d, 10, 10), null, 'nothing drawn');

  // the body ends at x 99, the arm begins at x 140: a piece at x 118-121 is 19 from
  // both (stays with the body), one at x 119-122 is nearer the arm (joins it)
  for (const [x, withArm] of [[118, false], [119, true]]) {
    const pic = twoPieces(20, 40, 140);
    F.paint(pic, F.rect(x, 20, x + 3, 23), F.INK);
    const { mask } = ctx.findArmMask(pic.d, pic.W, pic.H);
    assert.equal(mask[21 * pic.W + x + 1], withArm ? 1 : 0, `piece at ${x}`);
    assert.equal(mask[10 * pic.W + 150], 1);
    assert.equal(mask[10 * pic.W + 10], 0);
  }
});

test('memory key: size, both hashes over every third byte, pose and count', () => {
  const d = new Uint8ClampedArray(4 * 3 * 2);
  for (let i = 0; i < d.length; i++) d[i] = (i * 37 + 11) & 255;
  // reference: the two multiplicative hashes in exact integer arithmetic
  let h1 = 2166136261n, h2 = 19088743n;
  for (let i = 0; i < d.length; i += 3) {
    h1 = ((h1 ^ BigInt(d[i])) * 16777619n) % 2n ** 32n;
    h2 = ((h2 ^ BigInt(d[i])) * 2246822519n) % 2n ** 32n;
  }
  const key = ctx.drawKey(d, 3, 2, 'tq_d', '2');
  assert.equal(key, `m3x2_${h1.toString(16)}${h2.toString(16)}_tq_d_2`);
  assert.equal(ctx.drawKey(new Uint8ClampedArray(0), 0, 0, 'face', '0'), 'm0x0_811c9dc51234567_face_0');
  assert.notEqual(ctx.drawKey(d, 3, 2, 'tq_g', '2'), key);
  assert.notEqual(ctx.drawKey(d, 3, 2, 'tq_d', '3'), key);
  assert.match(ctx.drawKey(d, 3, 2, 'x/../"y', '2'), /^[A-Za-z0-9_]+$/);
});

test('joint maps, far-arm side and objects read from an answer', () => {
  const pts = F.frontFigure().pts;
  assert.equal(ctx.rigPtsOk(pts), true);
  assert.equal(ctx.rigPtsOk({ ...pts, extra: 'tolerated' }), true);
  for (const bad of [null, {}, { ...pts, neck: [1] }, { ...pts, neck: [1, 2, 3] }, { ...pts, neck: [1, NaN] }, { ...pts, neck: ['1', 2] }]) {
    assert.equal(ctx.rigPtsOk(bad), false);
  }
  const sides = [['l', 'tq_d', 'g'], ['r', 'tq_g', 'd'], [undefined, 'tq_d', 'd'], ['x', 'tq_g', 'g'], [undefined, 'tq_g', 'g']];
  for (const [arm, pose, side] of sides) assert.equal(ctx.backSide(arm, pose), side, `${arm} ${pose}`);

  const props = ctx.propsOf({ props: [
    { name: 'sabre', poly: [[1, 2], [3, 4], [5, 6, 'z']] },
    { poly: [[1, 2], [3, 4], [5, 6]] },           // no name: still an object
    { name: 'two points', poly: [[1, 2], [3, 4]] },
    { name: 'bad point', poly: [[1, 2], [3, 'x'], [5, 6]] },
    { name: 'far away', poly: [[-1e9, 0], [1e9, 5], [3, 1e12]] },
  ] }, 100, 100);
  assert.deepEqual(plain(props.map((p) => p.name)), ['sabre', '', 'far away']);
  assert.deepEqual(plain(props[2].poly), [[-4, 0], [103, 5], [3, 103]], 'clamped into the drawing and a margin');
  const many = { props: Array.from({ length: 1000 }, () => ({ poly: Array.from({ length: 1000 }, () => [1, 1]) })) };
  const capped = ctx.propsOf(many, 100, 100);
  assert.ok(capped.length <= 16 && capped[0].poly.length <= 40, 'a hostile answer is bounded');
});

test('separate far arm: moved onto its shoulder, joints and objects with it', () => {
  const q = F.threeQuarterFigure();
  const { mask } = ctx.findArmMask(q.d, q.W, q.H);
  const j = ctx.attachArm(q.d, q.W, q.H, mask, q.armApart, q.pts, 'd', q.props);
  // the drawn extent and a 4 px margin; every body pixel kept, once
  const count = (d) => { let n = 0; for (let i = 3; i < d.length; i += 4) if (d[i] > 16) n++; return n; };
  let drawn = 0;
  for (let p = 0; p < q.W * q.H; p++) if (q.d[4 * p + 3] > 16) drawn++;
  assert.equal(count(j.body) + count(j.arm), drawn);
  const ox = j.pts.neck[0] - q.pts.neck[0], oy = j.pts.neck[1] - q.pts.neck[1];
  assert.deepEqual(plain(j.props[0].poly[0]), [q.props[0].poly[0][0] + ox, q.props[0].poly[0][1] + oy]);
  // the far shoulder is now where the body's attach point was
  assert.deepEqual(plain(j.pts.shoulder_r), [q.pts.shoulder_r[0] + ox, q.pts.shoulder_r[1] + oy]);
  const dx = q.pts.shoulder_r[0] - q.armApart.arm_shoulder[0], dy = q.pts.shoulder_r[1] - q.armApart.arm_shoulder[1];
  assert.deepEqual(plain(j.pts.hand_r), [q.armApart.arm_hand[0] + dx + ox, q.armApart.arm_hand[1] + dy + oy]);
  const [ax, ay] = j.pts.elbow_r.map(Math.round);
  assert.ok(j.arm[4 * (ay * j.W + ax) + 3] > 0, 'the arm picture holds the arm at its new elbow');

  const missing = { ...q.armApart };
  delete missing.arm_wrist;
  assert.equal(ctx.attachArm(q.d, q.W, q.H, mask, missing, q.pts, 'd', []), null, 'not attached without its four points');
  // a body shoulder clamped to the edge and an arm point far the other way: the
  // canvas would pass three times the drawing, so the arm is not attached
  const far = { ...q.armApart, arm_shoulder: [1e7, 1e7] };
  const pts = ctx.clampPts({ ...q.pts, shoulder_r: [-1e7, -1e7] }, q.W, q.H);
  const wide = ctx.attachArm(q.d, q.W, q.H, mask, far, pts, 'd', []);
  assert.ok(wide === null || (wide.W <= 3 * q.W && wide.H <= 3 * q.H));
  // on a drawing 12 px wide, body and arm at its two edges, the same answer would
  // need a canvas of 39 px: the arm is not attached
  const tiny = F.picture(12, 12);
  F.paint(tiny, F.rect(0, 0, 1, 11), F.SKIN);
  F.paint(tiny, F.rect(10, 0, 11, 11), F.SLEEVE);
  const armOnly = Uint8Array.from({ length: 144 }, (_, p) => (p % 12 >= 10 ? 1 : 0));
  const tp = ctx.clampPts({ ...q.pts, shoulder_r: [1e7, 5] }, 12, 12);
  assert.equal(ctx.attachArm(tiny.d, 12, 12, armOnly, { ...q.armApart, arm_shoulder: [-1e7, 5] }, tp, 'd', []), null);
});
