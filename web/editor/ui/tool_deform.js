// The deform tool: in Animation mode, a brush drag on an unbound mesh sets a
// deform key at the playhead.
'use strict';

function deformPress(sx, sy, w) {
  const s = selectedSlot();
  const pose = livePose();
  const an = s ? pose.att[s.id] : null;
  const att = s && an != null ? attOf(s, an) : null;
  if (!attIs(att, 'deformable')) { toast('Sélectionne une pièce en maillage pour la déformer.'); return null; }
  if (att.weights) { toast('Ce maillage est lié aux os : anime plutôt les os.'); return null; }
  if (V.mode !== 'anim') { toast('La déformation se fait en mode Animation.'); return null; }
  const v = meshWorld(s, att, pose);
  const sel = [], box = stageBox();
  for (let i = 0; i < v.length / 2; i++) {
    const p = w2s([v[2 * i], v[2 * i + 1]], box);
    const d = Math.hypot(p[0] - sx, p[1] - sy);
    if (d < BRUSH) sel.push({ i, f: Math.pow(1 - d / BRUSH, 1.5) });
  }
  const base = sampleDeform(curAnim(), s.id, an, V.time) || new Array(v.length).fill(0);
  return { kind: 'deform', moved: false, undo: true, move: moveDeform, slot: s, an, att, sel, base, w0: w, inv: M.inv(pose.world[s.bone] || M.I) };
}

function moveDeform(d, w) {
  const v = M.apv(d.inv, w[0] - d.w0[0], w[1] - d.w0[1]);
  const o = d.base.slice();
  for (const { i, f } of d.sel) {
    o[2 * i] = r3((d.base[2 * i] || 0) + v.x * f);
    o[2 * i + 1] = r3((d.base[2 * i + 1] || 0) + v.y * f);
  }
  const A = curAnim();
  const per = A.deform[d.slot.id] || (A.deform[d.slot.id] = dict());
  setKey(per[d.an] || (per[d.an] = []), V.time, { o });
}

TOOLS.deform = {
  key: 'd', label: 'Déformer', hint: 'Mode Animation : glisse sur un maillage non lié pour le déformer (pinceau).',
  brush: true, press: deformPress,
};
