// IK constraints: one bone aims at its target, two bones bend to reach it. Both
// start from the bones' working values (what earlier constraints left) and solve
// in the full local space of the bone above, uneven scale and shear included.
'use strict';

function applyIK(pose, c, v) {
  argCheck(pose && pose.world && c && v, 'applyIK', 'une pose, une contrainte et ses valeurs sont attendues', 'a pose, a constraint and its values are expected');
  const TW = pose.world[c.target];
  // A missing mix or bend plays as a runtime reads the export: the kind's missing values.
  const D = CON_KINDS.ik.missing, mix = numOr(v.mix, D.mix);
  if (!TW || !c.bones || !c.bones.length || !mix) return;
  if (c.bones.length === 1) ik1(pose, c.bones[0], TW[4], TW[5], mix);
  else ik2(pose, c.bones[0], c.bones[1], TW[4], TW[5], mix, numOr(v.bend, D.bend));
}

// (x, y) in the space of P (null: the world); a flat P sends every point to its
// origin, as the runtime does.
var IK_AT = { x: 0, y: 0 };

function ikLocal(P, x, y) {
  if (!P) { IK_AT.x = x; IK_AT.y = y; return IK_AT; }
  const det = P[0] * P[3] - P[2] * P[1], dx = x - P[4], dy = y - P[5];
  if (Math.abs(det) <= 1e-4) { IK_AT.x = 0; IK_AT.y = 0; return IK_AT; }
  IK_AT.x = (dx * P[3] - dy * P[2]) / det;
  IK_AT.y = (dy * P[0] - dx * P[1]) / det;
  return IK_AT;
}

// The bone's x axis turned `mix` of the way to the target: the difference from its
// rotation is taken one step toward ±180°, so a bone keyed past a full turn turns as
// in a game, and a negative mix turns it away. Its own
// negative scaleX points the axis backwards, hence the half turn.
function ik1(pose, id, tx, ty, mix) {
  const T = pose.lay.T, i = T.idx[id];
  if (i === undefined || !pose.world[id]) return;
  const PW = parentWorld(pose, T, i), L = pose.local[id];
  const flat = PW && Math.abs(PW[0] * PW[3] - PW[1] * PW[2]) <= 1e-4;
  const q = ikLocal(PW, tx, ty);
  // In the runtime's order: the difference first, then the half turn, so that a
  // target on the bone's line rounds to the same side of ±180°.
  let turn = (flat ? 0 : R2D32 * Math.atan2(q.y - L.y, q.x - L.x)) - L.rotation;
  if (L.scaleX < 0) turn += 180;
  setLocalRot(pose, id, L.rotation + stepDeg(turn) * mix);
}

// The knee of an unevenly scaled first bone, seen from its origin in its turned
// frame: the child's tip runs on an ellipse around (l1, 0) with half-axes a along
// the bone and b across it. dd: the target's squared distance. Returns [a1, a2]
// for a target at angle ta.
function ikEllipse(l1, a, b, dd, ta, bend, psx, psy) {
  const aa = a * a, bb = b * b;
  const c = bb * l1 * l1 + aa * dd - aa * bb, c1 = -2 * bb * l1, c2 = bb - aa;
  const disc = c1 * c1 - 4 * c2 * c;
  if (disc >= 0) {
    // The root of smaller magnitude, without cancelling.
    let q = Math.sqrt(disc);
    if (c1 < 0) q = -q;
    q = -(c1 + q) / 2;
    const r0 = q / c2, r1 = c / q, x = Math.abs(r0) < Math.abs(r1) ? r0 : r1;
    if (x * x <= dd) {
      const y = Math.sqrt(dd - x * x) * bend;
      return [ta - Math.atan2(y, x), Math.atan2(y / psy, (x - l1) / psx)];
    }
  }
  // Out of reach: the nearest or the farthest point of the ellipse to the origin.
  let minA = Math.PI, minX = l1 - a, minD = minX * minX, minY = 0;
  let maxA = 0, maxX = l1 + a, maxD = maxX * maxX, maxY = 0;
  const k = -a * l1 / (aa - bb);
  if (k >= -1 && k <= 1) {
    const e = Math.acos(k), x = a * Math.cos(e) + l1, y = b * Math.sin(e), d = x * x + y * y;
    if (d < minD) { minA = e; minD = d; minX = x; minY = y; }
    if (d > maxD) { maxA = e; maxD = d; maxX = x; maxY = y; }
  }
  if (dd <= (minD + maxD) / 2) return [ta - Math.atan2(minY * bend, minX), minA * bend];
  return [ta - Math.atan2(maxY * bend, maxX), maxA * bend];
}

