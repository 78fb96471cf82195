// Drawing to rig, the near arm of a three-quarter view, before the flood: the sleeve
// mask, capsules around the near arm's bones, or the far arm drawn apart laid onto
// them as a template of the same sleeve. No DOM.
'use strict';

function armSuffixes(R) {
  const near = R.nearT === 'g' ? '_l' : '_r';
  return { near, far: near === '_l' ? '_r' : '_l' };
}
// Shoulder-elbow, elbow-wrist, wrist-hand of one arm, as [a, b] pairs.
function armSegs(pts, suffix) {
  const j = ['shoulder', 'elbow', 'wrist', 'hand'].map((n) => pts[n + suffix]);
  return [[j[0], j[1]], [j[1], j[2]], [j[2], j[3]]];
}
// The hand segment reaches 70 % past the fingertips: a fist can.
function handReach(seg) {
  const [a, b] = seg;
  return [a, [b[0] + 0.7 * (b[0] - a[0]), b[1] + 0.7 * (b[1] - a[1])]];
}

// Pixels on segments at k/n of each (n = max(2, ceil(length))), inside the picture.
function lineCells(R, segs) {
  const out = [];
  for (const [a, b] of segs) {
    const n = Math.max(2, Math.ceil(Math.hypot(b[0] - a[0], b[1] - a[1])));
    for (let k = 0; k <= n; k++) {
      const x = Math.round(a[0] + (b[0] - a[0]) * k / n), y = Math.round(a[1] + (b[1] - a[1]) * k / n);
      if (x >= 0 && y >= 0 && x < R.W && y < R.H) out.push(y * R.W + x);
    }
  }
  return out;
}

// Half-thickness of the far arm drawn apart, 8 values per segment, or null.
function armProfile(R) {
  const segs = armSegs(R.pts, armSuffixes(R).far);
  const lim = 0.2 * R.Hc;
  const opaque = (x, y) => x >= 0 && y >= 0 && x < R.W && y < R.H && drawnAt(R.arm, y * R.W + x);
  const walk = (cx, cy, nx, ny) => {
    let s = 0;
    while (s < lim && opaque(Math.round(cx + nx * s), Math.round(cy + ny * s))) s++;
    return s;
  };
  const prof = segs.map(([a, b]) => {
    const dx = b[0] - a[0], dy = b[1] - a[1], L = Math.hypot(dx, dy) || 1;
    const nx = -dy / L, ny = dx / L;
    const raw = [];
    for (let k = 0; k < 8; k++) {
      const cx = a[0] + dx * (k + 0.5) / 8, cy = a[1] + dy * (k + 0.5) / 8;
      raw.push((walk(cx, cy, nx, ny) + walk(cx, cy, -nx, -ny)) / 2);
    }
    return raw.map((v, k) => Math.max(v, raw[k - 1] ?? v, raw[k + 1] ?? v));
  });
  const thick = prof.flat().filter((v) => v > 2).length;
  return thick < 8 ? null : prof;
}

// Marks the pixels of the box around segment a-b widened by `pad` that `test(t, tc, dist, p)` accepts.
function markAround(R, mask, a, b, pad, test) {
  const x0 = Math.max(0, Math.floor(Math.min(a[0], b[0]) - pad)), x1 = Math.min(R.W - 1, Math.ceil(Math.max(a[0], b[0]) + pad));
  const y0 = Math.max(0, Math.floor(Math.min(a[1], b[1]) - pad)), y1 = Math.min(R.H - 1, Math.ceil(Math.max(a[1], b[1]) + pad));
  for (let y = y0; y <= y1; y++) {
    for (let x = x0; x <= x1; x++) {
      const t = projT(x, y, a, b), tc = Math.max(0, Math.min(1, t));
      const dist = Math.hypot(x - (a[0] + tc * (b[0] - a[0])), y - (a[1] + tc * (b[1] - a[1])));
      if (test(t, tc, dist, y * R.W + x)) mask[y * R.W + x] = 1;
    }
  }
}

