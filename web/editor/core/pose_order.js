// The update list, as a game builds it once from its constraints' order: each
// constraint after the bones it reads, the bones under the ones it moves computed
// again after it, then every bone not yet placed, in skeleton order. A frame runs
// it front to back (computePose); a bone entry (its index) computes that bone's
// world from its parent's and its working values, an entry -(k + 1) steps
// constraint k. So a later constraint that turns an ancestor carries only the
// bones it marked again, not those an earlier constraint placed.
'use strict';

var updateListCache = null;

// What the list was built from: the topology, and each constraint's kind and the
// bones it names (a path: its piece's bone).
function conRefs(c) {
  const slot = conIs(c, 'onPiece') ? slotById(c.target) : null;
  return { c, type: c.type, target: c.target, bone: c.bone, bones: Array.isArray(c.bones) ? c.bones.slice() : [], slotBone: slot && slot.bone };
}

function sameRefs(R, c) {
  if (R.c !== c || R.type !== c.type || R.target !== c.target || R.bone !== c.bone) return false;
  const bones = Array.isArray(c.bones) ? c.bones : [];
  if (bones.length !== R.bones.length) return false;
  for (let k = 0; k < bones.length; k++) if (bones[k] !== R.bones[k]) return false;
  if (!conIs(c, 'onPiece')) return true;
  const slot = slotById(c.target);
  return (slot && slot.bone) === R.slotBone;
}

function updateListStale(U, T) {
  if (!U || U.T !== T || U.refs.length !== S.cons.length) return true;
  for (let k = 0; k < S.cons.length; k++) if (!sameRefs(U.refs[k], S.cons[k])) return true;
  return false;
}

function updateList(T) {
  if (updateListStale(updateListCache, T)) {
    updateListCache = { T, refs: S.cons.map(conRefs), list: buildUpdateList(T) };
  }
  return updateListCache.list;
}

// The marks a kind's `sort` uses, by bone id (an unknown id is skipped):
// place: the bone after its parent, once; settle: the constraint after its bones,
// the bones under them marked again, the bones themselves placed.
function buildUpdateList(T) {
  const placed = new Uint8Array(T.n), out = [];
  const at = (id) => (id == null ? undefined : T.idx[id]);
  const placeAt = (i) => {
    if (i === undefined || i < 0 || placed[i]) return;
    placeAt(T.par[i]);
    placed[i] = 1;
    out.push(i);
  };
  // Down through placed bones only: one not placed stops the marking.
  const remarkKids = (i) => {
    for (let k = T.pos[i] + 1; k < T.end[i]; k = T.end[T.dfs[k]]) {
      const j = T.dfs[k];
      if (!placed[j]) continue;
      remarkKids(j);
      placed[j] = 0;
    }
  };
  let con = -1;
  const U = {
    place: (id) => placeAt(at(id)),
    append: () => out.push(-(con + 1)),
    remarkKids: (id) => { const i = at(id); if (i !== undefined) remarkKids(i); },
    mark: (id) => { const i = at(id); if (i !== undefined) placed[i] = 1; },
    settle: (ids) => {
      ids.forEach(U.place);
      U.append();
      ids.forEach(U.remarkKids);
      ids.forEach(U.mark);
    },
  };
  for (con = 0; con < S.cons.length; con++) {
    const c = S.cons[con], K = CON_KINDS[c.type];
    if (K) K.sort(c, U);
  }
  for (let i = 0; i < T.n; i++) placeAt(i);
  return Int32Array.from(out);
}
