// Selection, tool and mode switches, and the stage's HUD chips.
'use strict';

var TOOLNAMES = {
  move: 'Déplacer', rotate: 'Tourner', scale: 'Échelle', bone: 'Créer un os',
  deform: 'Déformer', ik: 'IK', weights: 'Poids', pan: 'Main',
};
var HINTS = {
  move: 'Clique une pièce ou un os puis glisse. En mode Animation, une clé est posée à la tête de lecture.',
  rotate: "Glisse autour de l'os (ou de la pièce) pour le tourner.",
  scale: 'Glisse pour agrandir ou réduire. Maj : hauteur seule. Alt : largeur seule.',
  bone: "Sélectionne l'os parent, puis clique-glisse pour dessiner un nouvel os.",
  deform: 'Mode Animation : glisse sur un maillage non lié pour le déformer (pinceau).',
  ik: "Attrape le bout d'un bras ou d'une jambe et tire : les os parents suivent. Près du départ d'un os, c'est l'articulation qui est tirée.",
  weights: "Glisse sur un maillage lié pour peindre l'influence de l'os choisi (mode Construction). Alt : retirer.",
  pan: 'Glisse pour déplacer la vue. Molette pour zoomer.',
};

function selectItem(kind, id) {
  V.sel = kind ? { kind, id } : null;
  refreshPanels();
  req();
}

function setTool(t) {
  V.tool = t;
  if (typeof document !== 'undefined') {
    document.querySelectorAll('#tools [data-t]').forEach((b) => b.classList.toggle('on', b.dataset.t === t));
    setText('hudTool', T(TOOLNAMES[t] || t));
    setText('hint', T(HINTS[t] || ''));
    const ik = document.getElementById('bIkLen');
    if (ik) ik.hidden = t !== 'ik';
  }
  req();
}

function setMode(m) {
  V.mode = m;
  if (m === 'setup' && V.playing && typeof togglePlay === 'function') togglePlay(false);
  if (typeof document !== 'undefined') {
    const on = (id, yes) => { const el = document.getElementById(id); if (el) el.classList.toggle('on', yes); };
    on('mSetup', m === 'setup');
    on('mAnim', m === 'anim');
    setText('hudMode', T(m === 'anim' ? 'Animation' : 'Construction'));
    const hud = document.getElementById('hudMode');
    if (hud) hud.classList.toggle('anim', m === 'anim');
  }
  if (m === 'setup' && V.tool === 'deform') setTool('move');
  refreshPanels();
  req();
}

function ikLenLabel() {
  setText('bIkLen', T('Chaîne IK : ' + V.ikLen + ' os'));
}

function cycleIkLen() {
  V.ikLen = V.ikLen >= 4 ? 2 : V.ikLen + 1;
  ikLenLabel();
}

function bonesLabel() {
  setText('bBones', T(V.showBones ? 'Os : visibles' : 'Os : cachés'));
}

function toggleBones() {
  V.showBones = !V.showBones;
  bonesLabel();
  req();
}