function capsuleMask(R, prof) {
  const mask = new Uint8Array(R.N);
  const segs = armSegs(R.pts, armSuffixes(R).near);
  segs[2] = handReach(segs[2]);
  segs.forEach(([a, b], i) => {
    const r = (tc) => (prof ? Math.max(4, 1.2 * prof[i][Math.min(7, Math.floor(8 * tc))] + 2) : 0.09 * R.Hc);
    const pad = prof ? 1.2 * Math.max(...prof[i]) + 2 : 0.09 * R.Hc;
    markAround(R, mask, a, b, pad, (t, tc, dist) => dist <= r(tc) * (i === 2 && t > 1 ? 1.15 : 1));
  });
  return mask;
}

// Grows `mask` in place `times` rings over 4-neighbours, into pixels `into(q)` accepts.
function growMask(mask, W, H, times, into) {
  let front = [];
  for (let p = 0; p < mask.length; p++) if (mask[p]) front.push(p);
  for (let k = 0; k < times && front.length; k++) {
    const next = [];
    const add = (q) => { if (!mask[q] && (!into || into(q))) { mask[q] = 1; next.push(q); } };
    for (const p of front) {
      const x = p % W;
      if (x > 0) add(p - 1);
      if (x < W - 1) add(p + 1);
      if (p >= W) add(p - W);
      if (p < mask.length - W) add(p + W);
    }
    front = next;
  }
  return mask;
}

function nearestSeg(segs, x, y) {
  let best = 0, bd = Infinity;
  segs.forEach(([a, b], i) => {
    const dist = segDist(x, y, a[0], a[1], b[0], b[1]);
    if (dist < bd) { bd = dist; best = i; }
  });
  return best;
}

// The far arm's silhouette laid onto the near arm's bones, as drawn and mirrored;
// null when it leaves too few marks to describe a sleeve.
function templateMask(R, prof, capsule) {
  const { W, H } = R;
  const far = armSegs(R.pts, armSuffixes(R).far), near = armSegs(R.pts, armSuffixes(R).near);
  const mask = new Uint8Array(R.N);
  let marks = 0;
  const mark = (x, y) => {
    const px = Math.round(x), py = Math.round(y);
    if (px < 0 || py < 0 || px >= W || py >= H) return;
    mask[py * W + px] = 1;
    marks++;
  };
  for (let p = 0; p < R.N; p++) {
    if (!drawnAt(R.arm, p)) continue;
    const x = p % W, y = (p - x) / W;
    const i = nearestSeg(far, x, y);
    const [a, b] = far[i];
    const dx = b[0] - a[0], dy = b[1] - a[1], L = Math.hypot(dx, dy) || 1;
    const t = projT(x, y, a, b), s = ((x - a[0]) * -dy + (y - a[1]) * dx) / L;
    const [c, e] = near[i];
    const wx = e[0] - c[0], wy = e[1] - c[1], ml = Math.hypot(wx, wy) || 1;
    const mx = -wy / ml, my = wx / ml;
    mark(c[0] + wx * t + mx * s, c[1] + wy * t + my * s);
    mark(c[0] + wx * t - mx * s, c[1] + wy * t - my * s);
  }
  if (marks <= 200) return null;
  growMask(mask, W, H, 4);
  const [ha, hb] = handReach(near[2]);
  const reach = 1.2 * Math.max(...prof[2]) + 2;
  markAround(R, mask, ha, hb, reach, (t, tc, dist, p) => dist <= reach && capsule[p] === 1);
  return mask;
}

// Step before the flood, three-quarter views only: R.capM.
function rigSleeveMask(R) {
  let prof = null;
  if (R.arm) {
    try { prof = armProfile(R); } catch (e) { console.warn(e); }
  }
  R.capM = capsuleMask(R, prof);
  if (!prof) return;
  try {
    const tpl = templateMask(R, prof, R.capM);
    if (tpl) R.capM = tpl;
  } catch (e) { console.warn(e); }
}
