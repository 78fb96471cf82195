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

function sceneBounds(pose) {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  const add = (x, y) => {
    if (x < x0) x0 = x; if (x > x1) x1 = x;
    if (y < y0) y0 = y; if (y > y1) y1 = y;
  };
  for (const s of S.slots) {
    const name = pose.att[s.id];
    const att = name == null ? null : attOf(s, name);
    if (!att || !(att.type === 'region' || att.type === 'mesh')) continue;
    const im = imageOf(att.image);
    if (!im || !im.img) continue;
    if (att.type === 'mesh') {
      const v = meshWorld(s, att, pose);
      for (let i = 0; i < v.length; i += 2) add(v[i], v[i + 1]);
    } else {
      for (const p of regionCorners(s, att, pose)) add(p[0], p[1]);
    }
  }
  if (x0 > x1) for (const b of S.bones) { const W = pose.world[b.id]; if (W) add(W[4], W[5]); }
  if (x0 > x1) return { x0: -200, y0: 0, x1: 200, y1: 400 };
  return { x0, y0, x1, y1 };
}
