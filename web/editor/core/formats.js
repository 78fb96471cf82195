// The two compact answer formats as the prompts teach them to the model: the
// animation (ANIM_FORMAT2) and the rig.
'use strict';

var ANIM_EXAMPLE = [
  '{',
  '  "name": "idle",',
  '  "duration": 3,',
  '  "bones": {',
  '    "nom_os": {',
  '      "rotate": [[0, 0, "smooth"], [1.5, 8, "smooth"], [3, 0, "smooth"]],',
  '      "translate": [[0, 0, 0, "smooth"], [1.5, 0, 6, "smooth"], [3, 0, 0, "smooth"]],',
  '      "scale": [[0, 1, 1, "smooth"], [1.5, 1.03, 0.98, "smooth"], [3, 1, 1, "smooth"]]',
  '    }',
  '  },',
  '  "slots": { "nom_pièce": [[0, "nom_variante"], [1.2, "autre_variante"], [1.4, "nom_variante"]] },',
];

var ANIM_RULES = [
  'Règles :',
  "1. Les valeurs sont des DÉCALAGES par rapport à la pose de base : rotate = degrés ajoutés (sens anti-horaire positif, y vers le haut), translate = déplacement ajouté dans le repère du parent (en pixels environ), scale = multiplicateur (1 = inchangé).",
  '2. Le dernier élément de chaque clé est la courbe vers la clé suivante : "smooth" (douce), "linear", "stepped" (palier), "in" (démarre doucement), "out" (arrive doucement), "overshoot" (dépasse puis revient, effet rebond), "anticipate" (petit recul avant de partir).',
  "3. Pour une boucle, la dernière clé (temps = duration) doit être identique à la première (temps 0).",
  "4. Les rotations des enfants s'ajoutent à celles des parents. Pour qu'une chaîne (queue, cheveux) ondule, décale dans le temps les clés de chaque os de la chaîne (retard progressif), avec une amplitude qui grandit un peu vers le bout.",
  "5. Si le souhait dit que les pieds ne bougent pas, n'anime pas la racine et garde le bassin presque immobile.",
  "6. Un clignement se fait avec des clés de slots sur la pièce des yeux, par ses variantes : ouvert → mi-clos → fermé → mi-clos → ouvert, à environ 0.04 s d'écart, puis retour à la variante ouverte.",
  "7. Mouvement naturel et propre : amplitudes modérées, anticipation et suivi du mouvement, rien ne se détache. N'invente aucun os ni aucune variante qui n'existe pas.",
];

// The animation format, with draw order and loop.
var ANIM_FORMAT2 = [
  'Réponds UNIQUEMENT avec un objet JSON de cette forme :',
  ANIM_EXAMPLE.concat([
    '  "drawOrder": [[0, ["pièce_du_fond", "...", "pièce_de_devant"]]],',
    '  "loop": true,',
    '  "notes": "une phrase sur ce que tu as fait"',
    '}',
  ]).join('\n'),
  ANIM_RULES.concat([
    '8. "drawOrder" est facultatif : c\'est la liste complète des pièces du fond vers le devant, valable à partir de ce temps ; ne l\'utilise que quand un membre passe de l\'autre côté du corps. "loop" vaut true quand l\'animation tourne en boucle.',
  ]).join('\n'),
].join('\n');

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
