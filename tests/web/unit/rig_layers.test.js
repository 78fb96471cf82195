// Drawing to rig: the layers of each view, the masks the image model repaints,
// and each layer's grid mesh and weights.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const F = require('./rig_fixture.js');

const ctx = loadScripts(editorScripts('core'));
const at = (R, x, y) => y * R.W + x;

const attached = () => F.attachedFigure(ctx);

// The run without the image model: every edit failed or was not needed.
function layered(fig, opt) {
  const R = ctx.rigState(fig.d, fig.W, fig.H, fig.pts, opt);
  F.ownPixels(ctx, R);
  const obj = R.backL && R.props.length ? Object.assign(ctx.objectMasks(R), { src: R.d, done: null }) : null;
  const layers = ctx.rigLayerRecords(R, { body: { src: R.d, filled: null }, far: null, obj });
  return { R, layers };
}

function holders(R, layers) {
  const n = new Uint8Array(R.N);
  for (const l of layers) for (let p = 0; p < R.N; p++) if (l.keep(p)) n[p]++;
  return n;
}

test('front view: body and two arms; every drawn pixel in one layer, the shoulder band in two', () => {
  const { R, layers } = layered(F.frontFigure(), { fill: true });
  assert.deepEqual(plain(layers.map((l) => l.n)), ['corps', 'bras_g', 'bras_d']);
  const n = holders(R, layers);
  for (let p = 0; p < R.N; p++) {
    if (R.d[4 * p + 3] <= 8) assert.equal(n[p], 0);
    else assert.equal(n[p], R.both[p] ? 2 : 1, `pixel ${p % R.W},${Math.floor(p / R.W)}`);
  }
  assert.ok(layers[1].fade && !layers[0].fade);
});

test('three-quarter views: far arm, body, near arm and the object in front', () => {
  const fig = attached();
  const { R, layers } = layered(fig, { back: 'd', arm: fig.arm, props: fig.props });
  assert.deepEqual(plain(layers.map((l) => l.n)), ['bras_fond', 'corps', 'bras_devant', 'objet_devant']);
  const n = holders(R, layers.slice(1));
  for (let p = 0; p < R.N; p++) if (R.d[4 * p + 3] > 8) assert.equal(n[p], 1, `body pixel ${p % R.W},${Math.floor(p / R.W)}`);
  const sabre = layers[3];
  assert.equal(sabre.keep(at(R, 70 + fig.ox, 100 + fig.oy)), true, 'the sabre beside the hand is in front');
  assert.equal(sabre.keep(at(R, 70 + fig.ox, 80 + fig.oy)), false);

  // far arm on the body, not completed: its layer reaches 0.075 Hc under the body at the shoulder
  const q = F.threeQuarterFigure();
  const on = layered({ ...q, pts: { ...q.pts, shoulder_r: [76, 58], elbow_r: [84, 84], wrist_r: [88, 104], hand_r: [90, 112] } }, { back: 'd', props: [] });
  assert.deepEqual(plain(on.layers.map((l) => l.n)), ['bras_fond', 'corps', 'bras_devant']);
  const far = on.layers[0], [sx, sy] = [76, 58], reach = 0.075 * on.R.Hc;
  assert.equal(far.keep(at(on.R, sx + 3, sy + 2)), true);
  assert.equal(far.keep(at(on.R, Math.round(sx - reach - 2), sy)), false);
});

