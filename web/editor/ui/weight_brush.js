// The weight brush (tool W): one dab per press and move on the selected bound
// mesh, and its settings at the end of the mesh piece's page.
'use strict';

var BRUSH_FALLOFF = 1.2;
var BRUSH_STRENGTH = 0.1;

function brushMesh() {
  const s = selectedSlot();
  const att = s && attOf(s, s.attachment);
  return attIs(att, 'deformable') && Array.isArray(att.weights) ? { s, att } : null;
}

// Relies on the undo snapshot taken at the stroke's press.
function weightPaint(sx, sy, remove) {
  const hit = brushMesh();
  if (!hit || !V.wBone) return;
  const pose = computePose(false, 0);
  const WB = pose.world[V.wBone];
  if (!WB) return;
  const inv = M.inv(WB), box = stageBox();
  const strength = (V.wStrength || BRUSH_STRENGTH) * (remove ? -1 : 1);
  const w = meshWorld(hit.s, hit.att, pose);
  const weights = hit.att.weights;
  for (let i = 0; i < weights.length; i++) {
    const p = w2s([w[2 * i], w[2 * i + 1]], box);
    const d = Math.hypot(p[0] - sx, p[1] - sy);
    if (d > BRUSH) continue;
    const f = Math.pow(1 - d / BRUSH, BRUSH_FALLOFF) * strength;
    weights[i] = paintInfluences(weights[i] || [], V.wBone, f, M.ap(inv, w[2 * i], w[2 * i + 1]));
  }
  modelChanged();   // the list was edited in place
  req();
}

// View state only: no undo step, no refresh.
function inspWeights(s, att) {
  if (V.tool !== 'weights' || !Array.isArray(att.weights)) return;
  const used = weightBones(att);
  if (!V.wBone || !boneById(V.wBone)) V.wBone = used.values().next().value || null;
  inspEl.appendChild(h3(T('Peinture des poids')));
  const opts = S.bones.map((b) => [b.id, b.name + (used.has(b.id) ? ' ●' : '')]);
  field('Os à peindre', V.wBone, (id) => { V.wBone = id; req(); }, { select: opts, names: true });
  field('Force', V.wStrength || BRUSH_STRENGTH, (v) => { V.wStrength = Math.min(1, Math.max(0.01, v)); }, { step: '0.05' });
  line('Glisse sur le maillage pour donner plus de poids à cet os (rouge = 100 %, bleu = 0 %). Alt + glisser : en retirer.');
}

INSPECTOR_SECTIONS.mesh.push(inspWeights);
