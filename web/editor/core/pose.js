// Pose evaluation: setup plus animation, then the constraints in list order.
// A pose is built fresh by every call; only the bone topology (parents-first
// order, subtree ranges) is shared between calls, and rebuilt whenever the bone
// list or a parent link changes. Each constraint kind has a file of its own.
'use strict';

var PHYS = {};

function physReset() {
  for (const k of Object.keys(PHYS)) delete PHYS[k];
}

// ---- bone topology

var boneTopoCache = null;

function topoStale(T, bones) {
  if (!T || T.bones !== bones || T.n !== bones.length) return true;
  for (let i = 0; i < T.n; i++) {
    if (bones[i].id !== T.ids[i] || bones[i].parent !== T.parents[i]) return true;
  }
  return false;
}

// par[i]: index of the parent when it comes earlier in the list, else -1 (a
// parent listed later is ignored, which also breaks any cycle). dfs: the bones
// in depth-first order, so the descendants of bone i are dfs[pos[i]+1 .. end[i]-1].
function boneTopo() {
  const bones = S.bones;
  if (!topoStale(boneTopoCache, bones)) return boneTopoCache;
  const n = bones.length;
  const ids = bones.map((b) => b.id), parents = bones.map((b) => b.parent);
  const idx = Object.create(null);
  ids.forEach((id, i) => { if (!(id in idx)) idx[id] = i; });
  const par = new Int32Array(n).fill(-1);
  const kids = Array.from({ length: n }, () => []);
  for (let i = 0; i < n; i++) {
    const p = parents[i] == null ? undefined : idx[parents[i]];
    if (p !== undefined && p < i) { par[i] = p; kids[p].push(i); }
  }
  const dfs = new Int32Array(n), pos = new Int32Array(n), end = new Int32Array(n);
  let k = 0;
  const visit = (i) => {
    pos[i] = k; dfs[k++] = i;
    for (const c of kids[i]) visit(c);
    end[i] = k;
  };
  for (let i = 0; i < n; i++) if (par[i] < 0) visit(i);
  boneTopoCache = { bones, n, ids, parents, idx, par, dfs, pos, end };
  return boneTopoCache;
}

function localTRS(L) {
  return M.trs(L.x, L.y, L.rotation, L.scaleX, L.scaleY);
}

function parentWorld(pose, T, i) {
  return T.par[i] >= 0 ? pose.world[T.ids[T.par[i]]] : null;
}

// ---- the pose

function computePose(animated, t, opts) {
  opts = opts || {};
  const A = opts.anim || curAnim();
  const X = opts.mix && opts.mix.anim ? opts.mix : null;
  const T = boneTopo();
  const world = {}, local = {};
  for (let i = 0; i < T.n; i++) {
    const b = S.bones[i];
    let x = b.x, y = b.y, r = b.rotation, sx = b.scaleX, sy = b.scaleY;
    if (animated) {
      const O = sampleBone(A, b.id, t);
      if (X) blendBone(O, sampleBone(X.anim, b.id, X.t), X.alpha);
      x += O.x; y += O.y; r += O.r; sx *= O.sx; sy *= O.sy;
    }
    const L = { x, y, rotation: r, scaleX: sx, scaleY: sy };
    local[b.id] = L;
    const P = T.par[i] >= 0 ? world[T.ids[T.par[i]]] : null;
    world[b.id] = P ? M.mul(P, localTRS(L)) : localTRS(L);
  }
  const pose = { world, local, att: {}, deform: {}, color: {}, order: null };
  // Stepped channels switch from the blended-from animation at half way.
  const stepA = X && X.alpha < 0.5 ? X.anim : A;
  const stepT = X && X.alpha < 0.5 ? X.t : t;
  for (const s of S.slots) slotPose(pose, s, animated, A, t, X, stepA, stepT);
  if (animated) pose.order = sampleOrder(stepA, stepT) || null;
  applyConstraints(pose, animated, t, A, opts);
  return pose;
}

