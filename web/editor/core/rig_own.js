// Drawing to rig: who owns each drawn pixel. Dark outlines from a summed-area
// table, a flood from the bones that pays dearly to cross an outline, and the
// ownership with the front view's shoulder fade. No DOM.
'use strict';

// Outline pixels: clearly darker than their 7 x 7 surroundings, or plainly dark.
function rigEdges(R) {
  const { d, W, H, edgeG } = R;
  const lum = new Float32Array(R.N);
  for (let p = 0; p < R.N; p++) {
    lum[p] = drawnAt(d, p) ? 0.3 * d[4 * p] + 0.59 * d[4 * p + 1] + 0.11 * d[4 * p + 2] : 255;
  }
  const W1 = W + 1;
  const sat = new Float64Array(W1 * (H + 1));
  for (let y = 0; y < H; y++) {
    let row = 0;
    for (let x = 0; x < W; x++) {
      row += lum[y * W + x];
      sat[(y + 1) * W1 + x + 1] = sat[y * W1 + x + 1] + row;
    }
  }
  const x0s = new Int32Array(W), x1s = new Int32Array(W);
  for (let x = 0; x < W; x++) { x0s[x] = Math.max(0, x - 3); x1s[x] = Math.min(W, x + 4); }
  for (let y = 0; y < H; y++) {
    const y0 = Math.max(0, y - 3) * W1, y1 = Math.min(H, y + 4) * W1, rows = (y1 - y0) / W1;
    for (let x = 0; x < W; x++) {
      const p = y * W + x;
      if (!drawnAt(d, p)) continue;
      const x0 = x0s[x], x1 = x1s[x];
      const mean = (sat[y1 + x1] - sat[y0 + x1] - sat[y1 + x0] + sat[y0 + x0]) / ((x1 - x0) * rows);
      if (mean - lum[p] > 28 || lum[p] < 45) edgeG[p] = 1;
    }
  }
}

// Seeds along each bone line (the upper arms from 15 % on, so they do not seed
// the shoulder); the far arm drawn apart has none.
function rigSeeds(R, push) {
  const seeded = seededBone(R);
  RIG_PLAN.forEach((p) => {
    if (!seeded(p)) return;
    const a = jointAt(R.pts, p.a), b = jointAt(R.pts, p.b);
    const n = Math.max(2, Math.ceil(Math.hypot(b[0] - a[0], b[1] - a[1])));
    const t0 = p.n === 'bras_g' || p.n === 'bras_d' ? 0.15 : 0;
    for (let k = 0; k <= n; k++) {
      const t = t0 + (1 - t0) * k / n;
      const x = Math.round(a[0] + t * (b[0] - a[0])), y = Math.round(a[1] + t * (b[1] - a[1]));
      if (x < 0 || y < 0 || x >= R.W || y >= R.H) continue;
      push(y * R.W + x, planLabel(p));
    }
  });
}

// Stepping into an outline costs 41, into a soft pixel 11 (both: 51): the costs
// of the queue's live entries always lie within 52 of the one being processed,
// so a ring of 52 buckets holds them all.
var FLOOD_RING = 52;

function rigFlood(R) {
  const { d, W, N, edgeG } = R;
  const cost = new Int32Array(N).fill(-1);
  const label = new Uint8Array(N);
  const step = new Uint8Array(N); // cost of stepping into a pixel, 0 when it is not drawn
  for (let q = 0; q < N; q++) {
    if (drawnAt(d, q)) step[q] = 1 + (edgeG[q] ? 40 : 0) + (d[4 * q + 3] < 128 ? 10 : 0);
  }
  const ring = [];
  for (let i = 0; i < FLOOD_RING; i++) ring.push([]);
  rigSeeds(R, (p, lab) => {
    if (label[p] || !step[p]) return;
    label[p] = lab;
    cost[p] = 0;
    ring[0].push(p);
  });
  const relax = (q, c, lab) => {
    if (!step[q]) return;
    const nc = c + step[q];
    if (cost[q] >= 0 && nc >= cost[q]) return;
    cost[q] = nc;
    label[q] = lab;
    ring[nc % FLOOD_RING].push(q);
  };
  let empty = 0;
  for (let c = 0; empty < FLOOD_RING; c++) {
    const bucket = ring[c % FLOOD_RING];
    if (!bucket.length) { empty++; continue; }
    empty = 0;
    for (let i = 0; i < bucket.length; i++) {
      const p = bucket[i];
      if (cost[p] !== c) continue; // reached since at a lower cost
      const x = p % W, lab = label[p];
      if (x > 0) relax(p - 1, c, lab);
      if (x < W - 1) relax(p + 1, c, lab);
      if (p >= W) relax(p - W, c, lab);
      if (p < N - W) relax(p + W, c, lab);
    }
    bucket.length = 0;
  }
  R.label = label;
}

// Owner of every drawn pixel from the flood's label; pixels no seed reached take
// the nearest bone's.
function rigOwnership(R) {
  const { d, W, N, label } = R;
  const seeded = seededBone(R);
  const nearL = R.backL ? (R.nearT === 'g' ? 2 : 3) : 0;
  const shoulders = {
    2: [R.pts.shoulder_l, R.pts.elbow_l],
    3: [R.pts.shoulder_r, R.pts.elbow_r],
  };
  for (let p = 0; p < N; p++) {
    if (!drawnAt(d, p)) continue;
    const x = p % W, y = (p - x) / W;
    let lab = label[p];
    if (!lab) lab = planLabel(RIG_PLAN[nearBone(R, wxOf(R, x), wyOf(R, y), seeded)]);
    if (R.backL) {
      if (lab === R.backL) { R.owner[p] = lab; continue; }
      R.owner[p] = 1;
      if (lab === nearL && R.capM && R.capM[p]) R.armLab[p] = 1;
      continue;
    }
    R.owner[p] = lab;
    if (lab === 1) continue;
    const seg = shoulders[lab];
    const t = projT(x, y, seg[0], seg[1]);
    if (t < BAND) R.both[p] = 1;
    const f = Math.max(0, Math.min(1, (t + 0.04) / 0.12));
    R.fade[p] = Math.round(255 * f * f * (3 - 2 * f));
  }
}

// Steps 2 to 6 of a run, in order, after the bones (which build the project, so
// stay on the page): sleeve mask, outlines and flood, ownership, then the near arm's
// refinement and loose pieces. Each takes R alone and touches only its pixels.
function rigOwnPixelSteps(R) {
  if (!R.backL) return [rigEdges, rigFlood, rigOwnership];
  return [rigSleeveMask, rigEdges, rigFlood, rigOwnership, rigRefineArm, rigLoosePieces];
}

