// Quality measures read from what pieces really cover: the coverage context of
// a pose (alpha of each piece under a world point), the joints of the rig and
// their geometry in the setup pose, and the orientation of mesh triangles. No DOM.
'use strict';

function qaBoxOf(pts) {
  const b = emptyBox();
  for (let i = 0; i + 1 < pts.length; i += 2) growBox(b, pts[i], pts[i + 1]);
  return [b.x0, b.y0, b.x1, b.y1];
}

function qaEntry(P, s, ord) {
  const name = P.att[s.id];
  const att = name == null ? null : attOf(s, name);
  if (!attIs(att, 'picture')) return null;
  const im = imageOf(att.image);
  if (!im || !im.alpha) return null;
  const col = P.color[s.id];
  if (col && col[3] < 0.05) return null;
  const e = { s, att, im, ord };
  if (attIs(att, 'deformable')) {
    e.mesh = meshWorld(s, att, P);
    e.box = qaBoxOf(e.mesh);
    return e;
  }
  const W = regionWorld(s, att, P);
  const hw = im.w / 2, hh = im.h / 2, corners = [];
  for (const [x, y] of [[-hw, hh], [hw, hh], [hw, -hh], [-hw, -hh]]) corners.push(W[0] * x + W[2] * y + W[4], W[1] * x + W[3] * y + W[5]);
  e.box = qaBoxOf(corners);
  e.inv = M.inv(W);
  return e;
}

function qaBoxCentre(b) {
  return [(b[0] + b[2]) / 2, (b[1] + b[3]) / 2];
}

function qaOrigin(P, id) {
  const W = P.world[id];
  return W ? [W[4], W[5]] : null;
}

function qaCtx(P) {
  const list = [];
  list.by = Object.create(null);
  slotOrder(P).forEach((s, ord) => {
    const e = qaEntry(P, s, ord);
    if (!e) return;
    list.push(e);
    list.by[s.id] = e;
  });
  return list;
}

// Probes land in ten-thousandths of a pixel: the pose's residues (a game's pi
// leans each y axis by about 2.3e-8) never move one across a pixel's edge.
const qaSnap = (v) => Math.round(v * 1e4) / 1e4;

function qaUV(e, x, y) {
  const b = e.box;
  if (!(x >= b[0] - 1 && x <= b[2] + 1 && y >= b[1] - 1 && y <= b[3] + 1)) return null;
  const { im, att } = e;
  if (e.mesh) {
    const v = e.mesh, t = att.tris || [], uv = att.uvs || [];
    for (let i = 0; i + 2 < t.length; i += 3) {
      const a = t[i], b2 = t[i + 1], c = t[i + 2];
      const w = bary(x, y, v[2 * a], v[2 * a + 1], v[2 * b2], v[2 * b2 + 1], v[2 * c], v[2 * c + 1]);
      if (!w) continue;
      const u = w[0] * uv[2 * a] + w[1] * uv[2 * b2] + w[2] * uv[2 * c];
      const vv = w[0] * uv[2 * a + 1] + w[1] * uv[2 * b2 + 1] + w[2] * uv[2 * c + 1];
      return [qaSnap(u * im.w), qaSnap(vv * im.h)];
    }
    return null;
  }
  const I = e.inv;
  const lx = I[0] * x + I[2] * y + I[4], ly = I[1] * x + I[3] * y + I[5];
  return [qaSnap(lx + im.w / 2), qaSnap(im.h / 2 - ly)];
}

function qaA(e, x, y) {
  const uv = qaUV(e, x, y);
  return uv ? alphaAt(e.im, uv[0], uv[1]) : 0;
}

function qaCov(list, x, y) {
  for (const e of list) if (e && qaA(e, x, y) > 64) return true;
  return false;
}

// ---- which bones drive which pieces

function qaSetupAtt(s) {
  return s ? own(s.atts, s.attachment) : undefined;
}

function qaSlotBones(s) {
  const att = qaSetupAtt(s);
  if (!attIs(att, 'deformable') || !Array.isArray(att.weights)) return [s.bone];
  const ids = [];
  for (const infl of att.weights) {
    for (const inf of infl || []) if (inf && inf.w > 0.2 && !ids.includes(inf.b)) ids.push(inf.b);
  }
  return ids;
}

function qaVisibleSlot(s) {
  const att = qaSetupAtt(s);
  if (!attIs(att, 'picture') || !imageOf(att.image)) return null;
  return att;
}

