// Pose evaluation: setup plus animation, then the constraints in list order
// (IK, transform, path, spring physics). A pose is built fresh by every call;
// only the bone topology (parents-first order, subtree ranges) is shared
// between calls, and rebuilt whenever the bone list or a parent link changes.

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

// ---- IK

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

// ---- transform

function applyTC(pose, c, v) {
  const TW = pose.world[c.target];
  if (!TW) return;
  const tr = worldRot(TW) + numOr(c.offRot, 0);
  const tsx = Math.hypot(TW[0], TW[1]), tsy = Math.hypot(TW[2], TW[3]);
  const ox = numOr(c.offX, 0), oy = numOr(c.offY, 0);
  const tpx = TW[0] * ox + TW[2] * oy + TW[4], tpy = TW[1] * ox + TW[3] * oy + TW[5];
  const mr = numOr(v.mixRotate, 0), mx = numOr(v.mixX, 0), my = numOr(v.mixY, 0);
  const msx = numOr(v.mixScaleX, 0), msy = numOr(v.mixScaleY, 0);
  for (const id of c.bones || []) {
    const W = pose.world[id];
    if (!W) continue;
    let r = worldRot(W), sx = Math.hypot(W[0], W[1]), sy = Math.hypot(W[2], W[3]), x = W[4], y = W[5];
    r += wrapDeg(tr - r) * mr;
    x += (tpx - x) * mx;
    y += (tpy - y) * my;
    sx += (tsx + numOr(c.offScaleX, 0) - sx) * msx;
    sy += (tsy + numOr(c.offScaleY, 0) - sy) * msy;
    setWorld(pose, id, W, x, y, r, sx, sy);
  }
}

// ---- paths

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

// ---- spring physics

const PHYS_MAX_DT = 0.2;   // 8 sub-steps of 1/40 s at most
// What a physics constraint without a value uses, here and in exports.
var PHYSICS_DEFAULTS = { inertia: 0.5, strength: 100, damping: 0.85, mass: 1, wind: 0, gravity: 0, mix: 1 };
const PHYS_KEYS = ['ux', 'uy', 'ox', 'oy', 'vx', 'vy', 'tx', 'ty', 'tvx', 'tvy'];

function physRest(W, tipX, tipY) {
  return { ux: W[4], uy: W[5], ox: 0, oy: 0, vx: 0, vy: 0, tx: tipX, ty: tipY, tvx: 0, tvy: 0 };
}

function physStep(st, c, dt, W, rtx, rty) {
  const steps = Math.min(8, Math.max(1, Math.round(dt * 60)));
  const h = dt / steps;
  const D = PHYSICS_DEFAULTS;
  const mass = Math.max(0.01, numOr(c.mass, D.mass));
  const damp = Math.pow(Math.min(1, Math.max(0, numOr(c.damping, D.damping))), 60 * h);
  const m = h / mass;
  // A spring stiffer than the sub-step can integrate would only diverge: cap it
  // at the stable limit of the semi-implicit step.
  const k = Math.min(numOr(c.strength, D.strength), 2 * mass / (h * h));
  const wind = numOr(c.wind, D.wind), grav = numOr(c.gravity, D.gravity), inertia = numOr(c.inertia, D.inertia);
  st.ox += (st.ux - W[4]) * inertia;
  st.oy += (st.uy - W[5]) * inertia;
  st.ux = W[4]; st.uy = W[5];
  for (let s = 0; s < steps; s++) {
    st.vx += (wind - st.ox * k) * m;
    st.vy += (-grav - st.oy * k) * m;
    st.ox += st.vx * h; st.oy += st.vy * h;
    st.vx *= damp; st.vy *= damp;
    st.tvx += (wind + (rtx - st.tx) * k) * m;
    st.tvy += (-grav + (rty - st.ty) * k) * m;
    st.tx += st.tvx * h; st.ty += st.tvy * h;
    st.tvx *= damp; st.tvy *= damp;
  }
  const lim = Math.max(1, numOr(c.limit, 0) || 5000);
  st.ox = Math.min(lim, Math.max(-lim, st.ox));
  st.oy = Math.min(lim, Math.max(-lim, st.oy));
}

