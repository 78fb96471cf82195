// IK constraints: one bone aims at its target, two bones bend to reach it.
'use strict';

function applyIK(pose, c, v) {
  argCheck(pose && pose.world && c && v, 'applyIK', 'une pose, une contrainte et ses valeurs sont attendues', 'a pose, a constraint and its values are expected');
  const TW = pose.world[c.target];
  if (!TW || !c.bones || !c.bones.length || !(v.mix > 0)) return;
  if (c.bones.length === 1) ik1(pose, c.bones[0], TW[4], TW[5], v.mix);
  else ik2(pose, c.bones[0], c.bones[1], TW[4], TW[5], v.mix, v.bend);
}

function ik1(pose, id, tx, ty, mix) {
  const T = pose.lay.T;
  const i = T.idx[id];
  const W = pose.world[id];
  if (i === undefined || !W) return;
  const PW = parentWorld(pose, T, i) || M.I;
  const want = R2D * (Math.atan2(ty - W[5], tx - W[4]));
  const r = (want - worldRot(PW)) * detSign(PW);
  const cur = pose.local[id].rotation;
  setLocalRot(pose, id, cur + wrapDeg(r - cur) * mix);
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
  const up = M.inv(parentWorld(pose, T, pi) || M.I);
  const cw = M.ap(PW, C.x, C.y), cl = M.ap(up, cw.x, cw.y), tl = M.ap(up, tx, ty);
  const l1 = Math.hypot(cl.x - P.x, cl.y - P.y);
  if (l1 < 0.001) return;
  const l2 = S.bones[ci].length * csx * psx;
  const dx = tl.x - P.x, dy = tl.y - P.y;
  let cos = (dx * dx + dy * dy - l1 * l1 - l2 * l2) / (2 * l1 * l2);
  if (Number.isNaN(cos)) cos = 1;
  const dir = bend < 0 ? -1 : 1;
  // Out of reach the chain lies straight (or folded) exactly.
  const a2 = cos < -1 ? Math.PI * dir : cos > 1 ? 0 : Math.acos(cos) * dir;
  cos = Math.min(1, Math.max(-1, cos));
  const A = l1 + l2 * cos, B = l2 * Math.sin(a2);
  const a1 = Math.atan2(dy * A - dx * B, dx * A + dy * B);
  const os = Math.atan2(C.y, C.x) * s2;
  const pr = P.rotation, cr = C.rotation;
  setLocalRot(pose, pid, pr + wrapDeg((a1 - os) * R2D + os1 - pr) * mix);
  setLocalRot(pose, cid, cr + wrapDeg((a2 + os) * R2D * s2 + os2 - cr) * mix);
}