function qaJoints(tree = boneTree()) {
  const drives = new Map();
  for (const s of S.slots) {
    if (!qaVisibleSlot(s)) continue;
    for (const id of qaSlotBones(s)) {
      if (!drives.has(id)) drives.set(id, []);
      drives.get(id).push(s);
    }
  }
  const out = [];
  for (const b of S.bones) {
    if (b.parent == null || !drives.has(b.id)) continue;
    let p = tree.bone(b.parent);
    for (let n = 0; p && !drives.has(p.id) && p.parent != null && tree.bone(p.parent) && n < S.bones.length; n++) p = tree.bone(p.parent);
    if (!p || !drives.has(p.id) || p.parent == null) continue;
    const mine = drives.get(b.id), theirs = drives.get(p.id);
    const child = mine.filter((s) => !theirs.includes(s));
    const parent = theirs.filter((s) => !mine.includes(s));
    if (!child.length || !parent.length) continue;
    out.push({ b, p, child, parent, soft: mine.some((s) => theirs.includes(s)) });
  }
  return out;
}

// ---- joint geometry in the setup pose

function qaJointDir(j, P0) {
  const W = P0.world[j.b.id] || M.I;
  const L = j.b.length;
  let dx, dy;
  if (L > 1) {
    dx = W[0] * L; dy = W[1] * L;
  } else {
    const PW = P0.world[j.p.id] || M.I;
    dx = W[4] - PW[4]; dy = W[5] - PW[5];
    if (Math.hypot(dx, dy) < 1) { dx = W[0]; dy = W[1]; }
  }
  const n = Math.hypot(dx, dy) || 1;
  return [dx / n, dy / n];
}

// Width of the child pieces across the bone, a little way down from the joint.
function qaJointWidth(j, J, d, ce) {
  const L = j.b.length;
  const off = Math.min(30, 0.2 * (L || 40));
  const ox = J[0] + d[0] * off, oy = J[1] + d[1] * off, nx = -d[1], ny = d[0];
  let w = 0;
  for (const side of [1, -1]) {
    for (let k = 1; k <= 150; k++) {
      if (k === 150 || !qaCov(ce, ox + nx * 2 * k * side, oy + ny * 2 * k * side)) { w += 2 * k; break; }
    }
  }
  return w < 8 ? Math.max(12, Math.min(60, 0.35 * (L || 60))) : w;
}

var QA_NEAR = [[0, 0], [1, 0], [-1, 0], [0, 1], [0, -1], [0.7, 0.7], [-0.7, 0.7], [0.7, -0.7], [-0.7, -0.7]];

function qaNear(list, J, nr) {
  return QA_NEAR.some(([x, y]) => qaCov(list, J[0] + x * nr, J[1] + y * nr));
}

function qaJointGeo(j, P0, C0) {
  const ce = j.child.map((s) => C0.by[s.id]).filter(Boolean);
  const pe = j.parent.map((s) => C0.by[s.id]).filter(Boolean);
  if (!ce.length || !pe.length) return null;
  const W = P0.world[j.b.id] || M.I;
  const J = [W[4], W[5]];
  const w = qaJointWidth(j, J, qaJointDir(j, P0), ce);
  const r = Math.max(5, Math.min(90, 0.42 * w));
  const inv = M.inv(P0.world[j.p.id] || M.I);
  const pts = [];
  let both = 0, nc = 0, np = 0;
  for (let iy = -6; iy <= 6; iy++) {
    for (let ix = -6; ix <= 6; ix++) {
      if (ix * ix + iy * iy > 36) continue;
      const x = J[0] + ix * r / 6, y = J[1] + iy * r / 6;
      const c = qaCov(ce, x, y), p = qaCov(pe, x, y);
      if (!c && !p) continue;
      const q = M.ap(inv, x, y);
      pts.push({ lp: [q.x, q.y], c, p });
      if (c && p) both++;
      if (c) nc++;
      if (p) np++;
    }
  }
  const nr = Math.max(4, Math.min(12, 0.1 * w));
  const top = (list) => Math.max(...list.map((e) => e.ord));
  const jq = M.ap(inv, J[0], J[1]);
  const n = pts.length || 1;
  return {
    J, w, r, pts, jp: [jq.x, jq.y], ce, pe,
    childOn: qaNear(ce, J, nr), parentOn: qaNear(pe, J, nr),
    overlap: both / n, covC: nc / n, covP: np / n,
    childTop: top(ce) > top(pe),
  };
}

function qaSigns(att, v) {
  const t = att.tris || [];
  const out = new Int8Array(Math.floor(t.length / 3));
  for (let k = 0; k < out.length; k++) {
    const i = 2 * t[3 * k], j = 2 * t[3 * k + 1], l = 2 * t[3 * k + 2];
    const ar = (v[j] - v[i]) * (v[l + 1] - v[i + 1]) - (v[l] - v[i]) * (v[j + 1] - v[i + 1]);
    out[k] = Math.abs(ar) < 1 ? 0 : ar > 0 ? 1 : -1;
  }
  return out;
}
