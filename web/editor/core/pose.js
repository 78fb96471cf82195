// Pose evaluation: setup plus animation gives each bone's working values, then the
// update list (core/pose_order.js) computes the worlds and steps the constraints.
// A pose is a set of records laid out for the bone topology (parents-first
// order, subtree ranges) and the slot list: one matrix and one local record
// per bone, written in place, and the tracks read through the animation's
// plan (core/pose_tracks.js), so a frame allocates nothing. A caller that
// draws pose after pose hands its last one back (`opts.into`) to be written
// over; every other call gets a pose of its own, which no later call changes.
// The topology is rebuilt whenever the bone list or a parent link changes.
// Each constraint kind has a file of its own and a record in CON_KINDS.
'use strict';

// ---- bone topology

var boneTopoCache = null;

function topoStale(T, bones) {
  if (!T || T.bones !== bones || T.n !== bones.length) return true;
  for (let i = 0; i < T.n; i++) {
    if (bones[i].id !== T.ids[i] || bones[i].parent !== T.parents[i]) return true;
  }
  return false;
}

// par[i]: index of the parent, -1 for none; the bone list may hold a child
// before its parent (a project file, a script), and the stage and the export
// both read this one topology. dfs: the bones parents first, in depth-first
// order, so the descendants of bone i are dfs[pos[i]+1 .. end[i]-1].
function boneTopo() {
  const bones = S.bones;
  if (!topoStale(boneTopoCache, bones)) return boneTopoCache;
  const n = bones.length;
  const ids = bones.map((b) => b.id), parents = bones.map((b) => b.parent);
  const idx = Object.create(null);
  ids.forEach((id, i) => { if (!(id in idx)) idx[id] = i; });
  const par = new Int32Array(n).fill(-1);
  for (let i = 0; i < n; i++) {
    const p = parents[i] == null ? undefined : idx[parents[i]];
    if (p !== undefined && p !== i && ids[i] !== 'root') par[i] = p;
  }
  cutParentLoops(par, idx.root);
  const kids = Array.from({ length: n }, () => []);
  for (let i = 0; i < n; i++) if (par[i] >= 0) kids[par[i]].push(i);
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

// A loop of parent links is cut as the project's mending cuts it (mendParentLoops):
// its first bone in list order goes under the root.
function cutParentLoops(par, root) {
  const n = par.length;
  for (let i = 0; i < n; i++) {
    let p = par[i];
    for (let steps = 0; p >= 0 && p !== i && steps < n; steps++) p = par[p];
    if (p === i) par[i] = root === undefined ? -1 : root;
  }
}

// ---- laying out a pose

// world and local by bone id share their records with W and L by bone index;
// col and def hold each slot's colour and deform lists for reuse; trig each
// bone's last angles and their cosines and sines (placeAt).
function newPose(T) {
  const world = dict(), local = dict(), W = new Array(T.n), L = new Array(T.n);
  for (let i = 0; i < T.n; i++) {
    W[i] = [1.5, 0.5, 0.5, 1.5, 0.5, 0.5];   // numbers with fractions: stored as doubles from the start
    L[i] = { x: 0.5, y: 0.5, rotation: 0.5, scaleX: 1.5, scaleY: 1.5, shearY: 0.5 };
    world[T.ids[i]] = W[i];
    local[T.ids[i]] = L[i];
  }
  const color = dict(), col = [];
  for (const s of S.slots) col.push(color[s.id] = [1, 1, 1, 1]);
  const pose = { world, local, att: dict(), deform: dict(), color, order: null };
  const trig = new Float64Array(6 * T.n).fill(NaN);
  Object.defineProperty(pose, 'lay', { value: { T, slots: S.slots.slice(), W, L, col, def: S.slots.map(() => null), trig, lost: false } });
  return pose;
}

// The caller's pose when it was laid out for this topology and slot list.
function poseFor(into, T) {
  const lay = into && into.lay;
  return lay && lay.T === T && sameItems(lay.slots, S.slots) ? into : newPose(T);
}

// Bone i's world W = P · trs(l) in place, the sums of M.mul(P, M.trs(…)); P null:
// W = trs(l). The y axis stands at rotation + 90° + shearY; each axis from its own
// angle, by the runtime's pi, as a game computes it, so the residues match. The
// cosines and sines are computed again only when the bone's angles change.
function placeAt(lay, i, P) {
  const l = lay.L[i], q = lay.trig, o = 6 * i;
  if (q[o] !== l.rotation || q[o + 1] !== l.shearY) {
    const rx = l.rotation * D2R32, ry = (l.rotation + 90 + l.shearY) * D2R32;
    q[o] = l.rotation; q[o + 1] = l.shearY;
    q[o + 2] = Math.cos(rx); q[o + 3] = Math.sin(rx); q[o + 4] = Math.cos(ry); q[o + 5] = Math.sin(ry);
  }
  const sx = l.scaleX, sy = l.scaleY;
  placeAxes(lay.W[i], P, l.x, l.y, q[o + 2] * sx, q[o + 3] * sx, q[o + 4] * sy, q[o + 5] * sy);
}

// W = P · [a, b, cc, d, x, y].
function placeAxes(W, P, x, y, a, b, cc, d) {
  if (!P) {
    W[0] = a; W[1] = b; W[2] = cc; W[3] = d; W[4] = x; W[5] = y;
    return;
  }
  W[0] = P[0] * a + P[2] * b; W[1] = P[1] * a + P[3] * b;
  W[2] = P[0] * cc + P[2] * d; W[3] = P[1] * cc + P[3] * d;
  W[4] = P[0] * x + P[2] * y + P[4]; W[5] = P[1] * x + P[3] * y + P[5];
}

function parentWorld(pose, T, i) {
  return T.par[i] >= 0 ? pose.lay.W[T.par[i]] : null;
}

function copyMat(W, A) {
  for (let k = 0; k < 6; k++) W[k] = A[k];
}

// Both axes of W turned by r radians, in place.
function turnAxes(W, r) {
  const c = Math.cos(r), s = Math.sin(r);
  const a = W[0], b = W[1], cc = W[2], d = W[3];
  W[0] = c * a - s * b; W[1] = s * a + c * b;
  W[2] = c * cc - s * d; W[3] = s * cc + c * d;
}

// ---- the pose

var NO_OPTS = {};
// Bone offsets of the sampled and the blended-from animation, five per bone.
var BONES_A = new Float64Array(0), BONES_B = new Float64Array(0);

function computePose(animated, t, opts) {
  opts = opts || NO_OPTS;
  return POSE_CHECK ? checkedPose(animated, t, opts) : posePass(animated, t, opts);
}

function posePass(animated, t, opts) {
  const A = opts.anim || curAnim();
  const X = opts.mix && opts.mix.anim ? opts.mix : null;
  const T = boneTopo();
  const pose = poseFor(opts.into, T);
  const plan = animated ? tracksPlan(A, T) : null;
  const planX = plan && X ? tracksPlan(X.anim, T) : null;
  poseBones(pose, T, plan, t, planX, X);
  // A blend shows the current animation's attachments and draw order alone (core/blend.js).
  poseSlots(pose, plan, t, planX, X);
  pose.order = animated ? sampleOrder(A, t) || null : null;
  applyConstraints(pose, T, plan, t, opts, planX, X);
  return pose;
}

// Each bone's working values start as its posed local values.
function poseBones(pose, T, plan, t, planX, X) {
  const L = pose.lay.L, bones = S.bones;
  if (BONES_A.length < 5 * T.n) { BONES_A = new Float64Array(5 * T.n); BONES_B = new Float64Array(5 * T.n); }
  const O = plan ? bonesAt(plan, t, BONES_A) : null;
  // A blend writes the values themselves, the animation alone offsets from the setup.
  if (X) blendBones(O, bonesAt(planX, X.t, BONES_B), X, plan, planX, bones);
  for (let i = 0; i < T.n; i++) {
    const o = 5 * i, b = bones[i], l = L[i];
    let x = b.x, y = b.y, r = b.rotation, sx = b.scaleX, sy = b.scaleY;
    if (X) { r = O[o]; x = O[o + 1]; y = O[o + 2]; sx = O[o + 3]; sy = O[o + 4]; }
    else if (O) { r += O[o]; x += O[o + 1]; y += O[o + 2]; sx *= O[o + 3]; sy *= O[o + 4]; }
    l.x = x; l.y = y; l.rotation = r; l.scaleX = sx; l.scaleY = sy; l.shearY = 0;
  }
}

var COL_Q = [1, 1, 1, 1];

// The from animation's deform, a scratch list kept between slots and frames
// (blendDeform never hands it back).
var DEF_X = [];

function poseSlots(pose, plan, t, planX, X) {
  const lay = pose.lay;
  for (let j = 0; j < S.slots.length; j++) {
    const s = S.slots[j], col = lay.col[j];
    const att = plan ? attAt(plan, j, s, t) : s.attachment;
    pose.att[s.id] = att;
    lay.def[j] = plan && att != null ? deformAt(plan, j, att, t, lay.def[j]) : null;
    if (planX) noteShown(X, j, att);
    if (planX && att != null) {
      const of = blendDeformOf(plan, planX, j, s, att, X);
      const F = of & 1 ? deformAt(planX, j, att, X.t, DEF_X) : null;
      if (F) DEF_X = F;
      lay.def[j] = blendDeform(of & 2 ? lay.def[j] : null, F, X.alpha, lay.def[j]);
    }
    pose.deform[s.id] = lay.def[j];
    if (!plan || !colorAt(plan, j, t, col)) slotColorInto(col, s.color);
    if (!planX) continue;
    const q = COL_Q;
    if (!colorAt(planX, j, X.t, q)) slotColorInto(q, s.color);
    // Each animation's colour clamped as its export holds it, then mixed.
    for (let k = 0; k < 4; k++) {
      const c = clamp01(col[k]), f = clamp01(q[k]);
      col[k] = f + (c - f) * X.alpha;
    }
  }
}

// The slot colours of a project are few: parse each text once.
var colorMemo = new Map();

function slotColorInto(out, text) {
  let c = colorMemo.get(text);
  if (!c) {
    if (colorMemo.size > 4096) colorMemo.clear();
    c = hexRgba(text);
    colorMemo.set(text, c);
  }
  for (let k = 0; k < 4; k++) out[k] = c[k];
  return out;
}

function livePose() {
  return computePose(V.mode === 'anim', V.time);
}

// The constraints in their turn in the update list, run front to back: between them
// each bone computes its world where it stands.
function applyConstraints(pose, T, plan, t, opts, planX, X) {
  const phys = physFrame(opts), list = updateList(T), lay = pose.lay, W = lay.W, par = T.par;
  for (let n = 0; n < list.length; n++) {
    const e = list[n];
    if (e >= 0) {
      placeAt(lay, e, par[e] >= 0 ? W[par[e]] : null);
      continue;
    }
    const k = -e - 1, c = S.cons[k];
    const v = plan ? conAt(plan, k, c, t) : conValues(c);
    CON_KINDS[c.type].step(pose, c, planX ? blendConAt(plan, planX, k, c, v, X) : v, phys);
  }
  lay.lost = null;   // not known yet: poseLost finds it when a drawing asks
}

// The setup's values of a blended constraint, as the export writes them.
var CON_SETUP = {};

function blendConAt(plan, planX, k, c, v, X) {
  for (const f of conFields(c)) CON_SETUP[f] = typeof c[f] === 'number' ? r3(c[f]) : c[f];
  const keyed = (P) => !!(P.con[k] && P.con[k].length);
  return blendCon(v, conAt(planX, k, c, X.t), CON_SETUP, X.alpha, conHeld(c), keyed(plan), keyed(planX));
}

// Whether any bone's world in the pose is not a number (a sum of six is finite only
// when each is), found once per pose.
function poseLost(pose) {
  const lay = pose.lay;
  if (!lay) return false;
  if (lay.lost === null) lay.lost = lay.W.some((w) => !Number.isFinite(w[0] + w[1] + w[2] + w[3] + w[4] + w[5]));
  return lay.lost;
}

// ---- changing a pose in place (constraints)

// The bone's world from its new rotation; the bones under it wait for their place in the list.
function setLocalRot(pose, id, rot) {
  const T = pose.lay.T, i = T.idx[id];
  if (i === undefined) return;
  pose.lay.L[i].rotation = rot;
  placeAt(pose.lay, i, parentWorld(pose, T, i));
}

// The working values of a bone whose world a constraint wrote, read back relative
// to its parent's world: the x axis gives rotation and scaleX, the determinant
// scaleY, the angle between the axes a shear of the y axis. A constraint later in
// the list, and the list's next computing of the bone, start from these, which do
// not give back every world: a mirrored one comes back with its y axis reversed.
// A parent scaled to nothing gives values that are not numbers, as in a game,
// and the bone is then not drawn.
// In the runtime's own steps, so that near-singular parents give the same numbers.
function deriveLocal(l, W, P) {
  let a = W[0], b = W[1], c = W[2], d = W[3];
  if (P) {
    const pid = 1 / (P[0] * P[3] - P[2] * P[1]);
    const ia = P[3] * pid, ib = P[2] * pid, ic = P[1] * pid, id = P[0] * pid;
    const dx = W[4] - P[4], dy = W[5] - P[5];
    l.x = dx * ia - dy * ib; l.y = dy * id - dx * ic;
    a = ia * W[0] - ib * W[1]; b = id * W[1] - ic * W[0];
    c = ia * W[2] - ib * W[3]; d = id * W[3] - ic * W[2];
  } else {
    l.x = W[4]; l.y = W[5];
  }
  const sx = Math.sqrt(a * a + b * b);
  if (sx > 1e-4) {
    const det = a * d - c * b;
    l.scaleX = sx; l.scaleY = det / sx;
    l.shearY = -Math.atan2(a * c + b * d, det) * R2D32;
    l.rotation = Math.atan2(b, a) * R2D32;
  } else {
    l.scaleX = 0; l.scaleY = Math.sqrt(c * c + d * d); l.shearY = 0;
    l.rotation = 90 - Math.atan2(d, c) * R2D32;
  }
}

// A constraint that sets world transforms moves every one of its bones from the
// world it had before the constraint, as in the runtime: a chain bone does not
// inherit its parent's move.
function setWorlds(pose, ids, worlds) {
  const { T, W, L } = pose.lay;
  ids.forEach((id, k) => {
    const i = T.idx[id];
    copyMat(W[i], worlds[k]);
    deriveLocal(L[i], W[i], parentWorld(pose, T, i));
  });
}
