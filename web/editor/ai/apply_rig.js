// Compact rig answers into a skeleton: applyRig rebuilds the bones, merges the
// variant pieces, attaches the pieces and binds the meshes the answer names.
'use strict';

// Pieces stay where they are on screen while their bones go.
function clearSkeleton(root) {
  if (!S.bones.includes(root)) S.bones.unshift(root);
  for (const s of S.slots) for (const name of attNames(s)) unbindMesh(s, name);
  for (const s of S.slots) if (s.bone !== root.id) reattachSlot(s.id, root.id);
  S.bones = [root];
  for (const a of S.anims) a.bones = dict();
  dropDeadConstraints();
}

function rigBoneName(v) {
  return typeof v === 'string' || typeof v === 'number' ? String(v).trim().replace(/\s+/g, '_') : '';
}

// The entries of an answer that make a bone: objects with a name other than "root".
function rigEntries(list) {
  return list.filter((e) => {
    if (!e || typeof e !== 'object' || Array.isArray(e)) return false;
    const name = rigBoneName(e.name);
    return !!name && name !== 'root';
  });
}

// Raw answer name → id of the bone made for it; a later bone of the same name wins.
function createRigBones(list, root) {
  const made = dict();
  made.root = root.id;
  for (const e of list) {
    const name = rigBoneName(e.name);
    const parent = own(made, e.parent) || root.id;
    const x = ansNum(e.x) ?? 0, y = ansNum(e.y) ?? 0;
    let tx = ansNum(e.tipX) ?? x, ty = ansNum(e.tipY) ?? y + 1;
    const flat = tx === x && ty === y;
    if (flat) ty = y + 1;
    const b = createBoneWorld(name, parent, x, y, tx, ty);
    if (flat) b.length = 0;
    made[String(e.name)] = b.id;
  }
  return made;
}

function dropSlot(s) {
  S.slots = S.slots.filter((x) => x !== s);
  dropItemTracks('slot', s.id);
  for (const sk of S.skins) if (sk && sk.atts) delete sk.atts[s.id];
}

// The variant's pictures become attachments of the main piece, each where it was.
function mergeVariant(main, v) {
  const P = computePose(false, 0);
  const X = M.mul(M.inv(P.world[main.bone] || M.I), P.world[v.bone] || M.I);
  for (const name of attNames(v)) {
    const att = v.atts[name];
    if (!isFlatPicture(att) || own(main.atts, name)) continue;
    const copy = JSON.parse(JSON.stringify(att));
    placeBy(X, copy);
    main.atts[name] = copy;
  }
  dropSlot(v);
}

function mergeVariants(map) {
  for (const name of Object.keys(map)) {
    const main = firstByName(S.slots, name);
    if (!main || !Array.isArray(map[name])) continue;
    for (const vn of map[name]) {
      const v = firstByName(S.slots, vn);
      if (v && v !== main) mergeVariant(main, v);
    }
  }
}

function attachPieces(map, made) {
  for (const name of Object.keys(map)) {
    const s = firstByName(S.slots, name), id = own(made, map[name]);
    if (s && id && s.bone !== id) reattachSlot(s.id, id);
  }
}

function rigMeshes(list, made) {
  for (const e of list) {
    const s = e && typeof e === 'object' ? firstByName(S.slots, e.slot) : null;
    const att = s && s.attachment != null ? own(s.atts, s.attachment) : null;
    if (!attIs(att, 'picture')) continue;
    const ids = [];
    for (const n of Array.isArray(e.bones) ? e.bones : []) {
      const id = own(made, n);
      if (id && !ids.includes(id)) ids.push(id);
    }
    if (!ids.length || !PIECE_OPS.makeMesh || !PIECE_OPS.bindMesh) continue;
    if (!attIs(att, 'deformable')) PIECE_OPS.makeMesh(s, s.attachment, ansNum(e.cols) || 3, ansNum(e.rows) || 5);
    PIECE_OPS.bindMesh(s, s.attachment, ids);
  }
}

function applyRig(o) {
  if (!o || typeof o !== 'object' || !Array.isArray(o.bones)) throw new Error('Squelette absent de la réponse');
  answerBounds('rig', o);
  const entries = rigEntries(o.bones);
  if (!entries.length) {
    throw answerRefused(LG("La réponse de l'IA ne contient aucun os utilisable : le squelette reste tel quel.",
      "The AI's answer holds no usable bone: the skeleton stays as it was."));
  }
  answerBounds('rigBones', entries.map((e) => ({ name: rigBoneName(e.name) })));
  return runCommand('applyRig', { o, entries });
}

// A checked answer replaces the skeleton: answers the number of bones made.
COMMANDS.applyRig = { undo: true, run: ({ o, entries }) => placeRig(o, entries) };

function placeRig(o, entries) {
  const root = rootBone() || freshRoot();
  clearSkeleton(root);
  const made = createRigBones(entries, root);
  mergeVariants(ansMap(o.variants) || {});
  attachPieces(ansMap(o.attach) || {}, made);
  rigMeshes(Array.isArray(o.meshes) ? o.meshes : [], made);
  select(null);
  setMode('setup');
  refreshAll();
  return S.bones.length - 1;
}
