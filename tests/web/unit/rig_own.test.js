// Drawing to rig: bones on the joints, the drawing-following flood, pixel
// ownership with the shoulder fade, and the three-quarter near arm.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts } = require('../lib/load.js');
const F = require('./rig_fixture.js');

const ctx = loadScripts(editorScripts('core'));

function run(fig, opt) {
  const R = ctx.rigState(fig.d, fig.W, fig.H, fig.pts, opt);
  F.ownPixels(ctx, R);
  return R;
}
const at = (R, x, y) => y * R.W + x;
const drawnPixels = (R) => [...Array(R.N).keys()].filter((p) => R.d[4 * p + 3] > 8);

test('front view: 15 bones on the joints, every drawn pixel owned, sleeves with the arms', () => {
  const fig = F.frontFigure();
  const R = run(fig, { fill: true });
  assert.equal(ctx.S.bones.length, 16);
  const pose = ctx.computePose(false, 0);
  for (const [i, p] of ctx.RIG_PLAN.entries()) {
    const b = ctx.S.bones.find((x) => x.name === p.n);
    const a = ctx.jointAt(fig.pts, p.a);
    const Wm = pose.world[b.id];
    assert.ok(Math.abs(Wm[4] - (a[0] - fig.W / 2)) < 0.01 && Math.abs(Wm[5] - (R.ground - a[1])) < 0.01, p.n);
    assert.equal(R.SG[i].id, b.id);
  }
  assert.equal(R.Hc, 174);
  assert.equal(R.ground, 201);
  const owners = drawnPixels(R).map((p) => R.owner[p]);
  assert.ok(owners.every((o) => o >= 1 && o <= 3), 'no drawn pixel without an owner');
  const cases = [
    ['left sleeve', 38, 84, 2], ['left hand', 26, 116, 2], ['right sleeve', 102, 84, 3],
    ['dress', 70, 90, 1], ['dress beside the sleeve', 56, 70, 1], ['head', 70, 30, 1], ['leg', 59, 160, 1],
  ];
  for (const [name, x, y, owner] of cases) assert.equal(R.owner[at(R, x, y)], owner, name);
});

test('front view: the arm layer fades in at the shoulder and the body keeps the sleeve to 25 %', () => {
  // a bar along the left shoulder-elbow segment, x = 20 + 100 t, every pixel labelled arm "g"
  const fig = F.frontFigure();
  const pic = F.picture(140, 20);
  F.paint(pic, F.rect(0, 8, 139, 12), F.SLEEVE);
  const pts = { ...fig.pts, shoulder_l: [20, 10], elbow_l: [120, 10] };
  const R = ctx.rigState(pic.d, pic.W, pic.H, pts, { fill: true });
  R.label = new Uint8Array(R.N).fill(2);
  ctx.rigOwnership(R);
  const cases = [[15, 0, 1], [22, 128, 1], [30, 255, 1], [44, 255, 1], [45, 255, 0], [100, 255, 0]];
  for (const [x, fade, both] of cases) {
    const t = (x - 20) / 100;
    assert.equal(R.fade[at(R, x, 10)], fade, `fade at t = ${t}`);
    assert.equal(R.both[at(R, x, 10)], both, `both at t = ${t}`);
  }
});

test('character height, outlines that hold and pieces no bone reaches', () => {
  const fig = F.frontFigure();
  const squat = { ...fig.pts, ankle_l: [58, 40], ankle_r: [82, 40] };
  assert.equal(ctx.rigState(fig.d, fig.W, fig.H, squat, { fill: true }).Hc, 50);

  // the sleeves painted in the dress's own colour: their outline alone parts them
  const same = F.frontFigure();
  const pic = F.picture(same.W, same.H);
  F.inked(pic, F.rect(52, 48, 88, 122), F.DRESS);
  for (const s of ['l', 'r']) {
    F.inked(pic, F.union(F.capsule(same.pts['shoulder_' + s], same.pts['elbow_' + s], 6),
      F.capsule(same.pts['elbow_' + s], same.pts['wrist_' + s], 5)), F.DRESS);
  }
  F.inked(pic, F.disc(70, 30, 17), F.SKIN);
  // two loose pieces, one by the right hand, one by the left knee
  F.inked(pic, F.disc(128, 132, 3), F.STEEL);
  F.inked(pic, F.disc(40, 152, 3), F.STEEL);
  const R = run({ ...pic, pts: same.pts }, { fill: true });
  assert.equal(R.owner[at(R, 56, 70)], 1, 'the dress by the sleeve stays with the body');
  assert.equal(R.owner[at(R, 40, 76)], 2, 'the sleeve goes with the arm');
  assert.equal(R.owner[at(R, 128, 132)], 3, 'nearest bone: the right hand');
  assert.equal(R.owner[at(R, 40, 152)], 1, 'nearest bone: the left thigh');
});

