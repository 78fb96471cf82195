// The weights tool: paints the influence of the chosen bone on a bound mesh
// (Setup mode). The brush itself, paint(sx, sy, erase), is the mesh area's: it
// sets TOOLS.weights.paint; until then a press only checks what it would paint.
'use strict';

function weightsPress(sx, sy, w, mods) {
  if (V.mode !== 'setup') { toast('La peinture des poids se fait en mode Construction.'); return null; }
  const s = selectedSlot();
  const att = s && attOf(s, s.attachment);
  if (!attIs(att, 'deformable') || !att.weights) {
    toast('Sélectionne une pièce en maillage lié aux os.');
    return null;
  }
  const paint = TOOLS.weights.paint;
  if (!paint) return null;
  pushUndo();
  const sub = !!mods.alt;
  paint(sx, sy, sub);
  return { kind: 'wpaint', moved: false, sub, free: true, move: (d, w2, m, x, y) => { d.moved = true; paint(x, y, d.sub || !!m.alt); } };
}

TOOLS.weights = {
  key: 'w', label: 'Poids',
  hint: "Glisse sur un maillage lié pour peindre l'influence de l'os choisi (mode Construction). Alt : retirer.",
  brush: true, paint: null, press: weightsPress,
};
