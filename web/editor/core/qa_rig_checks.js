// Rig checks of the quality control, in the setup pose: pivots off their
// piece, joints whose pieces only touch or hide the wrong end, and the far limb
// of a side view drawn in front of the body. No DOM.
'use strict';

// Each joint's checks, then each pair of limbs'. A piece on the root is on it on
// purpose (a ground shadow, a prop that must not move): no check asks for its bone.
function qaRigChecks(X) {
  for (const { j, g } of X.joints) qaJointChecks(X, j, g);
  for (const pair of X.RI.pairs) qaFarCheck(X, pair);
}

function qaRotuleFix(j, g) {
  return { type: 'rotule', bone: j.b.id, parent: j.p.id, J: g.J.slice(), radius: g.w / 2, slots: j.child.concat(j.parent).map((s) => s.id) };
}

function qaJointChecks(X, j, g) {
  const at = g.J.slice();
  const base = { slot: j.child[0].id, bone: j.b.id, at };
  const names = { bone: j.b.name, pieces: qaNames(j.child), others: qaNames(j.parent) };
  if (!g.childOn) X.out.add('pivot', Object.assign({}, base), names);
  if (j.soft) return;
  if (g.childOn && g.parentOn && g.overlap < 0.1) {
    X.out.add('flat', Object.assign({}, base, { fix: qaRotuleFix(j, g) }), names);
    return;
  }
  if (g.overlap < 0.1) return;
  const upper = g.childTop ? j.child : j.parent, lower = g.childTop ? j.parent : j.child;
  const upCov = g.childTop ? g.covC : g.covP, lowCov = g.childTop ? g.covP : g.covC;
  if (!(upCov < 0.45 && lowCov > 0.85)) return;
  X.out.add('order', { slot: lower[0].id, bone: j.b.id, at, fix: { type: 'order', move: lower[0].id, above: upper[upper.length - 1].id } },
    { bone: j.b.name, bottom: lower[0].name, top: upper[0].name });
}

// The body a limb hangs from: the first bone up its chain that carries a piece itself.
function qaBodySlots(bone, tree) {
  for (let b = tree.bone(bone.parent), n = 0; b && n <= S.bones.length; b = tree.bone(b.parent), n++) {
    const own = S.slots.filter((s) => s.bone === b.id && qaVisibleSlot(s));
    if (own.length || b.parent == null) return own;
  }
  return [];
}

function qaUnionBox(entries) {
  if (!entries.length) return null;
  return entries.reduce((u, e) => [Math.min(u[0], e.box[0]), Math.min(u[1], e.box[1]), Math.max(u[2], e.box[2]), Math.max(u[3], e.box[3])], entries[0].box);
}

function qaOverlapShare(a, b) {
  const iw = Math.max(0, Math.min(a[2], b[2]) - Math.max(a[0], b[0]));
  const ih = Math.max(0, Math.min(a[3], b[3]) - Math.max(a[1], b[1]));
  const area = (r) => (r[2] - r[0]) * (r[3] - r[1]);
  return (iw * ih) / (Math.min(area(a), area(b)) || 1);
}

function qaFarCheck(X, pair) {
  const [b1, b2] = pair;
  const kinds = X.RI.kinds;
  if (kinds[b1.id] === 'soft') return;
  const paired = new Set(X.RI.pairs.flat().map((b) => b.id));
  if (paired.has(b1.parent) || paired.has(b2.parent)) return;
  const tree = X.RI.tree;
  const la = descSlots(b1.id, tree).filter(qaVisibleSlot), lb = descSlots(b2.id, tree).filter(qaVisibleSlot);
  const body = qaBodySlots(b1, tree);
  if (!la.length || !lb.length || !body.length) return;
  const idx = (list) => Math.min(...list.map((s) => S.slots.indexOf(s)));
  const bi = idx(body), ia = idx(la), ib = idx(lb);
  if (ia < bi || ib < bi) return;
  const drawn = (list) => list.map((s) => X.C0.by[s.id]).filter(Boolean);
  const boxA = qaUnionBox(drawn(la)), boxB = qaUnionBox(drawn(lb));
  if (!boxA || !boxB || qaOverlapShare(boxA, boxB) < 0.3) return;
  let far;
  if (RX_FAR.test(b1.name)) far = 0;
  else if (RX_FAR.test(b2.name)) far = 1;
  else far = ia < ib ? 0 : 1;
  const bone = pair[far], limb = far ? lb : la;
  X.out.add('far', { slot: limb[0].id, bone: bone.id, at: qaOrigin(X.P0, bone.id), fix: { type: 'far', slots: limb.map((s) => s.id), below: body[0].id } },
    { bone: bone.name, limbs: kinds[b1.id] === 'leg' ? LG('jambes', 'legs') : LG('bras', 'arms') });
}