// The law of cosines for an evenly scaled first bone.
function ikEven(l1, l2, tx, ty, bend) {
  let cos = (tx * tx + ty * ty - l1 * l1 - l2 * l2) / (2 * l1 * l2);
  // Out of reach the chain lies straight (or folded) exactly; a child of no length
  // on the target's circle (0 / 0, as under a parent scaled to nothing) gives NaN,
  // as in a game, and the chain is not drawn.
  const a2 = cos < -1 ? Math.PI * bend : cos > 1 ? 0 : Math.acos(cos) * bend;
  cos = cos < -1 ? -1 : cos > 1 ? 1 : cos;
  const A = l1 + l2 * cos, B = l2 * Math.sin(a2);
  return [Math.atan2(ty * A - tx * B, tx * A + ty * B), a2];
}

// Solved as the runtime solves it: in the space of the bone above the chain, the
// parent's mirror taken out and put back, so under a mirrored bone above the chain
// a bend direction bends the other way on screen. Each bone then turns its share
// `mix` of the way to its own full solution.
function ik2(pose, pid, cid, tx, ty, mix, bend) {
  const T = pose.lay.T;
  const pi = T.idx[pid], ci = T.idx[cid];
  if (pi === undefined || ci === undefined) return;
  const PW = pose.world[pid], P = pose.local[pid], C = pose.local[cid];
  if (!PW || !pose.world[cid]) return;
  let psx = P.scaleX, psy = P.scaleY, csx = C.scaleX, os1 = 0, os2 = 0, s2 = 1;
  if (psx < 0) { psx = -psx; os1 = 180; s2 = -1; }
  if (psy < 0) { psy = -psy; s2 = -s2; }
  if (csx < 0) { csx = -csx; os2 = 180; }
  // An unevenly scaled first bone drops the child's offset across it.
  const even = Math.abs(psx - psy) <= 1e-4, cx = C.x, cy = even ? C.y : 0;
  const up = parentWorld(pose, T, pi);
  const cl = ikLocal(up, PW[0] * cx + PW[2] * cy + PW[4], PW[1] * cx + PW[3] * cy + PW[5]);
  const l1 = Math.hypot(cl.x - P.x, cl.y - P.y);
  C.y = cy;
  if (l1 < 1e-4) {
    // The child on the first bone's origin: that bone aims alone, the child lies straight.
    ik1(pose, pid, tx, ty, mix);
    setLocalRot(pose, cid, 0);
    return;
  }
  const tl = ikLocal(up, tx, ty), dx = tl.x - P.x, dy = tl.y - P.y;
  const l2 = S.bones[ci].length * csx, dir = bend < 0 ? -1 : 1;
  const [a1, a2] = even ? ikEven(l1, l2 * psx, dx, dy, dir)
    : ikEllipse(l1, psx * l2, psy * l2, dx * dx + dy * dy, Math.atan2(dy, dx), dir, psx, psy);
  const os = Math.atan2(cy, cx) * s2;
  const pr = P.rotation, cr = C.rotation;
  P.shearY = 0;
  setLocalRot(pose, pid, pr + stepDeg((a1 - os) * R2D32 + os1 - pr) * mix);
  setLocalRot(pose, cid, cr + stepDeg((a2 + os) * R2D32 * s2 + os2 - cr) * mix);
}
