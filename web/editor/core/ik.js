// IK constraints: one bone aims at its target, two bones bend to reach it.
'use strict';

function applyIK(pose, c, v) {
  const TW = pose.world[c.target];
  if (!TW || !c.bones || !c.bones.length || !(v.mix > 0)) return;
  if (c.bones.length === 1) ik1(pose, c.bones[0], TW[4], TW[5], v.mix);
  else ik2(pose, c.bones[0], c.bones[1], TW[4], TW[5], v.mix, v.bend);
}

function ik1(pose, id, tx, ty, mix) {
  const T = boneTopo();
  const i = T.idx[id];
  const W = pose.world[id];
  if (i === undefined || !W) return;
  const PW = parentWorld(pose, T, i) || M.I;
  const want = R2D * (Math.atan2(ty - W[5], tx - W[4]));
  const r = (want - worldRot(PW)) * detSign(PW);
  const cur = pose.local[id].rotation;
  setLocalRot(pose, id, cur + wrapDeg(r - cur) * mix);
}

function boneTip(pose, id) {
  const W = pose.world[id];
  const len = Math.max(S.bones[boneTopo().idx[id]].length, 0.01);
  return [W[0] * len + W[4], W[1] * len + W[5]];
}

function ik2(pose, pid, cid, tx, ty, mix, bend) {
  const T = boneTopo();
  const pi = T.idx[pid];
  if (pi === undefined || T.idx[cid] === undefined) return;
  const PW0 = pose.world[pid], CW0 = pose.world[cid];
  if (!PW0 || !CW0) return;
  const p0x = PW0[4], p0y = PW0[5], c0x = CW0[4], c0y = CW0[5];
  const l1 = Math.hypot(c0x - p0x, c0y - p0y);
  let tip = boneTip(pose, cid);
  const l2 = Math.hypot(tip[0] - c0x, tip[1] - c0y) || 0.001;
  if (l1 < 0.001) return;
  const d = Math.min(Math.max(Math.hypot(tx - p0x, ty - p0y), Math.abs(l1 - l2) + 0.0001), l1 + l2 - 0.0001);
  const cos = Math.min(1, Math.max(-1, (d * d - l1 * l1 - l2 * l2) / (2 * l1 * l2)));
  let a2 = Math.acos(cos);
  if (bend < 0) a2 = -a2;
  const a1 = Math.atan2(ty - p0y, tx - p0x) - Math.atan2(l2 * Math.sin(a2), l1 + l2 * Math.cos(a2));
  const curDir = Math.atan2(c0y - p0y, c0x - p0x);
  const GP = parentWorld(pose, T, pi) || M.I;
  const PL = pose.local[pid];
  setLocalRot(pose, pid, PL.rotation + wrapDeg(R2D * (a1 - curDir)) * detSign(GP) * mix);
  const CW = pose.world[cid];
  tip = boneTip(pose, cid);
  const cur2 = Math.atan2(tip[1] - CW[5], tip[0] - CW[4]);
  const CL = pose.local[cid];
  setLocalRot(pose, cid, CL.rotation + wrapDeg(R2D * (a1 + a2 - cur2)) * detSign(pose.world[pid]) * mix);
}
