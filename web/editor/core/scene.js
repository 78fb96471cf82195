// Scene queries over a pose: draw order, attachments in world space, bounds.
'use strict';

function slotOrder(pose) {
  if (!pose.order) return S.slots;
  const byId = new Map(S.slots.map((s) => [s.id, s]));
  const out = [];
  for (const id of pose.order) {
    const s = byId.get(id);
    if (s) { out.push(s); byId.delete(id); }
  }
  for (const s of S.slots) if (byId.has(s.id)) out.push(s);
  return out;
}

// The pose's pieces in draw order, each with the mask clipping it, as a game
// clips: a mask clips from its own piece to its end piece (or the end of the
// draw order), and a mask met while one is clipping is skipped entirely. A mask
// of fewer than three points is no mask (the export leaves it out).
// visit(slot, att, mask, ends): mask is the clipping slot in force (on a mask's
// own slot, itself when it starts clipping there); ends: the clip stops after
// this piece.
function walkMasks(pose, visit) {
  let mask = null, end = null;
  for (const s of slotOrder(pose)) {
    const name = pose.att[s.id];
    const att = name == null ? null : attOf(s, name);
    if (attIs(att, 'clips') && Array.isArray(att.pts) && att.pts.length >= 3) {
      if (!mask) { mask = s; end = att.end || null; }
      visit(s, att, mask, false);
      continue;
    }
    const ends = !!mask && end === s.id;
    visit(s, att, mask, ends);
    if (ends) mask = null;
  }
}

// Whether a piece is drawn: a game draws nothing on a bone whose world is not a
// number (a constraint's bone under a parent scaled to nothing), nor a mesh
// weighted to one.
function pieceDrawn(pose, s, att) {
  if (!poseLost(pose)) return true;
  const fine = (id) => { const W = pose.world[id]; return !W || W.every(Number.isFinite); };
  if (!fine(s.bone)) return false;
  if (!att || !Array.isArray(att.weights)) return true;
  return att.weights.every((infl) => (infl || []).every((i) => !i || fine(i.b)));
}

// The mesh's vertices in world space as x, y pairs: into out when it has the
// length (a caller drawing frame after frame passes its last list), else a new list.
function meshWorld(slot, att, pose, out) {
  if (Array.isArray(att.weights)) return weightedWorld(att.weights, pose, out);
  const W = pose.world[slot.bone] || M.I;
  const v = Array.isArray(att.verts) ? att.verts : [];
  const off = pose.deform && pose.deform[slot.id];
  const o = listOf(out, v.length);
  for (let i = 0; i < v.length; i += 2) {
    const x = v[i] + ((off && off[i]) || 0), y = v[i + 1] + ((off && off[i + 1]) || 0);
    o[i] = W[0] * x + W[2] * y + W[4];
    o[i + 1] = W[1] * x + W[3] * y + W[5];
  }
  return o;
}

function listOf(out, n) {
  return out && out.length === n ? out : new Array(n);
}

// Each weights list is read through a flat copy: the bones it names, each
// looked up once a frame, and per influence its bone's place among them, its
// weight and its point. The copy is kept while the model's change counter
// stays the same: code that edits a list in place (the weight brush) calls
// modelChanged().
var weightForms = new WeakMap();

function weightForm(weights) {
  let F = weightForms.get(weights);
  if (F && F.rev === modelRev) {
    if (POSE_CHECK) checkKept(F, flatWeights(weights), 'weights');
    return F;
  }
  F = flatWeights(weights);
  weightForms.set(weights, F);
  return F;
}

function flatWeights(weights) {
  const uniq = [], at = new Map(), cnt = new Int32Array(weights.length), bone = [], f = [];
  weights.forEach((infl, i) => {
    cnt[i] = infl.length;
    for (const inf of infl) {
      if (!at.has(inf.b)) { at.set(inf.b, uniq.length); uniq.push(inf.b); }
      bone.push(at.get(inf.b));
      f.push(inf.w, inf.lx, inf.ly);
    }
  });
  return { rev: modelRev, uniq, mats: uniq.map(() => M.I), cnt, bone: Int32Array.from(bone), f: Float64Array.from(f) };
}

function weightedWorld(weights, pose, out) {
  const { uniq, mats, cnt, bone, f } = weightForm(weights);
  for (let u = 0; u < uniq.length; u++) mats[u] = pose.world[uniq[u]] || M.I;
  const o = listOf(out, 2 * cnt.length);
  let k = 0;
  for (let i = 0; i < cnt.length; i++) {
    let x = 0, y = 0;
    for (const end = k + cnt[i]; k < end; k++) {
      const W = mats[bone[k]], w = f[3 * k], lx = f[3 * k + 1], ly = f[3 * k + 2];
      x += w * (W[0] * lx + W[2] * ly + W[4]);
      y += w * (W[1] * lx + W[3] * ly + W[5]);
    }
    o[2 * i] = x;
    o[2 * i + 1] = y;
  }
  return o;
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

function sceneBounds(pose) {
  const box = emptyBox();
  const add = (x, y) => growBox(box, x, y);
  for (const s of S.slots) {
    const name = pose.att[s.id];
    const att = name == null ? null : attOf(s, name);
    if (!attIs(att, 'picture')) continue;
    const im = imageOf(att.image);
    if (!im || !im.img) continue;
    if (attIs(att, 'deformable')) {
      const v = meshWorld(s, att, pose);
      for (let i = 0; i < v.length; i += 2) add(v[i], v[i + 1]);
    } else {
      for (const p of regionCorners(s, att, pose)) add(p[0], p[1]);
    }
  }
  if (box.x0 > box.x1) for (const b of S.bones) { const W = pose.world[b.id]; if (W) add(W[4], W[5]); }
  if (box.x0 > box.x1) return { x0: -200, y0: 0, x1: 200, y1: 400 };
  return box;
}
