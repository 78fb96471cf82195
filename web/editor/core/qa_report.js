// Quality report: the message of each kind of item in both languages, item
// identity, the report with its score, and its text form for outside agents.
'use strict';

// kind: [severity, French, English]; {name} values are pieces, bones, images or animations.
var QA_MSG = {
  pivot: ['err', "Le point de rotation de l'os « {bone} » n'est pas sur la pièce « {pieces} » : elle va tourner autour d'un point dans le vide. Place le départ de l'os sur l'articulation, ou redécoupe la pièce pour qu'elle couvre l'articulation.",
    'The pivot of bone {bone} is not on piece {pieces}: it will rotate around empty space. Move the bone start onto the joint, or re-cut the piece so it covers the joint.'],
  flat: ['err', "« {pieces} » et « {others} » se touchent bord à bord à l'articulation « {bone} » : un trou s'ouvrira dès que ça tourne. Il faut une articulation ronde qui passe sous l'autre pièce. Correction : ajouter une rotule cachée dessous.",
    '{pieces} and {others} only touch edge to edge at joint {bone}: a gap will open as soon as it rotates. A rounded joint is needed under the other piece. Fix: add a hidden joint cap underneath.'],
  order: ['warn', "À l'articulation « {bone} », c'est « {bottom} » qui a le bout arrondi : mets-la au-dessus de « {top} » pour cacher la jointure.",
    'At joint {bone}, {bottom} has the rounded end: put it above {top} to hide the seam.'],
  far: ['warn', 'Personnage de profil : « {bone} » (le membre du fond) devrait passer DERRIÈRE le corps, sinon les deux {limbs} se dessinent devant.',
    'Side view: {bone} (the far limb) should go BEHIND the body, otherwise both {limbs} are drawn in front.'],
  notcut: ['err', "L'image « {image} » n'est pas détourée (fond plein). Correction : enlever le fond.",
    'Image {image} has no transparency (solid background). Fix: remove the background.'],
  halo: ['warn', "L'image « {image} » a un halo clair ou vert sur {pct} % de son contour (mauvais détourage). Correction : nettoyer le contour.",
    'Image {image} has a light or green halo on {pct}% of its outline (bad cut-out). Fix: clean the edge.'],
  debris: ['warn', "L'image « {image} » contient {n} petit(s) morceau(x) isolé(s) (restes de découpe). Correction : les enlever.",
    'Image {image} has {n} small stray bit(s) (cut-out leftovers). Fix: remove them.'],
  empty: ['warn', "L'animation « {anim} » est vide.", 'Animation {anim} is empty.'],
  pop: ['warn', 'À-coup sur « {bone} » vers {t} s dans « {anim} » : le mouvement saute d\'un coup. Adoucis la courbe ou ajoute une clé intermédiaire.',
    'Jerk on {bone} near {t} s in {anim}: the motion jumps. Smooth the curve or add an in-between key.'],
  gap: ['err', "Trou à l'articulation « {bone} » (entre « {child} » et « {parent} ») à {t} s dans « {anim} » : {pct} % de la jointure se voit.",
    'Gap at joint {bone} (between {child} and {parent}) at {t} s in {anim}: {pct}% of the joint is uncovered.'],
  detach: ['err', "« {child} » se détache de « {parent} » ({px} px) à {t} s dans « {anim} » : l'os « {bone} » est déplacé. Un membre doit tourner, pas glisser.",
    '{child} detaches from {parent} ({px} px) at {t} s in {anim}: bone {bone} is translated. A limb must rotate, not slide.'],
  flip: ['err', 'Le maillage « {piece} » se retourne (pli) à {t} s dans « {anim} » : rotation trop forte ou poids mal peints (outil W).',
    'Mesh {piece} folds over at {t} s in {anim}: rotation too strong or bad weights (W tool).'],
  limit: ['warn', "« {bone} » tourne de {deg}° dans « {anim} » : au-delà de {lim}° pour ce genre d'articulation, ça casse ou ça ouvre des trous.",
    '{bone} rotates {deg}° in {anim}: beyond {lim}° for this kind of joint it breaks or opens gaps.'],
  volume: ['warn', '« {bone} » change de volume à {t} s ({sx}×{sy}). Écrasement/étirement : garde largeur × hauteur proche de 1 (ex. 1.12 × 0.89).',
    '{bone} changes volume at {t} s ({sx}×{sy}). Squash & stretch: keep width × height close to 1 (e.g. 1.12 × 0.89).'],
  lost: ['err', "À {t} s dans « {anim} », une clé montre « {image} » sur « {piece} », qui n'a pas cette image : la pièce disparaît, dans l'éditeur comme dans le jeu. Choisis une autre image pour cette clé ou supprime-la.",
    'At {t} s in {anim}, a key shows {image} on {piece}, which has no such image: the piece vanishes, in the editor and in the game. Choose another image for this key or delete it.'],
  loop: ['warn', "« {anim} » ne boucle pas proprement (« {bone} » n'est pas pareil au début et à la fin) : ça saute à chaque tour.",
    "{anim} doesn't loop cleanly ({bone} differs at start and end): it jumps every cycle."],
  cell: ['warn', '« {anim} » sort de la case du symbole de {px} px (case {w}×{h}). Normal pour un gros gain, à éviter pour le repos et l\'atterrissage.',
    '{anim} goes {px} px outside the symbol cell ({w}×{h}). Fine for a big win, avoid it for idle and landing.'],
};

