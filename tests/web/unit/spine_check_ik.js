// How the runtime solves IK on a bone's applied values: one bone aimed in its
// parent's full space, two bones by the law of cosines or, for an unevenly scaled
// first bone, by the ellipse its child's tip runs on. The solvers change the
// bones' values; the caller then updates their worlds, first bone first.
'use strict';

const { RAD_DEG, stepDeg: step } = require('./spine_check_angles.js');

// A point in the space of P minus (ox, oy); a flat P sends every point to its origin.
function toLocal(P, x, y, ox, oy) {
  const det = P[0] * P[3] - P[2] * P[1];
  if (Math.abs(det) <= 0.0001) return [-ox, -oy];
  const dx = x - P[4], dy = y - P[5];
  return [(dx * P[3] - dy * P[2]) / det - ox, (dy * P[0] - dx * P[1]) / det - oy];
}

// The bone's x axis toward the target; a flat parent aims at angle 0.
function aimOne(b, P, tx, ty, mix) {
  const flat = Math.abs(P[0] * P[3] - P[1] * P[2]) <= 0.0001;
  const [x, y] = toLocal(P, tx, ty, b.x, b.y);
  let r = (flat ? 0 : Math.atan2(y, x) * RAD_DEG) - b.rotation;
  if (b.scaleX < 0) r += 180;
  b.rotation += step(r) * mix;
}

// The knee seen from the first bone's origin in its turned frame: the child's tip
// runs on an ellipse centred at (l1, 0), half-axes a along the bone, b across it.
// A target at squared distance dd and angle ta gives the point of the ellipse at
// that distance (x from the quadratic in x, its smaller root); none: the nearest or
// the farthest point, whichever distance is closer to the target's.
function ellipseKnee(l1, a, b, dd, ta, bend, psx, psy) {
  const aa = a * a, bb = b * b;
  const k0 = bb * l1 * l1 + aa * dd - aa * bb, k1 = -2 * bb * l1, k2 = bb - aa;
  const disc = k1 * k1 - 4 * k2 * k0;
  if (disc >= 0) {
    const q = -(k1 + (k1 < 0 ? -1 : 1) * Math.sqrt(disc)) / 2;
    const roots = [q / k2, k0 / q];
    const x = Math.abs(roots[0]) < Math.abs(roots[1]) ? roots[0] : roots[1];
    if (dd - x * x >= 0) {
      const y = Math.sqrt(dd - x * x) * bend;
      return [ta - Math.atan2(y, x), Math.atan2(y / psy, (x - l1) / psx)];
    }
  }
  const cands = [[Math.PI, l1 - a, 0], [0, l1 + a, 0]];
  const e = -a * l1 / (aa - bb);
  if (e >= -1 && e <= 1) {
    const ang = Math.acos(e);
    cands.push([ang, a * Math.cos(ang) + l1, b * Math.sin(ang)]);
  }
  const dist = ([, x, y]) => x * x + y * y;
  let near = cands[0], far = cands[1];
  if (cands[2] && dist(cands[2]) < dist(near)) near = cands[2];
  if (cands[2] && dist(cands[2]) > dist(far)) far = cands[2];
  const [ang, x, y] = dd <= (dist(near) + dist(far)) / 2 ? near : far;
  return [ta - Math.atan2(y * bend, x), ang * bend];
}

// Solved in the space of the bone above the chain (PP), the parent's mirror taken
// out; PW is the first bone's world.
function bendTwo(parent, child, PW, PP, tx, ty, bend, mix) {
  let psx = parent.scaleX, psy = parent.scaleY, csx = child.scaleX;
  let os1 = 0, s2 = 1, os2 = 0;
  if (psx < 0) { psx = -psx; os1 = 180; s2 = -1; }
  if (psy < 0) { psy = -psy; s2 = -s2; }
  if (csx < 0) { csx = -csx; os2 = 180; }
  const uniform = Math.abs(psx - psy) <= 0.0001;
  const cx = child.x, cy = uniform ? child.y : 0;
  const [dx, dy] = toLocal(PP, PW[0] * cx + PW[2] * cy + PW[4], PW[1] * cx + PW[3] * cy + PW[5], parent.x, parent.y);
  const l1 = Math.hypot(dx, dy);
  let l2 = child.length * csx;
  child.y = cy;
  if (l1 < 0.0001) {
    aimOne(parent, PP, tx, ty, mix);
    child.rotation = 0;
    return;
  }
  const [tdx, tdy] = toLocal(PP, tx, ty, parent.x, parent.y);
  const dd = tdx * tdx + tdy * tdy;
  let a1, a2;
  if (uniform) {
    l2 *= psx;
    let cos = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
    // 0 / 0 (a child of no length on the target's circle) passes both tests: NaN, drawn by no one.
    if (cos < -1) { cos = -1; a2 = Math.PI * bend; } else if (cos > 1) { cos = 1; a2 = 0; } else a2 = Math.acos(cos) * bend;
    const A = l1 + l2 * cos, B = l2 * Math.sin(a2);
    a1 = Math.atan2(tdy * A - tdx * B, tdx * A + tdy * B);
  } else {
    [a1, a2] = ellipseKnee(l1, psx * l2, psy * l2, dd, Math.atan2(tdy, tdx), bend, psx, psy);
  }
  const os = Math.atan2(cy, cx) * s2;
  parent.rotation += step((a1 - os) * RAD_DEG + os1 - parent.rotation) * mix;
  parent.shearY = 0;
  child.rotation += step(((a2 + os) * RAD_DEG) * s2 + os2 - child.rotation) * mix;
}

module.exports = { aimOne, bendTwo };
