// The hierarchy tree and its buttons: add a bone, delete, draw order.
'use strict';

function treeRow(kind, id, name, depth) {
  const row = el('div', 'it');
  if (V.sel && V.sel.kind === kind && V.sel.id === id) row.classList.add('sel');
  row.style.paddingLeft = 6 + 12 * depth + 'px';
  row.appendChild(el('span', 'ic ' + (kind === 'bone' ? 'bone' : 'slot')));
  row.appendChild(nameEl('span', null, name));
  row.addEventListener('click', () => selectItem(kind, id));
  treeEl.appendChild(row);
}

function refreshTree() {
  treeEl = treeEl || panelEl('tree');
  if (!treeEl) return;
  treeEl.replaceChildren();
  const seen = new Set();
  const walk = (b, depth) => {
    if (seen.has(b.id)) return;
    seen.add(b.id);
    treeRow('bone', b.id, b.name, depth);
    for (let i = S.slots.length - 1; i >= 0; i--) {
      const s = S.slots[i];
      if (s.bone === b.id) treeRow('slot', s.id, s.name, depth + 1);
    }
    for (const c of S.bones) if (c.parent === b.id) walk(c, depth + 1);
  };
  const root = S.bones.find((b) => b.parent == null);
  if (root) walk(root, 0);
}

function addBoneChild() {
  const sel = V.sel;
  const selSlot = selectedSlot();
  const parent = (sel && sel.kind === 'bone' && boneById(sel.id)) || (selSlot && boneById(selSlot.bone)) || boneById('root') || S.bones[0];
  pushUndo();
  const W = computePose(false, 0).world[parent.id] || M.I;
  const tip = boneTipWorld(W, parent.length);
  const dir = parent.length > 0 ? [W[0], W[1]] : [0, 1];
  const b = createBoneWorld('os', parent.id, tip[0], tip[1], tip[0] + 60 * dir[0], tip[1] + 60 * dir[1]);
  V.sel = { kind: 'bone', id: b.id };
  refreshAll();
}

function dropSlotTracks(id) {
  for (const a of S.anims) {
    delete a.slots[id];
    delete a.deform[id];
  }
}

function delSel() {
  const sel = V.sel;
  if (!sel) return;
  if (sel.kind === 'bone') {
    const b = boneById(sel.id);
    if (b && b.parent == null) { toast("L'os racine ne peut pas être supprimé."); return; }
    pushUndo();
    if (b) deleteBone(b.id);
  } else if (sel.kind === 'slot') {
    pushUndo();
    S.slots = S.slots.filter((s) => s.id !== sel.id);
    dropSlotTracks(sel.id);
  }
  V.sel = null;
  refreshAll();
}

// The draw order at the playhead: the animated one, then the pieces it misses.
function orderNow() {
  return slotOrder(computePose(true, V.time)).map((s) => s.id);
}

function moveOrder(d) {
  const s = selectedSlot();
  if (!s) { toast('Sélectionne une pièce.'); return; }
  if (V.mode === 'anim') {
    const ids = orderNow();
    const i = ids.indexOf(s.id), j = i + d;
    if (i < 0 || j < 0 || j >= ids.length) return;
    [ids[i], ids[j]] = [ids[j], ids[i]];
    edit(() => keyOrderNow(ids));
    return;
  }
  const i = S.slots.indexOf(s), j = i + d;
  if (j < 0 || j >= S.slots.length) return;
  edit(() => { [S.slots[i], S.slots[j]] = [S.slots[j], S.slots[i]]; });
}
