// Mesh weights: automatic binding to the nearest bones and the weight brush's
// arithmetic on one vertex. No DOM; callers take the undo snapshot and refresh.
'use strict';

var BIND_NEAREST = 3;
var BIND_MIN = 0.02;
var BRUSH_PRUNE = 0.005;
var BRUSH_MAX_INFL = 4;

// A bound mesh is animated through its bones only: its deform keys go.
function dropDeformKeys(slotId, attName) {
  for (const a of S.anims) {
    const per = own(a.deform, slotId);
    if (per) delete per[attName];
  }
}

// Each bone as a world segment of the setup pose, with its inverse world matrix.
function boneSegments(ids, pose) {
  const out = [];
  for (const id of ids) {
    const b = boneById(id), W = pose.world[id];
    if (!b || !W) continue;
    out.push({ id, ax: W[4], ay: W[5], bx: W[0] * b.length + W[4], by: W[1] * b.length + W[5], inv: M.inv(W) });
  }
  return out;
}

function normalised(list) {
  const sum = list.reduce((s, e) => s + e.w, 0) || 1;
  for (const e of list) e.w = e.w / sum;
  return list;
}

// The squared distance from (px, py) to the segment a–b, without segDist's square
// roots: enough to pass over a segment plainly farther than the ones kept.
function segDist2(px, py, ax, ay, bx, by) {
  const dx = bx - ax, dy = by - ay;
  const len2 = dx * dx + dy * dy;
  const t = len2 === 0 ? 0 : Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / len2));
  const ex = px - (ax + t * dx), ey = py - (ay + t * dy);
  return ex * ex + ey * ey;
}

// The n segments nearest (x, y), nearest first, a tie going to the earlier one:
// one pass, so that binding to thousands of bones sorts none of them. Segments
// within a hair of the farthest kept are measured as segDist measures them.
function nearestSegments(x, y, segs, n) {
  const near = [];
  let far2 = Infinity;
  for (let k = 0; k < segs.length; k++) {
    const g = segs[k];
    if (segDist2(x, y, g.ax, g.ay, g.bx, g.by) > far2) continue;
    const d = segDist(x, y, g.ax, g.ay, g.bx, g.by);
    if (near.length === n && !(d < near[n - 1].d)) continue;
    let at = near.length;
    while (at > 0 && near[at - 1].d > d) at--;
    near.splice(at, 0, { g, k, d });
    if (near.length > n) near.pop();
    if (near.length === n) far2 = near[n - 1].d * near[n - 1].d * (1 + 1e-9) + 1e-12;
  }
  return near;
}

function autoInfluences(x, y, segs) {
  const near = nearestSegments(x, y, segs, BIND_NEAREST);
  const kept = normalised(near.map((n) => ({ g: n.g, w: 1 / Math.pow(n.d + 8, 2.2) }))).filter((e) => e.w >= BIND_MIN);
  return normalised(kept).map(({ g, w }) => {
    const p = M.ap(g.inv, x, y);
    return { b: g.id, w: r3(w), lx: r3(p.x), ly: r3(p.y) };
  });
}

// Why the mesh cannot be bound to these bones, or null: a bone whose setup world is
// flat (a scale of 0 on it or above it) has no inverse, and the vertices' places on
// it would lie some 1e10 px away.
function bindRefusal(boneIds, pose) {
  pose = pose || computePose(false, 0);
  for (const id of boneIds || []) {
    const W = pose.world[id], b = boneById(id);
    if (!W || !b || Math.abs(W[0] * W[3] - W[1] * W[2]) >= 1e-12) continue;
    return 'Liaison impossible : l’os « ' + b.name + ' » est aplati par une échelle 0 (la sienne ou celle d’un os au-dessus) ; rends-lui une échelle avant de lier.';
  }
  return null;
}

function bindMesh(slot, attName, boneIds) {
  const att = own(slot && slot.atts, attName);
  if (!attIs(att, 'deformable') || !Array.isArray(boneIds) || !boneIds.length) return false;
  const pose = computePose(false, 0);
  if (bindRefusal(boneIds, pose)) return false;
  const segs = boneSegments(boneIds, pose);
  if (!segs.length) return false;
  const w = meshWorld(slot, att, pose);
  const weights = [];
  for (let i = 0; i + 1 < w.length; i += 2) weights.push(autoInfluences(w[i], w[i + 1], segs));
  att.weights = weights;
  att.verts = null;
  dropDeformKeys(slot.id, attName);
  return true;
}

// One dab on one vertex: change f for bone id, `local` its position in that
// bone's setup frame. Returns the new influence list (the old one when skipped).
function paintInfluences(infl, id, f, local) {
  let list = infl.map((e) => Object.assign({}, e));
  let mine = list.find((e) => e.b === id);
  if (!mine) {
    if (!(f > 0)) return infl;
    mine = { b: id, w: 0, lx: r3(local.x), ly: r3(local.y) };
    list.push(mine);
  }
  mine.w = Math.min(1, Math.max(0, mine.w + f));
  const rest = 1 - mine.w;
  const others = list.filter((e) => e !== mine);
  const sum = others.reduce((s, e) => s + e.w, 0);
  if (sum > 0.000001) for (const e of others) e.w *= rest / sum;
  else if (others.length) for (const e of others) e.w = rest / others.length;
  else mine.w = 1; // a single influence cannot be painted away
  for (let k = list.length - 1; k >= 0 && list.length > 1; k--) if (list[k].w < BRUSH_PRUNE) list.splice(k, 1);
  list = list.sort((a, b) => b.w - a.w).slice(0, BRUSH_MAX_INFL);
  const total = list.reduce((s, e) => s + e.w, 0) || 1;
  for (const e of list) e.w = r3(e.w / total);
  return list;
}

PIECE_OPS.bindMesh = bindMesh;