test('masks for the image model: the 4:5 frame, the grown hidden mask, the far shoulder', () => {
  const frames = [[400, 1000, { PW: 800, PH: 1000, ox: 200, oy: 0 }], [1000, 1000, { PW: 1000, PH: 1250, ox: 0, oy: 125 }], [81, 100, { PW: 81, PH: 101, ox: 0, oy: 0 }]];
  for (const [W, H, f] of frames) assert.deepEqual(plain(ctx.editFrame(W, H)), f, `${W} x ${H}`);

  const { R } = layered(F.frontFigure(), { fill: true });
  const mask = ctx.hiddenMask(R);
  const grow = Math.max(4, Math.round(0.012 * R.Hc));
  assert.equal(mask[at(R, 36, 84)], 1, 'the elbow');
  assert.equal(mask[at(R, 70, 90)], 0, 'the middle of the dress');
  // the mask grows 4 rings past the arm: a pixel 4 right of the right sleeve's outline
  let edge = 104;
  while (R.owner[at(R, edge + 1, 84)] === 3) edge++;
  assert.equal(mask[at(R, edge + grow, 84)], 1);
  assert.equal(mask[at(R, edge + grow + 1, 84)], 0);
  assert.match(ctx.hiddenPrompt(R), /^Edit ONLY the white masked area\. It covers the character's arms\. .* Keep everything outside the mask exactly identical\.$/);

  // an answer that repaints the covered sabre with nearly its colour: those pixels leave the arm
  const fig = attached();
  const t = layered(fig, { back: 'd', arm: fig.arm, props: fig.props }).R;
  const o = ctx.objectMasks(t);
  assert.ok(o.nh > 30, `${o.nh} covered pixels`);
  const answer = Uint8ClampedArray.from(t.d);
  const covered = [...Array(t.N).keys()].filter((p) => o.covered[p]);
  for (const p of covered) answer.set(F.STEEL, 4 * p);
  const lab = covered.filter((p) => t.armLab[p]);
  const done = ctx.objectDone(t, o, answer);
  assert.ok(covered.every((p) => done[p] === 1));
  const steelLike = lab.filter((p) => Math.abs(t.d[4 * p] - 170) + Math.abs(t.d[4 * p + 1] - 175) + Math.abs(t.d[4 * p + 2] - 185) < 90);
  assert.ok(steelLike.every((p) => t.armLab[p] === 0));
  assert.ok(lab.some((p) => t.armLab[p] === 1), 'the skin of the hand stays with the arm');
});

test('grid: cell size from the character height, at least 2 columns, outline first', () => {
  const { R } = layered(F.frontFigure(), { fill: true });
  const img = (w, h) => ({ w, h, cx: 0, cy: 0, px: new Uint8ClampedArray(4 * w * h).fill(255) });
  const cases = [[600, 120, 60, 10, 5], [1200, 120, 60, 6, 3], [174, 10, 28, 2, 2], [600, 126, 30, 11, 3]];
  for (const [Hc, w, h, cols, rows] of cases) {
    const g = ctx.layerGrid({ ...R, Hc }, img(w, h));
    assert.deepEqual([g.cols, g.rows], [cols, rows], `Hc ${Hc}, ${w} x ${h}`);
    assert.equal(g.hull, 2 * (cols + rows));
    assert.equal(g.uvs.length, 2 * (cols + 1) * (rows + 1));
    assert.equal(g.tris.length, 6 * cols * rows, 'every cell drawn');
  }
  const g = ctx.layerGrid({ ...R, Hc: 600 }, img(24, 24));
  assert.deepEqual(plain(g.uvs.slice(0, 10)), [0, 0, 0.5, 0, 1, 0, 1, 0.5, 1, 1]);
  assert.deepEqual(plain(g.uvs.slice(16)), [0.5, 0.5], 'then the inner point');
  const empty = img(24, 24);
  empty.px.fill(0);
  empty.px[4 * (14 * 24 + 2) + 3] = 255; // one pixel on the sampled grid of cell (0, 1)
  assert.deepEqual(plain(ctx.layerGrid({ ...R, Hc: 600 }, empty).tris), [7, 8, 5, 7, 5, 6]);
});

function meshes(fig, opt) {
  const { R, layers } = layered(fig, opt);
  return { R, out: layers.map((l) => ({ l, img: ctx.layerImage(R, l) })).filter((x) => x.img).map((x) => ({ ...x, mesh: ctx.layerMesh(R, x.l, x.img, 'perso_' + x.l.n) })) };
}

const boneName = (id) => ctx.S.bones.find((b) => b.id === id).name;

test('weights: at most four per vertex, summing to 1, legs and arms kept apart', () => {
  for (const [name, fig, opt] of [['front', F.frontFigure(), { fill: true }], ['three-quarter', attached(), null]]) {
    const { R, out } = meshes(fig, opt || { back: 'd', arm: fig.arm, props: fig.props });
    for (const { l, img, mesh } of out) {
      assert.equal(mesh.weights.length, mesh.uvs.length / 2);
      assert.equal(mesh.verts, null);
      for (const infl of mesh.weights) {
        assert.ok(infl.length >= 1 && infl.length <= 4);
        const sum = infl.reduce((s, i) => s + i.w, 0);
        assert.ok(Math.abs(sum - 1) <= 0.003, `${name} ${l.n}: sum ${sum}`);
      }
      if (l.n !== 'corps') continue;
      // a vertex on a lower leg never carries the other leg; the body no arm but at the near shoulder
      mesh.weights.forEach((infl, v) => {
        const X = img.cx + (mesh.uvs[2 * v] - 0.5) * img.w, Y = img.cy + (0.5 - mesh.uvs[2 * v + 1]) * img.h;
        const part = ctx.RIG_PLAN[l.part(X, Y)].n;
        const names = infl.map((i) => boneName(i.b));
        if (/^(tibia|pied)_g/.test(part)) assert.ok(names.every((n) => !/_d$/.test(n)), `${name}: ${part} ${names}`);
        if (/^(tibia|pied)_d/.test(part)) assert.ok(names.every((n) => !/_g$/.test(n)), `${name}: ${part} ${names}`);
        assert.ok(names.every((n) => !/^(bras|avantbras|main)_/.test(n)) || R.backL, `${name} body: ${names}`);
      });
    }
  }
});

test('near shoulder: the body and the near arm carry the same blend at the pivot', () => {
  const fig = attached();
  const { R, layers } = layered(fig, { back: 'd', arm: fig.arm, props: fig.props });
  const g = R.SG[ctx.planIndex('bras_g')];
  const one = { world: [[g.ax, g.ay]], order: [[0, 0]], idx: [[0]], cols: 0, rows: 0 };
  const of = (n) => plain(ctx.layerWeights(R, layers.find((l) => l.n === n), one)[0]);
  const body = of('corps'), arm = of('bras_devant');
  assert.deepEqual(body, arm);
  assert.deepEqual(body.map((i) => [boneName(i.b), i.w]), [['torse', 0.802], ['bras_g', 0.198]]);
  // the front view makes no blend: its arms fade instead
  const front = layered(F.frontFigure(), { fill: true });
  const gf = front.R.SG[ctx.planIndex('bras_g')];
  const w = ctx.layerWeights(front.R, front.layers[0], { ...one, world: [[gf.ax, gf.ay]] })[0];
  assert.ok(w.every((i) => boneName(i.b) !== 'bras_g'));
});

test('layer images: the kept pixels in their box widened by 2, faded at the shoulder', () => {
  const { R, out } = meshes(F.frontFigure(), { fill: true });
  const arm = out.find((x) => x.l.n === 'bras_g').img;
  let x0 = R.W, y0 = R.H;
  for (let p = 0; p < R.N; p++) if (R.owner[p] === 2) { x0 = Math.min(x0, p % R.W); y0 = Math.min(y0, Math.floor(p / R.W)); }
  assert.deepEqual([arm.x0, arm.y0], [x0 - 2, y0 - 2]);
  for (let y = 0; y < arm.h; y++) {
    for (let x = 0; x < arm.w; x++) {
      const p = at(R, x + arm.x0, y + arm.y0);
      const want = R.owner[p] === 2 ? Math.round(R.d[4 * p + 3] * R.fade[p] / 255) : 0;
      assert.equal(arm.px[4 * (y * arm.w + x) + 3], want);
    }
  }
  assert.equal(arm.cx, ctx.r2(arm.x0 + arm.w / 2 - R.W / 2));
});
