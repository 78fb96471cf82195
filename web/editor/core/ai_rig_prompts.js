// The AI rig workflow, what Claude is told: the request for the skeleton of an
// assembled character, the check of each verification pass, and the compact rig
// format its answers take.
'use strict';

function rigPrompt(wish, single) {
  const parts = ['Tu es rigger 2D expert (Spine). Construis le squelette de ce personnage, pour l\'animer ensuite (machine à sous).'];
  if (wish) parts.push("Indication de l'utilisateur : " + wish);
  if (single) {
    parts.push('IMPORTANT : le personnage est UNE SEULE IMAGE (pièce "' + single.name + '"). Elle sera découpée automatiquement ' +
      "après toi : chaque pixel ira à l'os le plus proche. Mets donc un os par partie qui bouge (tête, torse, bassin, haut de bras, " +
      'avant-bras, main, cuisse, bas de jambe, pied, une queue en 2-3 os), chacun tracé par le milieu de sa partie, de ' +
      "l'articulation jusqu'au bout, et que les os couvrent tout le dessin. Laisse \"attach\", \"variants\" et \"meshes\" vides.");
  }
  parts.push('PIÈCES (repère monde : x à droite, y vers le HAUT, sol y=0) :\n' + piecesDesc());
  parts.push("L'image jointe montre le personnage avec une grille de coordonnées monde (lignes bleues = x, lignes rouges = y) " +
    'pour lire les positions précisément' + (single ? '' : ', et le nom de chaque pièce écrit à son centre') + '.');
  parts.push(RIG_FORMAT);
  return parts.join('\n\n');
}

function rigCheckPrompt() {
  return [
    "Tu es rigger 2D expert. Regarde le squelette que tu as proposé, dessiné sur le personnage (os, noms, axes, grille). Vérifie trois choses :",
    "1. chaque articulation est au bon endroit (épaule, coude, poignet, hanche, genou, cheville, cou, base de la queue) ;",
    "2. chaque pièce est portée par le bon os ;",
    '3. la chaîne de la queue suit sa forme.',
    'SQUELETTE ACTUEL :\n' + JSON.stringify(rigToCompact()),
    'PIÈCES :\n' + piecesDesc(),
    'Si tout est correct, réponds {"ok": true, "notes": "..."}. Sinon réponds {"ok": false, "notes": "ce que tu corriges", "rig": le squelette complet corrigé}.',
    RIG_FORMAT,
  ].join('\n\n');
}

var RIG_FORMAT = [
  'Réponds UNIQUEMENT avec un objet JSON de cette forme :',
  '{',
  '  "bones": [',
  '    { "name": "bassin", "parent": "root", "x": 0, "y": 420, "tipX": 0, "tipY": 520 }',
  '  ],',
  '  "attach": { "nom_pièce": "nom_os" },',
  '  "variants": { "pièce_principale": ["pièce_variante"] },',
  '  "meshes": [{ "slot": "nom_pièce", "bones": ["os1", "os2", "os3"], "cols": 3, "rows": 6 }],',
  '  "notes": "une phrase"',
  '}',
  'Règles :',
  "1. Coordonnées monde (x vers la droite, y vers le haut, sol à y = 0) ; (x, y) est le départ de l'os (l'articulation), (tipX, tipY) son bout.",
  '2. "root" existe déjà en (0, 0) et tous les os descendent de lui. Un parent doit être listé avant ses enfants.',
  "3. Hiérarchie classique : root → bassin → torse → cou/tête ; torse → épaules → haut de bras → avant-bras → main ; bassin → cuisses → bas de jambes → pieds. Les articulations sont aux vraies articulations des pièces (épaule, coude, poignet, hanche, genou, cheville).",
  "4. Queue, cheveux et longues oreilles : une chaîne de 2 à 4 os qui suit la forme, avec un maillage lié pour qu'elle plie en douceur. Le torse peut aussi être un maillage lié à 2 os (bassin et torse) pour la respiration.",
  '5. "variants" regroupe les pièces qui se remplacent (yeux ouverts, mi-clos et fermés ; têtes d\'expression ; bouches). La pièce principale reste visible, les autres deviennent ses variantes.',
  "6. Chaque pièce visible doit être rattachée à l'os qui doit la porter. N'invente aucune pièce.",
].join('\n');
