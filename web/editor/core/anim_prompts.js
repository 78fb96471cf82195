// The AI animation workflow, what Claude is told: the request for an animation, the
// check of each verification pass, and the compact format its answers take. A wish
// that carries the animator's rules already (a perfect prompt) is not given them twice.
'use strict';

// The opening words of the animator's rules (animRules), in either language.
var RULES_MARKS = ["RÈGLES D'UN ANIMATEUR", 'RULES OF A PROFESSIONAL'];

function animPrompt(wish) {
  const rules = RULES_MARKS.some((m) => wish.includes(m)) ? '' : '\n\n' + rigHints() + '\n\n' + animRules();
  return [
    'Tu es animateur 2D expert (style Spine) pour des jeux de machine à sous. Crée UNE animation squelettique pour ce personnage.',
    "SOUHAIT DE L'UTILISATEUR :\n" + wish + rules,
    skeletonDesc(),
    "L'image jointe montre la pose de base avec le nom de chaque os.",
    ANIM_FORMAT2,
  ].join('\n\n');
}

function qaLines(items) {
  return items.map((it) => (it.sev === 'err' ? '[ERREUR] ' : '[CONSEIL] ') + it.msg).join('\n');
}

function animCheckPrompt(wish, i, mine, rigItems) {
  const parts = [
    'Tu es animateur 2D expert pour machines à sous.',
    "L'image jointe montre 8 images de l'animation, chacune avec son temps et les os dessinés. Les CERCLES ROUGES/ORANGE montrent les problèmes trouvés par le contrôle qualité automatique.",
    'SOUHAIT :\n' + wish,
    'PROBLÈMES MESURÉS PAR LE CONTRÔLE QUALITÉ (exacts, à corriger en priorité) :\n' + (mine.length ? qaLines(mine) : 'aucun'),
  ];
  if (rigItems.length) {
    parts.push("PROBLÈMES DE CONSTRUCTION (dans le squelette, pas dans l'animation : ne les corrige pas ; évite seulement de trop plier ces articulations) :\n" +
      rigItems.map((it) => '- ' + it.msg).join('\n'));
  }
  parts.push(rigHints(), animRules(), skeletonDesc(),
    'ANIMATION ACTUELLE (JSON) :\n' + JSON.stringify(animToCompact(S.anims[i])),
    "Vérifie aussi à l'œil : raideur, rythme, éléments du souhait qui manquent, bras du fond qui passe devant le corps.",
    'Réponds {"ok": true, "notes": "..."} seulement s\'il n\'y a plus aucune erreur et que c\'est beau. Sinon réponds {"ok": false, "notes": "ce que tu corriges", "animation": l\'animation complète corrigée, au même format}.',
    ANIM_FORMAT2);
  return parts.join('\n\n');
}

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
