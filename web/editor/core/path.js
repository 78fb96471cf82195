// Path constraints: a bone chain follows a Bézier path attachment.
'use strict';

const PATH_STEPS = 24;

// The path as a polyline in world space: 25 points for the first segment and
// 24 more for each further one, with the cumulative lengths.
function pathPolyline(pose, slot, att) {
  const pts = att && att.pts;
  if (!pts || pts.length < 2) return null;
  const W = pose.world[slot.bone] || M.I;
  const ap = (x, y) => [W[0] * x + W[2] * y + W[4], W[1] * x + W[3] * y + W[5]];
  const n = pts.length, segs = att.closed ? n : n - 1;
  const out = [], len = [];
  for (let i = 0; i < segs; i++) {
    const a = pts[i], b = pts[(i + 1) % n];
    const ahx = numOr(a.hx, 0), ahy = numOr(a.hy, 0), bhx = numOr(b.hx, 0), bhy = numOr(b.hy, 0);
    const p0 = ap(a.x, a.y), p1 = ap(a.x + ahx, a.y + ahy), p2 = ap(b.x - bhx, b.y - bhy), p3 = ap(b.x, b.y);
    for (let k = i ? 1 : 0; k <= PATH_STEPS; k++) {
      const s = k / PATH_STEPS, u = 1 - s;
      const w0 = u * u * u, w1 = 3 * u * u * s, w2 = 3 * u * s * s, w3 = s * s * s;
      const x = w0 * p0[0] + w1 * p1[0] + w2 * p2[0] + w3 * p3[0];
      const y = w0 * p0[1] + w1 * p1[1] + w2 * p2[1] + w3 * p3[1];
      const prev = out[out.length - 1];
      len.push(prev ? len[len.length - 1] + Math.hypot(x - prev.x, y - prev.y) : 0);
      out.push({ x, y });
    }
  }
  return { pts: out, len, total: len[len.length - 1] };
}

function pathAt(poly, dist, closed) {
  const { pts, len, total } = poly;
  if (closed) dist = total > 0 ? ((dist % total) + total) % total : 0;
  else dist = Math.min(Math.max(dist, 0), total);
  // First index from 1 whose cumulative length reaches the distance.
  let lo = 1, hi = pts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (len[mid] >= dist) hi = mid; else lo = mid + 1;
  }
  const a = pts[lo - 1], b = pts[lo];
  const f = (dist - len[lo - 1]) / ((len[lo] - len[lo - 1]) || 1);
  return { x: a.x + (b.x - a.x) * f, y: a.y + (b.y - a.y) * f, r: R2D * (Math.atan2(b.y - a.y, b.x - a.x)) };
}

function applyPC(pose, c, v) {
  const slot = slotById(c.target);
  if (!slot) return;
  const att = attOf(slot, pose.att[slot.id]);
  if (!att || att.type !== 'path') return;
  const poly = pathPolyline(pose, slot, att);
  if (!poly || !(poly.total > 0)) return;
  const T = boneTopo();
  const mr = numOr(v.mixRotate, 0), mx = numOr(v.mixX, 0), my = numOr(v.mixY, 0);
  let dist = numOr(v.position, 0) * poly.total;
  for (const id of c.bones || []) {
    const W = pose.world[id], i = T.idx[id];
    if (!W || i === undefined) continue;
    const q = pathAt(poly, dist, !!att.closed);
    let r = worldRot(W), x = W[4], y = W[5];
    const sx = Math.hypot(W[0], W[1]), sy = Math.hypot(W[2], W[3]);
    x += (q.x - x) * mx;
    y += (q.y - y) * my;
    r += wrapDeg(q.r + numOr(c.offRot, 0) - r) * mr;
    setWorld(pose, id, W, x, y, r, sx, sy);
    dist += S.bones[i].length * sx + numOr(v.spacing, 0);
  }
}
