// Creating constraints and clipping masks ("+ IK", "+ Transformation", "+ Chemin",
// "+ Physique", "+ Masque") and the constraint list of "Contraintes et effets".
'use strict';

var PATH_CHAIN_MAX = 13;

function selBone() {
  const sel = V.sel;
  if (sel && sel.kind === 'bone' && boneById(sel.id)) return sel.id;
  const s = selectedSlot();
  return s ? s.bone : null;
}

// A bone other than the root, or null.
function limbBone(id) {
  const b = id != null ? boneById(id) : null;
  return b && b.parent != null ? b : null;
}

// The links given, then the kind's defaults.
function conRecord(type, base, links) {
  return Object.assign({ id: nid('c'), type, name: uniqueName(base, S.cons) }, links, CON_KINDS[type].defaults);
}

// The new constraint is applied after the others, selected and shown.
function addCon(c, msg) {
  S.cons.push(c);
  select({ kind: 'con', id: c.id });
  refreshAll();
  if (msg) toast(msg);
  return c;
}

// The buttons act on the selected bone (a selected piece stands for its bone):
// name, button, its text and tooltip, the refusal without a limb bone, what is made.
const LIMB_COMMANDS = [
  ['addIK', 'bAddIK', '+ IK', "Crée une contrainte IK sur l'os sélectionné", "Sélectionne l'os du bout du membre (avant-bras, tibia…).", addIK],
  ['addTransform', 'bAddTC', '+ Transformation', "Fait copier un autre os à l'os sélectionné", "Sélectionne d'abord l'os qui doit copier un autre os.", addTransform],
  ['addPath', 'bAddPC', '+ Chemin', "Fait suivre une courbe à la chaîne d'os sélectionnée", 'Sélectionne le premier os de la chaîne qui doit suivre le chemin.', addPath],
  ['addPhysics', 'bAddPH', '+ Physique', "Fait bouger l'os tout seul (rebond)", "Sélectionne l'os qui doit bouger tout seul (oreille, queue, cape…).", addPhysics],
];
// The IK's target is a new bone, the path a new piece.
const LIMB_ADDS = { addIK: 'bones', addPath: 'slots' };
for (const [name, id, label, tip, refusal, make] of LIMB_COMMANDS) {
  COMMANDS[name] = {
    label, tip, buttons: [[id, () => selBone()]], undo: true,
    can: (bone) => (!!limbBone(bone) || refuse(refusal)) && (!LIMB_ADDS[name] || roomOrRefuse(LIMB_ADDS[name])),
    run: (bone) => make(limbBone(bone)),
  };
}

COMMANDS.addClip = {
  label: '+ Masque', tip: 'Masque la pièce sélectionnée', buttons: [['bAddClip', () => (selectedSlot() ? selectedSlot().id : null)]], undo: true,
  can: (id) => {
    const s = id != null ? slotById(id) : null;
    if (!s) return refuse('Sélectionne la pièce à masquer.');
    const att = attOf(s, s.attachment);
    return (!!(att && imageOf(att.image)) || refuse('Sélectionne une pièce avec une image.')) && roomOrRefuse('slots');
  },
  run: (id) => addClip(slotById(id)),
};

// What each made, or null when refused.
function addIKFor(id) { return runCommand('addIK', id) || null; }
function addTransformFor(id) { return runCommand('addTransform', id) || null; }
function addPathFor(id) { return runCommand('addPath', id) || null; }
function addPhysicsFor(id) { return runCommand('addPhysics', id) || null; }
function addClipFor(id) { return runCommand('addClip', id) || null; }

function addIK(b) {
  const W = computePose(false, 0).world[b.id] || M.I;
  const tip = boneTipWorld(W, Math.max(b.length, 1));
  const root = rootId();
  const target = createBoneWorld('cible_' + b.name, root, tip[0], tip[1], tip[0] + 20, tip[1]);
  target.length = 0;
  const bones = b.parent !== root && boneById(b.parent) ? [b.parent, b.id] : [b.id];
  const c = conRecord('ik', 'ik_' + b.name, { bones, target: target.id });
  return addCon(c, 'Contrainte IK créée : déplace l\'os « ' + target.name + ' » et le membre suit.');
}

function addTransform(b) {
  const other = S.bones.find((x) => x !== b && x.parent != null);
  const c = conRecord('transform', 'copie_' + b.name, { bones: [b.id], target: other ? other.id : rootId() });
  return addCon(c);
}