var QA_NAME_VALUES = new Set(['piece', 'bone', 'pieces', 'others', 'child', 'parent', 'bottom', 'top', 'image', 'anim']);

function qaMessage(kind, vals) {
  const en = LG(false, true);
  const tpl = QA_MSG[kind][en ? 2 : 1];
  return tpl.replace(/\{(\w+)\}/g, (m, k) => {
    let v = vals[k];
    if (v === undefined || v === null) v = '?';
    if (k === 't') v = Number(v).toFixed(2);
    return en && QA_NAME_VALUES.has(k) ? '"' + v + '"' : String(v);
  });
}

function qaItemKey(it) {
  const e = (v) => (v === undefined || v === null ? '' : v);
  if (it.kind === 'pop') return 'pop|' + e(it.anim) + '|' + e(it.bone);
  return [it.kind, e(it.anim), e(it.slot), e(it.bone), e(it.image)].join('|');
}

// Items as they are made; a second item with a key already met is dropped.
function qaCollector() {
  const items = [], keys = new Set();
  return {
    items,
    add(kind, fields, vals) {
      const it = Object.assign({ sev: QA_MSG[kind][0], kind, anim: null, at: null, fix: null }, fields);
      it.msg = qaMessage(kind, vals || {});
      it.key = qaItemKey(it);
      if (keys.has(it.key)) return null;
      // A fix that would change nothing is not offered.
      if (it.fix && !qaFixChanges(it.fix)) it.fix = null;
      if (it.fix) it.fix.doc = qaDocGen;
      keys.add(it.key);
      items.push(it);
      return it;
    },
  };
}

function qaScore(errors, warnings) {
  return Math.max(0, 100 - 12 * errors - 4 * warnings);
}

function qaReport(items) {
  const errs = items.filter((i) => i.sev === 'err');
  const rest = items.filter((i) => i.sev !== 'err');
  return { items: errs.concat(rest), errors: errs.length, warnings: rest.length, score: qaScore(errs.length, rest.length), at: Date.now() };
}

function qaToText(rep, ai) {
  const all = (rep && rep.items) || [];
  const items = ai === undefined || ai === null ? all : all.filter((i) => i.anim === ai || i.anim === null || i.anim === undefined);
  if (!items.length) return LG('Aucun problème détecté.', 'No problem found.');
  return items.map((i) => (i.sev === 'err' ? '[ERREUR] ' : '[CONSEIL] ') + i.msg).join('\n');
}

// Names as messages print them: "?" for what no longer exists.
function qaBoneName(id) {
  const b = boneById(id);
  return b ? b.name : '?';
}
function qaNames(slots) {
  return slots.map((s) => s.name).join(', ');
}