test('bones whose lines cross: the crossing pixel takes the earlier bone', () => {
  const pic = F.picture(200, 200, [150, 150, 150, 255]);
  const pts = {};
  for (const n of ctx.RIG_PTS) pts[n] = [180, 180];
  Object.assign(pts, { shoulder_l: [10, 50], elbow_l: [90, 50], hip_l: [50, 10], knee_l: [50, 90] });
  const R = ctx.rigState(pic.d, 200, 200, pts, { fill: true });
  ctx.rigBones(R);
  ctx.rigEdges(R);
  ctx.rigFlood(R);
  assert.equal(R.label[at(R, 50, 50)], 2, 'arm "g" comes before leg "g" in the plan');
  assert.equal(R.label[at(R, 50, 30)], 1);
  assert.equal(R.label[at(R, 70, 50)], 2);
});

test('three-quarter view, far arm on the body: the near arm only marks pixels inside its sleeve mask', () => {
  const fig = F.threeQuarterFigure();
  const R = run(fig, { back: 'd', props: [] });
  assert.equal(R.backL, 3);
  assert.equal(R.nearT, 'g');
  const drawn = drawnPixels(R);
  assert.ok(drawn.every((p) => R.owner[p] === 1 || R.owner[p] === 3), 'the near arm never owns a pixel');
  assert.ok(drawn.every((p) => !R.armLab[p] || R.capM[p]));
  assert.equal(R.armLab[at(R, 42, 75)], 1, 'the near sleeve');
  assert.equal(R.armLab[at(R, 70, 80)], 0, 'the dress');
  // no far arm drawn apart: capsules of 0.09 Hc, the hand one 70 % past the fingertips
  const r = 0.09 * R.Hc;
  const onCap = (x, y) => R.capM[at(R, Math.round(x), Math.round(y))];
  const [ex, ey] = fig.pts.elbow_l, [wx, wy] = fig.pts.wrist_l, [hx, hy] = fig.pts.hand_l;
  const mx = (ex + wx) / 2, my = (ey + wy) / 2, L = Math.hypot(wx - ex, wy - ey);
  const nx = -(wy - ey) / L, ny = (wx - ex) / L;
  assert.equal(onCap(mx + nx * (r - 1), my + ny * (r - 1)), 1);
  assert.equal(onCap(mx + nx * (r + 1.5), my + ny * (r + 1.5)), 0);
  assert.equal(onCap(hx + 0.6 * (hx - wx), hy + 0.6 * (hy - wy)), 1, 'past the fingertips');
});

const attached = () => F.attachedFigure(ctx);

test('three-quarter view, far arm apart: its bones get no body pixel, the sleeve follows its profile', () => {
  const fig = attached();
  // a loose blot on the far elbow, reached by no seed
  const [ex, ey] = fig.pts.elbow_r.map(Math.round);
  F.paint(fig, F.disc(ex + 2, ey, 2), F.STEEL);
  const R = run(fig, { back: 'd', arm: fig.arm, props: fig.props });
  const drawn = drawnPixels(R);
  assert.ok(drawn.every((p) => R.owner[p] === 1), 'every body pixel stays in the body layer');
  assert.equal(R.owner[at(R, ex + 2, ey)], 1);
  const prof = ctx.armProfile(R);
  assert.ok(prof && prof.every((seg) => seg.length === 8));
  assert.ok(prof[0][4] >= 6 && prof[0][4] <= 10, `upper arm half-thickness ${prof[0][4]}`);
  // the whole near sleeve and hand, nothing of the dress around them
  const sleeve = drawn.filter((p) => R.armLab[p]).length;
  assert.ok(sleeve > 500, `${sleeve} near-arm pixels`);
  assert.equal(R.armLab[at(R, 42 + fig.ox, 75 + fig.oy)], 1, 'the near sleeve');
  assert.equal(R.armLab[at(R, 70 + fig.ox, 80 + fig.oy)], 0, 'the dress');
});