// The bone, then first children down to a bone without any: 13 bones at most.
function pathChain(b) {
  const chain = [b];
  for (let last = b; chain.length < PATH_CHAIN_MAX;) {
    const next = childrenOf(last.id)[0];
    if (!next) break;
    chain.push(next);
    last = next;
  }
  return chain;
}

// Three anchors along the chain, handles a quarter of the way to their neighbours,
// stored in the root bone's frame.
function chainAnchors(chain, pose) {
  const pts = chain.map((b) => { const W = pose.world[b.id] || M.I; return [W[4], W[5]]; });
  const end = chain[chain.length - 1];
  pts.push(boneTipWorld(pose.world[end.id] || M.I, Math.max(end.length, 40)));
  const n = pts.length;
  const A = [pts[0], pts[Math.floor(n / 2)], pts[n - 1]];
  const inv = M.inv(pose.world.root || M.I);
  return A.map((p, i) => {
    const prev = A[Math.max(0, i - 1)], next = A[Math.min(2, i + 1)];
    const q = M.ap(inv, p[0], p[1]), h = M.apv(inv, (next[0] - prev[0]) / 4, (next[1] - prev[1]) / 4);
    return { x: r2(q.x), y: r2(q.y), hx: r2(h.x), hy: r2(h.y) };
  });
}

function addPath(b) {
  const chain = pathChain(b);
  const path = ATT_KINDS.path.make(chainAnchors(chain, computePose(false, 0)), false);
  const piece = newSlot(uniqueName('chemin_' + b.name, S.slots), rootId(), { chemin: path }, 'chemin');
  S.slots.push(piece);
  const c = conRecord('path', 'suivre_' + b.name, { bones: chain.map((x) => x.id), target: piece.id });
  return addCon(c, 'Chemin créé : sélectionne la pièce « ' + piece.name + ' » pour déplacer ses points.');
}

function addPhysics(b) {
  const c = conRecord('physics', 'physique_' + b.name, { bone: b.id });
  return addCon(c, "Physique ajoutée : lis l'animation pour voir l'os rebondir.");
}

// The mask's corners over the piece's picture (a mesh: over the whole scene), in its bone's frame.
function clipCorners(s, att, pose) {
  let pts;
  if (isFlatPicture(att)) pts = regionCorners(s, att, pose);
  else {
    const B = sceneBounds(pose);
    pts = [[B.x0, B.y1], [B.x1, B.y1], [B.x1, B.y0], [B.x0, B.y0]];
  }
  const inv = M.inv(pose.world[s.bone] || M.I);
  return pts.map(([x, y]) => { const q = M.ap(inv, x, y); return { x: r2(q.x), y: r2(q.y) }; });
}

function addClip(s) {
  const att = attOf(s, s.attachment);
  const clip = ATT_KINDS.clipping.make(clipCorners(s, att, computePose(false, 0)), s.id);
  const mask = newSlot(uniqueName('masque_' + s.name, S.slots), s.bone, { masque: clip }, 'masque');
  S.slots.splice(S.slots.indexOf(s), 0, mask);
  select({ kind: 'slot', id: mask.id });
  refreshAll();
  toast('Masque créé : déplace ses coins (outil V) pour choisir la partie visible.');
  return mask;
}

// ---- the lists of "Contraintes et effets"

function listRow(into, icon, text, selected, onClick) {
  const row = el('div', 'it' + (selected ? ' sel' : ''));
  if (icon) row.appendChild(el('span', icon));
  row.appendChild(nameEl('span', null, text));
  row.addEventListener('click', onClick);
  into.appendChild(row);
  return row;
}

function isSel(kind, id) {
  return !!(V.sel && V.sel.kind === kind && V.sel.id === id);
}

function refreshConList() {
  const list = $id('conList');
  if (!list) return;
  list.replaceChildren();
  for (const c of S.cons) {
    const row = listRow(list, 'ic ' + c.type, c.name, isSel('con', c.id), () => selectItem('con', c.id));
    row.appendChild(el('span', 'note', ' · ' + T(conKindLabel(c))));
  }
}

function refreshCon() {
  ensureChangedModel();
  refreshConList();
  refreshSkinSel();
  refreshEvList();
}

function bindCon() {
  bindSkins();
  bindEvents();
  TOOLS.weights.paint = weightPaint;
}

PANEL_REFRESHERS.push((light) => { if (!light) refreshCon(); });
INSPECTOR_PAGES.con = (sel) => { const c = conById(sel.id); if (c) inspCon(c); };
BONE_ACTIONS.push({ label: 'Contrainte IK', run: (b) => addIKFor(b.id) }, { label: 'Physique (rebond)', run: (b) => addPhysicsFor(b.id) });
