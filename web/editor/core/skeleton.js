// Structure edits of bones and pieces that keep every world placement of the
// setup pose: re-parenting, moving a piece to another bone, drawing a bone in
// world space and deleting one. Callers take the undo snapshot and refresh.
'use strict';

function setupWorld(id) {
  return computePose(false, 0).world[id] || M.I;
}

function decTo3(A) {
  const d = M.dec(A);
  return { x: r3(d.x), y: r3(d.y), rotation: r3(d.rotation), scaleX: r3(d.scaleX), scaleY: r3(d.scaleY) };
}

function reparentBone(id, parentId) {
  const b = boneById(id);
  if (!b || b.parent == null || !boneById(parentId)) return false;
  if (parentId === id || isDesc(parentId, id)) return false;
  moveUnder([b], parentId, computePose(false, 0));
  sortBones();
  return true;
}

// Bones put under parentId, each keeping its world placement in `pose` (the setup pose).
function moveUnder(bones, parentId, pose) {
  const inv = M.inv(pose.world[parentId] || M.I);
  for (const b of bones) {
    Object.assign(b, decTo3(M.mul(inv, pose.world[b.id] || M.I)));
    b.parent = parentId;
  }
}

// Path anchors and mask corners carried through X, handles through its linear part.
function placePoints(X, pts) {
  for (const p of pts) {
    if (!p || typeof p !== 'object') continue;
    const q = M.ap(X, numOr(p.x, 0), numOr(p.y, 0));
    p.x = r2(q.x);
    p.y = r2(q.y);
    if (p.hx === undefined && p.hy === undefined) continue;
    const h = M.apv(X, numOr(p.hx, 0), numOr(p.hy, 0));
    p.hx = r2(h.x);
    p.hy = r2(h.y);
  }
}

// Setup vertices, points or a stored region placement carried through X.
function placeBy(X, att) {
  if (isFlatPicture(att)) {
    Object.assign(att, decTo3(M.mul(X, M.trs(att.x, att.y, att.rotation, att.scaleX, att.scaleY))));
    return;
  }
  if (Array.isArray(att.pts)) placePoints(X, att.pts);
  if (Array.isArray(att.verts)) {
    for (let i = 0; i + 1 < att.verts.length; i += 2) {
      const p = M.ap(X, att.verts[i], att.verts[i + 1]);
      att.verts[i] = r3(p.x);
      att.verts[i + 1] = r3(p.y);
    }
  }
  if (att.region && typeof att.region === 'object') {
    const g = att.region;
    Object.assign(g, decTo3(M.mul(X, M.trs(g.x || 0, g.y || 0, g.rotation || 0, g.scaleX ?? 1, g.scaleY ?? 1))));
  }
}

function reattachSlot(slotId, boneId) {
  const s = slotById(slotId);
  argCheck(s, 'reattachSlot', 'pièce inconnue « ' + slotId + ' »', 'unknown piece "' + slotId + '"');
  argCheck(boneById(boneId), 'reattachSlot', 'os inconnu « ' + boneId + ' »', 'unknown bone "' + boneId + '"');
  placeOn(s, boneId, computePose(false, 0));
}

// Piece s hung on bone boneId, keeping where `pose` (the setup pose) shows it.
function placeOn(s, boneId, pose) {
  const X = M.mul(M.inv(pose.world[boneId] || M.I), pose.world[s.bone] || M.I);
  // The piece's replacements in other skins hang on the same bone.
  const sets = [s.atts].concat(S.skins.slice(1).map((sk) => own(sk.atts, s.id)));
  for (const atts of sets) {
    for (const att of Object.values(atts || {})) if (att && typeof att === 'object') placeBy(X, att);
  }
  s.bone = boneId;
}

function createBoneWorld(name, parentId, x0, y0, x1, y1) {
  argCheck(boneById(parentId), 'createBoneWorld', 'os parent inconnu « ' + parentId + ' »', 'unknown parent bone "' + parentId + '"');
  argCheck(isPoint([x0, y0]) && isPoint([x1, y1]), 'createBoneWorld', 'coordonnées x0, y0, x1, y1 finies attendues', 'finite coordinates x0, y0, x1, y1 expected');
  const angle = Math.atan2(y1 - y0, x1 - x0) * R2D;
  const L = M.mul(M.inv(setupWorld(parentId)), M.trs(x0, y0, angle, 1, 1));
  const b = Object.assign({ id: nid('b'), name: uniqueName(name || 'os', S.bones), parent: parentId },
    decTo3(L), { length: r3(Math.hypot(x1 - x0, y1 - y0)) });
  S.bones.push(b);
  sortBones();
  return b;
}

// A bound mesh frozen into plain vertices of its slot's bone, where the setup pose shows it.
function unbindMesh(slot, attName) {
  const att = own(slot.atts, attName);
  if (!attIs(att, 'deformable') || !att.weights) return;
  const pose = computePose(false, 0);
  const inv = M.inv(pose.world[slot.bone] || M.I);
  const w = meshWorld(slot, att, pose);
  const verts = [];
  for (let i = 0; i + 1 < w.length; i += 2) {
    const p = M.ap(inv, w[i], w[i + 1]);
    verts.push(r3(p.x), r3(p.y));
  }
  att.verts = verts;
  att.weights = null;
}

function weightBones(att) {
  const ids = new Set();
  for (const infl of att.weights || []) for (const i of infl || []) if (i) ids.add(i.b);
  return ids;
}

function deleteBone(id) {
  const b = boneById(id);
  if (!b || b.parent == null) return;
  // One pose for all: moving a child or a piece moves nothing the others are placed by.
  const pose = computePose(false, 0);
  const kids = childrenOf(id);
  moveUnder(kids, b.parent, pose);
  if (kids.length) sortBones();
  for (const s of S.slots) if (s.bone === id) placeOn(s, b.parent, pose);
  for (const s of S.slots) {
    for (const name of Object.keys(s.atts || {})) {
      const att = s.atts[name];
      if (att && Array.isArray(att.weights) && weightBones(att).has(id)) unbindMesh(s, name);
    }
  }
  S.bones = S.bones.filter((x) => x !== b);
  dropItemTracks('bone', id);
  dropDeadConstraints();
}

// A constraint naming a bone or piece that is gone would be exported naming nothing:
// a chain loses the missing members and lives on while any remain; a constraint
// without its target, its bone or any member goes, with its keys.
function dropDeadConstraints() {
  const live = (id) => !!(boneById(id) || slotById(id));
  for (const c of S.cons.slice()) {
    if (Array.isArray(c.bones)) c.bones = c.bones.filter(live);
    const members = Array.isArray(c.bones) ? c.bones.length > 0 : true;
    const bone = c.bone == null || live(c.bone);
    const target = c.target == null || live(c.target);
    if (members && bone && target) continue;
    S.cons = S.cons.filter((x) => x !== c);
    dropItemTracks('con', c.id);
  }
}