test('near arm: thin far arm gives no profile, flat colours skip the refinement', () => {
  const fig = attached();
  const thin = F.picture(fig.W, fig.H);
  F.paint(thin, F.capsule(fig.pts.shoulder_r, fig.pts.hand_r, 1), F.SLEEVE);
  const R = ctx.rigState(fig.d, fig.W, fig.H, fig.pts, { back: 'd', arm: thin.d });
  ctx.rigBones(R);
  assert.equal(ctx.armProfile(R), null);

  const flat = F.attachedFigure(ctx, { flat: true });
  const R2 = ctx.rigState(flat.d, flat.W, flat.H, flat.pts, { back: 'd', arm: flat.arm });
  ctx.rigBones(R2);
  ctx.rigSleeveMask(R2);
  ctx.rigEdges(R2);
  ctx.rigFlood(R2);
  ctx.rigOwnership(R2);
  const before = Uint8Array.from(R2.armLab);
  ctx.rigRefineArm(R2); // a flat drawing: the far arm holds 20 colour bins or fewer
  assert.ok(before.every((v, i) => v === R2.armLab[i]));
});

test('loose pieces touching the near arm join it up to a quarter of its size', () => {
  const W = 60, H = 20;
  const R = ctx.rigState(new Uint8ClampedArray(4 * W * H), W, H, F.frontFigure().pts, { back: 'd' });
  const draw = (x0, x1, arm) => {
    for (let y = 5; y < 10; y++) for (let x = x0; x <= x1; x++) { R.d[4 * at(R, x, y) + 3] = 255; R.armLab[at(R, x, y)] = arm; }
  };
  draw(0, 19, 0);  // the body, 100 px, apart
  draw(30, 39, 1); // the arm, 50 px
  draw(40, 41, 0); // 10 px touching the arm: joins
  draw(25, 29, 0); // 25 px touching the arm, over a quarter (12.5): stays
  ctx.rigLoosePieces(R);
  assert.equal(R.armLab[at(R, 41, 7)], 1);
  assert.equal(R.armLab[at(R, 27, 7)], 0);
  assert.equal(R.armLab[at(R, 10, 7)], 0);
});

// A picture from rows of characters: ' ' nothing drawn, '.' body, '#' outline,
// 'A' outline of the near arm, 'a' near arm, 'L' near arm on its bone line.
function mapped(rows) {
  const H = rows.length, W = rows[0].length, N = W * H;
  const R = { W, H, N, d: new Uint8ClampedArray(4 * N), armLab: new Uint8Array(N), edgeG: new Uint8Array(N) };
  const lines = [];
  rows.forEach((row, y) => [...row].forEach((c, x) => {
    const p = y * W + x;
    if (c === ' ') return;
    R.d[4 * p + 3] = 255;
    if (c === '#' || c === 'A') R.edgeG[p] = 1;
    if (c === 'a' || c === 'A' || c === 'L') R.armLab[p] = 1;
    if (c === 'L') lines.push(p);
  }));
  return { R, lines };
}