// O becomes Q blended toward O by a; rotation the shorter way round.
function blendBone(O, Q, a) {
  O.r = Q.r + wrapDeg(O.r - Q.r) * a;
  O.x = Q.x + (O.x - Q.x) * a;
  O.y = Q.y + (O.y - Q.y) * a;
  O.sx = Q.sx + (O.sx - Q.sx) * a;
  O.sy = Q.sy + (O.sy - Q.sy) * a;
}

function slotPose(pose, s, animated, A, t, X, stepA, stepT) {
  const att = animated ? sampleAtt(stepA, s, stepT) : s.attachment;
  pose.att[s.id] = att;
  pose.deform[s.id] = animated && att != null ? sampleDeform(stepA, s.id, att, stepT) || null : null;
  let col = slotColor(s.color);
  if (animated) {
    col = sampleColor(A, s.id, t) || col;
    if (X) {
      const q = sampleColor(X.anim, s.id, X.t) || slotColor(s.color);
      for (let k = 0; k < 4; k++) col[k] = q[k] + (col[k] - q[k]) * X.alpha;
    }
  }
  pose.color[s.id] = col;
}

// The slot colours of a project are few: parse each text once.
var colorMemo = new Map();

function slotColor(text) {
  let c = colorMemo.get(text);
  if (!c) {
    if (colorMemo.size > 4096) colorMemo.clear();
    c = hexRgba(text);
    colorMemo.set(text, c);
  }
  return c.slice();
}

function livePose() {
  return computePose(V.mode === 'anim', V.time);
}

function applyConstraints(pose, animated, t, anim, opts) {
  const phys = opts && opts.phys;
  for (const c of S.cons) {
    if (c.type === 'physics') {
      if (phys !== undefined && phys !== null) applyPhys(pose, c, phys);
      continue;
    }
    const v = animated ? sampleCon(anim, c, t) : conValues(c);
    if (c.type === 'ik') applyIK(pose, c, v);
    else if (c.type === 'transform') applyTC(pose, c, v);
    else if (c.type === 'path') applyPC(pose, c, v);
  }
}

// ---- changing a pose in place (constraints)

function rebuildWorld(pose, id) {
  const T = boneTopo();
  const i = T.idx[id];
  if (i === undefined) return;
  for (let k = T.pos[i] + 1; k < T.end[i]; k++) {
    const j = T.dfs[k];
    pose.world[T.ids[j]] = M.mul(pose.world[T.ids[T.par[j]]], localTRS(pose.local[T.ids[j]]));
  }
}

function setLocalRot(pose, id, rot) {
  const T = boneTopo();
  const i = T.idx[id];
  const L = pose.local[id];
  if (i === undefined || !L) return;
  L.rotation = rot;
  const P = parentWorld(pose, T, i);
  pose.world[id] = P ? M.mul(P, localTRS(L)) : localTRS(L);
  rebuildWorld(pose, id);
}

// A bone's world replaced by position, rotation and scales (keeping its mirror),
// then its descendants follow.
function setWorld(pose, id, W, x, y, r, sx, sy) {
  pose.world[id] = M.trs(x, y, r, sx, sy * detSign(W));
  rebuildWorld(pose, id);
}

// A constraint that sets world transforms moves every one of its bones from the
// world it had before the constraint, and only then do the bones below them
// follow, as in the runtime: a chain bone does not inherit its parent's move.
function setWorlds(pose, ids, worlds) {
  const T = boneTopo();
  ids.forEach((id, k) => { pose.world[id] = worlds[k]; });
  for (const id of ids) {
    const i = T.idx[id];
    for (let k = T.pos[i] + 1; k < T.end[i]; k++) {
      const j = T.dfs[k];
      if (!ids.includes(T.ids[j])) pose.world[T.ids[j]] = M.mul(pose.world[T.ids[T.par[j]]], localTRS(pose.local[T.ids[j]]));
    }
  }
}
