// Drawing to rig: the working state of one run, the 15 bones made from the joints,
// the drawing's world placement and the nearest bone of a world point. No DOM.
'use strict';

// a, b: joints (or the point 30 % of the way from the pelvis to the chest); hw: half-width
// as a fraction of the character height; kind and side give the flood's label.
var RIG_PLAN = (function () {
  const plan = [
    { n: 'bassin', parent: null, a: 'pelvis', b: 'pelvis30', hw: 0.11, kind: 'body' },
    { n: 'torse', parent: 'bassin', a: 'pelvis30', b: 'neck', hw: 0.13, kind: 'body' },
    { n: 'tete', parent: 'torse', a: 'neck', b: 'head_top', hw: 0.09, kind: 'body' },
  ];
  for (const [side, j] of [['g', 'l'], ['d', 'r']]) {
    plan.push(
      { n: 'bras_' + side, parent: 'torse', a: 'shoulder_' + j, b: 'elbow_' + j, hw: 0.04, kind: 'arm', side },
      { n: 'avantbras_' + side, parent: 'bras_' + side, a: 'elbow_' + j, b: 'wrist_' + j, hw: 0.035, kind: 'arm', side },
      { n: 'main_' + side, parent: 'avantbras_' + side, a: 'wrist_' + j, b: 'hand_' + j, hw: 0.035, kind: 'arm', side },
      { n: 'cuisse_' + side, parent: 'bassin', a: 'hip_' + j, b: 'knee_' + j, hw: 0.055, kind: 'leg', side },
      { n: 'tibia_' + side, parent: 'cuisse_' + side, a: 'knee_' + j, b: 'ankle_' + j, hw: 0.045, kind: 'leg', side },
      { n: 'pied_' + side, parent: 'tibia_' + side, a: 'ankle_' + j, b: 'toe_' + j, hw: 0.04, kind: 'leg', side });
  }
  return plan; // body, arm g, leg g, arm d, leg d
}());
var BAND = 0.25;

function planIndex(name) { return RIG_PLAN.findIndex((p) => p.n === name); }
// Flood label of a plan bone: 1 body and legs, 2 arm "g", 3 arm "d".
function planLabel(p) {
  if (p.kind !== 'arm') return 1;
  return p.side === 'g' ? 2 : 3;
}

function jointAt(pts, name) {
  if (name !== 'pelvis30') return pts[name];
  const a = pts.pelvis, b = pts.chest;
  return [a[0] + 0.3 * (b[0] - a[0]), a[1] + 0.3 * (b[1] - a[1])];
}

// The working state shared by every step of a run. d: RGBA bytes of W x H;
// opt: {fill} (front view) or {back, props, arm?} (arm: RGBA bytes of the far
// arm drawn apart, same size).
function rigState(d, W, H, pts, opt) {
  const N = W * H;
  const B = opt.back === 'g' || opt.back === 'd' ? opt.back : null;
  let last = -1;
  for (let p = N - 1; p >= 0; p--) if (seenAt(d, p)) { last = p; break; }
  const ground = last < 0 ? H : Math.floor(last / W) + 1;
  const ankles = (pts.ankle_l[1] + pts.ankle_r[1]) / 2;
  return {
    d, W, H, N, pts, ground,
    Hc: Math.max(50, ankles - pts.head_top[1]),
    B, backL: B === 'g' ? 2 : B === 'd' ? 3 : 0, nearT: B === 'g' ? 'd' : 'g',
    arm: opt.arm || null, props: opt.props || [],
    owner: new Uint8Array(N), both: new Uint8Array(N), fade: new Uint8Array(N).fill(255),
    armLab: new Uint8Array(N), edgeG: new Uint8Array(N), capM: null, label: null,
    SG: [],
  };
}

function wxOf(R, x) { return r2(x - R.W / 2); }
function wyOf(R, y) { return r2(R.ground - y); }

// A fresh project holding the 15 bones on the joints; fills R.SG from its setup pose.
function rigBones(R) {
  replaceDocument(freshState(), { reason: 'genRig', pictures: true });
  const ids = dict();
  for (const p of RIG_PLAN) {
    const a = jointAt(R.pts, p.a), b = jointAt(R.pts, p.b);
    const parent = p.parent ? ids[p.parent] : 'root';
    ids[p.n] = createBoneWorld(p.n, parent, wxOf(R, a[0]), wyOf(R, a[1]), wxOf(R, b[0]), wyOf(R, b[1])).id;
  }
  const pose = computePose(false, 0);
  R.SG = RIG_PLAN.map((p) => {
    const Wm = pose.world[ids[p.n]];
    const bone = boneById(ids[p.n]);
    const tip = M.ap(Wm, bone.length, 0);
    return { id: ids[p.n], inv: M.inv(Wm), ax: Wm[4], ay: Wm[5], bx: tip.x, by: tip.y };
  });
}

// The plan bone nearest to world point (X, Y) by segment distance minus its
// half-width, among those passing `filter(plan bone, index)`.
function nearBone(R, X, Y, filter) {
  let best = -1, bestD = Infinity;
  for (let i = 0; i < RIG_PLAN.length; i++) {
    if (filter && !filter(RIG_PLAN[i], i)) continue;
    const g = R.SG[i];
    const dist = segDist(X, Y, g.ax, g.ay, g.bx, g.by) - RIG_PLAN[i].hw * R.Hc;
    if (dist < bestD) { bestD = dist; best = i; }
  }
  return best;
}

// The bones of the far arm drawn apart are never seeded: nothing of the body
// drawing may fall to them either.
function seededBone(R) {
  return (p) => !(R.arm && p.kind === 'arm' && p.side === R.B);
}

// Projection of pixel (x, y) on segment a-b as a fraction (not clamped; 0 for a zero length).
function projT(x, y, a, b) {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const L2 = dx * dx + dy * dy;
  return L2 === 0 ? 0 : ((x - a[0]) * dx + (y - a[1]) * dy) / L2;
}