test('near arm, closed colour areas: kept when crossed by a bone line or mostly arm with no body behind', () => {
  const box = (inner, right = '') => ['A'.repeat(inner.length + 2) + ' '.repeat(right.length), 'A' + inner + 'A' + right, 'A'.repeat(inner.length + 2) + ' '.repeat(right.length)];
  const cases = [
    ['a star on the sleeve, nothing of the body near', box('aaaaa'), 1],
    ['a body pixel 10 rings away', box('aaaaa', ' '.repeat(8) + '.'), 0],
    ['a body pixel 11 rings away', box('aaaaa', ' '.repeat(9) + '.'), 1],
    ['90 % of the area is arm', box('aaaaaaaaa.'), 1],
    ['80 % of the area is arm', box('aaaaaaaa..'), 0],
    ['crossed by a bone line, half of it arm', box('aaLaa......'), 1],
  ];
  for (const [name, rows, kept] of cases) {
    const { R, lines } = mapped(rows);
    ctx.closedAreas(R, lines);
    assert.equal(R.armLab[R.W + 1], kept, name);
    assert.equal(R.armLab[0], 1, `${name}: the arm's outline is left to the outline step`);
  }
});

test('near arm, colours: the far arm models the sleeve and the hand', () => {
  // the far arm drawn apart: sleeve colours on row 2, the first of them again past its
  // wrist on row 5 (its hand); the near wrist-hand segment runs down from (0, 15) to (0, 19)
  const W = 60, H = 20;
  const pts = { ...F.frontFigure().pts, wrist_r: [40, 5], hand_r: [50, 5], wrist_l: [0, 15], hand_l: [0, 19] };
  const bin4 = (i) => [(i % 8) * 32, Math.floor(i / 8) * 32, 0, 255]; // bins 4 steps apart
  const near = [ // x, y, colour, alpha, outline
    [0, 8, [0, 0, 0], 255, 0], [1, 8, [8, 0, 0], 255, 0], [2, 8, [16, 0, 0], 255, 0],
    [3, 8, [16, 0, 0], 255, 1], [4, 8, [16, 0, 0], 150, 0],
    [10, 16, [128, 64, 0], 255, 0], [10, 17, [128, 64, 0], 255, 0], [11, 17, [0, 0, 0], 255, 0],
  ];
  const cases = [ // sleeve bins, hand bins, the near pixels that leave the arm
    [20, 0, []], [21, 0, ['2,8']], [21, 10, ['2,8']], [21, 11, ['2,8', '10,17']],
  ];
  for (const [sleeve, hand, leave] of cases) {
    const arm = new Uint8ClampedArray(4 * W * H);
    for (let i = 0; i < sleeve; i++) arm.set(bin4(i), 4 * (2 * W + i));
    for (let j = 0; j < hand; j++) arm.set(bin4(j), 4 * (5 * W + 45 + j));
    const R = ctx.rigState(new Uint8ClampedArray(4 * W * H), W, H, pts, { back: 'd', arm });
    for (const [x, y, c, a, edge] of near) {
      R.d.set([...c, a], 4 * (y * W + x));
      R.armLab[y * W + x] = 1;
      R.edgeG[y * W + x] = edge;
    }
    ctx.colourTests(R);
    const left = near.filter(([x, y]) => !R.armLab[y * W + x]).map(([x, y]) => `${x},${y}`);
    assert.deepEqual(left, leave, `${sleeve} sleeve bins, ${hand} hand bins`);
  }
});

test('near arm, outlines and slivers: what lies too far from the arm\'s own body leaves it', () => {
  // an outline 1 to 4 px from the arm's colours: it keeps the first 2
  const o = mapped([' aAAAA ']);
  ctx.armOutlines(o.R);
  assert.deepEqual([...o.R.armLab], [0, 1, 1, 1, 0, 0, 0]);

  // a 9 x 9 arm with a strip 2 px high: three erosions leave its core to x 7, and
  // of the strip only what regrows within 4 px of it stays
  const rows = [];
  for (let y = 0; y < 11; y++) {
    let row = '';
    for (let x = 0; x < 20; x++) row += (x >= 1 && x <= 9 && y >= 1 && y <= 9) || (x >= 10 && x <= 17 && (y === 5 || y === 6)) ? 'a' : ' ';
    rows.push(row);
  }
  const s = mapped(rows);
  ctx.dropSlivers(s.R);
  const lab = (x, y) => s.R.armLab[y * s.R.W + x];
  assert.deepEqual([lab(5, 5), lab(2, 5), lab(11, 5), lab(12, 5), lab(17, 6)], [1, 1, 1, 0, 0]);
});
