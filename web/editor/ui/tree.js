// The hierarchy tree and its buttons: add a bone, delete, draw order.
'use strict';

var treeEl = null;  // found at the first build

function treeRow(into, kind, id, name, depth) {
  const row = el('div', 'it');
  if (isSelected(kind, id)) row.classList.add('sel');
  row.dataset.kind = kind;
  row.dataset.id = id;
  row.style.paddingLeft = 6 + 12 * depth + 'px';
  row.appendChild(el('span', 'ic ' + (kind === 'bone' ? 'bone' : 'slot')));
  row.appendChild(nameEl('span', null, name));
  row.title = shownName(name, NAME_MAX);
  row.setAttribute('translate', 'no');
  row.addEventListener('click', () => selectItem(kind, id));
  into.appendChild(row);
}

function isSelected(kind, id) { return !!(V.sel && V.sel.kind === kind && V.sel.id === id); }

// The rows the tree last built, as text: a refresh that would build the same rows
// (a selection, an edit of a value) only moves the highlight.
let treeShown = null;

function refreshTree() {
  treeEl = treeEl || $id('tree');
  if (!treeEl) return;
  const rows = [];
  // Children and pieces listed per bone once: linear in the project, not quadratic.
  const kids = new Map(), pieces = new Map();
  const add = (map, key, v) => { const l = map.get(key); if (l) l.push(v); else map.set(key, [v]); };
  for (const c of S.bones) add(kids, c.parent, c);
  for (let i = S.slots.length - 1; i >= 0; i--) add(pieces, S.slots[i].bone, S.slots[i]);
  const seen = new Set();
  const walk = (b, depth) => {
    if (seen.has(b.id)) return;
    seen.add(b.id);
    rows.push(['bone', b.id, b.name, depth]);
    for (const s of pieces.get(b.id) || []) rows.push(['slot', s.id, s.name, depth + 1]);
    for (const c of kids.get(b.id) || []) walk(c, depth + 1);
  };
  const root = S.bones.find((b) => b.parent == null);
  if (root) walk(root, 0);
  const shown = JSON.stringify(rows);
  if (shown === treeShown) {
    for (const row of treeEl.querySelectorAll('.it')) row.classList.toggle('sel', isSelected(row.dataset.kind, row.dataset.id));
    return;
  }
  treeShown = shown;
  fillList(treeEl, rows.map((r) => (into) => treeRow(into, ...r)));
}

COMMANDS.addBoneChild = {
  label: '+ Os', tip: 'Ajouter un os enfant', buttons: ['bAddBone'],
  undo: true, refresh: 'all',
  can: () => roomOrRefuse('bones'),
  run: () => {
    const sel = V.sel;
    const selSlot = selectedSlot();
    const parent = (sel && sel.kind === 'bone' && boneById(sel.id)) || (selSlot && boneById(selSlot.bone)) || boneById('root') || S.bones[0];
    const W = computePose(false, 0).world[parent.id] || M.I;
    const tip = boneTipWorld(W, parent.length);
    const dir = parent.length > 0 ? [W[0], W[1]] : [0, 1];
    const b = createBoneWorld('os', parent.id, tip[0], tip[1], tip[0] + 60 * dir[0], tip[1] + 60 * dir[1]);
    select({ kind: 'bone', id: b.id });
  },
};

// A bone with its keys (its children and pieces keep their place), or a piece
// with its tracks; any other selection is only cleared.
COMMANDS.delSel = {
  label: 'Suppr.', tip: 'Supprimer (Suppr)', buttons: ['bDel'],
  undo: true, refresh: 'all',
  can: () => {
    const sel = V.sel;
    if (!sel) return false;
    const b = sel.kind === 'bone' && boneById(sel.id);
    return !(b && b.parent == null) || refuse("L'os racine ne peut pas être supprimé.");
  },
  run: () => {
    const sel = V.sel;
    if (sel.kind === 'bone' && boneById(sel.id)) deleteBone(sel.id);
    if (sel.kind === 'slot') {
      S.slots = S.slots.filter((s) => s.id !== sel.id);
      dropItemTracks('slot', sel.id);
      dropDeadConstraints();
    }
    select(null);
  },
};

// The draw order at the playhead: the animated one, then the pieces it misses.
function orderNow() {
  return slotOrder(computePose(true, V.time)).map((s) => s.id);
}

// The order after moving the selected piece d places (front +1, back -1), or
// null at an end. In Animation mode it is the order at the playhead, keyed.
function movedOrder(d) {
  const s = selectedSlot();
  const ids = V.mode === 'anim' ? orderNow() : S.slots.map((x) => x.id);
  const i = ids.indexOf(s.id), j = i + d;
  if (i < 0 || j < 0 || j >= ids.length) return null;
  [ids[i], ids[j]] = [ids[j], ids[i]];
  return ids;
}

COMMANDS.moveOrder = {
  buttons: [['bFwd', 1], ['bBack', -1]],
  undo: true, refresh: 'all',
  can: (d) => (!!selectedSlot() || refuse('Sélectionne une pièce.')) && !!movedOrder(d),
  run: (d) => {
    const ids = movedOrder(d);
    if (V.mode === 'anim') { keyOrderNow(ids); return; }
    const byId = new Map(S.slots.map((x) => [x.id, x]));
    S.slots = ids.map((id) => byId.get(id));
  },
};

function addBoneChild() { return runCommand('addBoneChild'); }
function delSel() { return runCommand('delSel'); }
function moveOrder(d) { return runCommand('moveOrder', d); }