function applyPhys(pose, c, dt) {
  const W = pose.world[c.bone], i = boneTopo().idx[c.bone];
  if (!W || i === undefined) return;
  const b = S.bones[i];
  const len = Math.max(b.length, 1);
  const rtx = W[0] * len + W[4], rty = W[1] * len + W[5];
  let st = PHYS[c.id] || (PHYS[c.id] = physRest(W, rtx, rty));
  dt = Number.isFinite(dt) ? Math.min(PHYS_MAX_DT, Math.max(0, dt)) : 0;
  if (dt > 0) physStep(st, c, dt, W, rtx, rty);
  if (!PHYS_KEYS.every((k) => Number.isFinite(st[k]))) st = PHYS[c.id] = physRest(W, rtx, rty);
  const mix = numOr(c.mix, PHYSICS_DEFAULTS.mix), rot = numOr(c.rotate, 0);
  const x = W[4] + st.ox * numOr(c.x, 0) * mix;
  const y = W[5] + st.oy * numOr(c.y, 0) * mix;
  let r = worldRot(W);
  if (rot !== 0) {
    const rest = Math.atan2(rty - W[5], rtx - W[4]), sim = Math.atan2(st.ty - W[5], st.tx - W[4]);
    r += Math.min(75, Math.max(-75, wrapDeg(R2D * (sim - rest)))) * rot * mix;
  }
  if (![x, y, r].every(Number.isFinite)) return;
  setWorld(pose, c.bone, W, x, y, r, Math.hypot(W[0], W[1]), Math.hypot(W[2], W[3]));
}

// ---- attachments in world space

function meshWorld(slot, att, pose) {
  if (Array.isArray(att.weights)) return weightedWorld(att.weights, pose);
  const W = pose.world[slot.bone] || M.I;
  const v = Array.isArray(att.verts) ? att.verts : [];
  const off = pose.deform && pose.deform[slot.id];
  const out = new Array(v.length);
  for (let i = 0; i < v.length; i += 2) {
    const x = v[i] + ((off && off[i]) || 0), y = v[i + 1] + ((off && off[i + 1]) || 0);
    out[i] = W[0] * x + W[2] * y + W[4];
    out[i + 1] = W[1] * x + W[3] * y + W[5];
  }
  return out;
}

// Each weights list is read through a small index of the bones it names, so a
// frame looks up every bone once per mesh instead of once per influence. The
// index is checked against the live influences as they are read: a list edited
// in place (the weight brush) is simply indexed again.
var weightIndex = new WeakMap();

function indexWeights(weights) {
  const ids = [], slot = [], uniq = [], at = new Map();
  for (const infl of weights) {
    for (const inf of infl) {
      if (!at.has(inf.b)) { at.set(inf.b, uniq.length); uniq.push(inf.b); }
      ids.push(inf.b);
      slot.push(at.get(inf.b));
    }
  }
  const ix = { ids, slot: Int32Array.from(slot), uniq };
  weightIndex.set(weights, ix);
  return ix;
}

function weightedWorld(weights, pose) {
  const ix = weightIndex.get(weights) || indexWeights(weights);
  return weightedWith(ix, weights, pose) || weightedWith(indexWeights(weights), weights, pose);
}

function weightedWith(ix, weights, pose) {
  const mats = ix.uniq.map((id) => pose.world[id] || M.I);
  const { ids, slot } = ix, n = ids.length;
  const out = new Array(weights.length * 2);
  let k = 0;
  for (let i = 0; i < weights.length; i++) {
    let x = 0, y = 0;
    for (const inf of weights[i]) {
      if (k >= n || inf.b !== ids[k]) return null;
      const W = mats[slot[k++]], w = inf.w, lx = inf.lx, ly = inf.ly;
      x += w * (W[0] * lx + W[2] * ly + W[4]);
      y += w * (W[1] * lx + W[3] * ly + W[5]);
    }
    out[2 * i] = x;
    out[2 * i + 1] = y;
  }
  return k === n ? out : null;
}

// Placement matrix of a region: slot bone's world times the region's own.
function regionWorld(slot, att, pose) {
  return M.mul(pose.world[slot.bone] || M.I, M.trs(att.x, att.y, att.rotation, att.scaleX, att.scaleY));
}

function regionCorners(slot, att, pose) {
  const W = regionWorld(slot, att, pose);
  const im = imageOf(att.image);
  const w = im ? im.w : 20, h = im ? im.h : 20;
  return [[-w / 2, h / 2], [w / 2, h / 2], [w / 2, -h / 2], [-w / 2, -h / 2]]
    .map(([x, y]) => [W[0] * x + W[2] * y + W[4], W[1] * x + W[3] * y + W[5]]);
}

// Barycentric weights of (px, py) in the triangle a, b, c; null when the
// triangle is flat or the point lies outside it.
function bary(px, py, ax, ay, bx, by, cx, cy) {
  const d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
  if (Math.abs(d) < 1e-9) return null;
  const a = ((by - cy) * (px - cx) + (cx - bx) * (py - cy)) / d;
  const b = ((cy - ay) * (px - cx) + (ax - cx) * (py - cy)) / d;
  const c = 1 - a - b;
  return a >= -0.01 && b >= -0.01 && c >= -0.01 ? [a, b, c] : null;
}
