// The bone tool: click-drag from the selected bone draws a child bone (in
// Animation mode it moves, as the move tool does).
'use strict';

function bonePress(sx, sy, w) {
  if (V.mode !== 'setup') return transformPress('move', sx, sy, w);
  const parent = V.sel && V.sel.kind === 'bone' && boneById(V.sel.id) ? V.sel.id : rootId();
  return { kind: 'newbone', moved: false, parent, p0: w, p1: w, free: true, move: boneDrawMove, release: newBoneAtRelease };
}

function boneDrawMove(d, w) {
  d.p1 = w;
  d.moved = true;
  req();
}

function newBoneAtRelease(d) {
  const L = Math.hypot(d.p1[0] - d.p0[0], d.p1[1] - d.p0[1]);
  const end = L < 4 ? [d.p0[0] + 40 / V.zoom, d.p0[1]] : d.p1;
  pushUndo();
  const b = createBoneWorld('os', d.parent, d.p0[0], d.p0[1], end[0], end[1]);
  select({ kind: 'bone', id: b.id });
}

TOOLS.bone = {
  key: 'b', label: 'Créer un os', hint: "Sélectionne l'os parent, puis clique-glisse pour dessiner un nouvel os.",
  press: bonePress,
};
