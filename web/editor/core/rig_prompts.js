// Drawing to rig, what the models are told: Claude's joint and verification prompts
// (their answers are read in rig_joints.js) and the image model's instructions for
// the masks it repaints (rig_layers.js).
'use strict';

var RIG_DEFS = 'Points : head_top = sommet du crâne (sous le chapeau s\'il y en a un), neck = base du cou, '
  + 'chest = milieu entre les deux épaules, pelvis = centre du bassin entre les hanches, '
  + 'shoulder = articulation de l\'épaule (dans la manche, pas à son bord), elbow = coude, wrist = poignet, '
  + 'hand = bout des doigts, hip = articulation de la hanche (dans le pantalon ou sous le manteau), '
  + 'knee = genou, ankle = cheville, toe = bout du pied. '
  + '« _l » = côté GAUCHE DE L\'IMAGE, « _r » = côté droit de l\'image. '
  + 'Chaque point est AU MILIEU de l\'épaisseur du membre, même s\'il est caché par un vêtement : estime-le d\'après l\'anatomie.';

var RIG_ARM_APART = 'ATTENTION : le bras du fond n\'est PAS sur le corps, il est dessiné à part, à côté du personnage. '
  + 'Pour ce bras, son « shoulder » sur le corps est l\'endroit où il s\'attache (estime-le d\'après l\'anatomie, de l\'autre côté du torse), '
  + 'et répète ce même point pour son « elbow », son « wrist » et son « hand ». Les points « arm_* » sont sur le bras dessiné à part.';

var RIG_FRAME = 'Coordonnées en PIXELS de l\'image (x vers la droite, y vers le BAS, origine en haut à gauche ; '
  + 'les nombres bleus en haut = x, les rouges à gauche = y). « _l » = côté GAUCHE DE L\'IMAGE, « _r » = côté droit de l\'image.';

// job: { W, H, desc, threeQ, armApart }
function rigAnswerFormat(job) {
  const keys = ['"points": {' + RIG_PTS.map((n) => '"' + n + '": [x,y]').join(', ') + '}'];
  if (job.armApart) {
    keys.push('"arm_shoulder": [x,y] (haut arrondi de l\'épaule du bras dessiné à part)', '"arm_elbow": [x,y]',
      '"arm_wrist": [x,y]', '"arm_hand": [x,y] (bout des doigts)');
  }
  if (job.threeQ) {
    keys.push('"back_arm": "l" ou "r" (le bras du FOND, le plus loin de nous' + (job.armApart ? ', dessiné à part' : ', en partie caché derrière le torse') + ')',
      '"props": [{"name": "sabre", "poly": [[x,y], …]}] (objets portés sur le corps que le bras ou la main de devant touche ou croise : sabre, fourreau, sac, bâton, bouclier… ; '
      + 'contour serré de l\'objet ENTIER en 8 à 20 points, partie cachée sous la main comprise ; [] s\'il n\'y en a pas)');
  }
  keys.push('"notes": "…"');
  return '\nRéponds UNIQUEMENT avec un objet JSON : {' + keys.join(', ') + '}\n' + RIG_FRAME;
}

function rigDefs(job) {
  return RIG_DEFS + (job.armApart ? '\n' + RIG_ARM_APART : '');
}

function rigJointPrompt(job) {
  const lines = ['Tu es rigger 2D expert (Spine). Place les articulations de ce personnage dessiné (taille ' + job.W + '×' + job.H + ' px), pour l\'animer en déformant le dessin.'];
  if (job.desc) lines.push('Personnage : ' + job.desc);
  lines.push(rigDefs(job));
  return lines.join('\n') + '\n' + rigAnswerFormat(job);
}

function jointCheckPrompt(job, pts) {
  return ['Tu es rigger 2D expert. Voici le personnage avec les articulations que tu as placées (points roses, squelette vert).',
    'Vérifie chaque point (épaule, coude, poignet, hanche, genou, cheville, cou…) : est-il exactement sur la bonne articulation et au milieu du membre ? Corrige ceux qui ne le sont pas.',
    'POINTS ACTUELS : ' + JSON.stringify(pts),
    rigDefs(job),
    'Si tout est juste : {"ok": true, "notes": "…"}. Sinon : {"ok": false, "points": {tous les points, corrigés}, "notes": "…"}.',
  ].join('\n') + '\n' + rigAnswerFormat(job);
}

var HIDDEN_PROMPTS = {
  apart: 'Edit ONLY the white masked area. It covers the character\'s near arm (the arm closest to us), from the shoulder to the hand. Remove that arm completely (no arm, no sleeve, no shoulder pad, no hand, no fist anywhere in the mask) and paint what was behind it: the side of the torso, and any cape, coat, dress, hair or accessory that continues behind the arm,',
  onBody: 'Edit ONLY the white masked area. It covers the character\'s far arm. Remove that arm completely (no arm, no sleeve, no hand anywhere in the mask) and paint,',
  front: 'Edit ONLY the white masked area. It covers the character\'s arms. Remove both arms completely (no arm, no sleeve, no hand anywhere) and paint,',
  end: ' in exactly the same art style, colors, shading and dark outlines, the parts of the body and clothing that were hidden behind the arms: the sides of the torso, the armpits, the shoulders and the edges of the clothes, continuing them naturally. Where there was no body behind the arms, paint plain pure white background. Keep everything outside the mask exactly identical.',
};
var FAR_ARM_PROMPT = 'The image shows only ONE arm of a cartoon character, cut off near the shoulder. Edit ONLY the white masked area: complete the top of this arm, the upper arm and a clean rounded shoulder, in exactly the same art style, colors, shading and dark outlines, so the arm becomes a whole separate piece that ends with a rounded shoulder. Everything else in the mask stays plain pure white background. Do not draw any torso, head, body or other limb.';

function hiddenPrompt(R) {
  const open = !R.backL ? HIDDEN_PROMPTS.front : R.arm ? HIDDEN_PROMPTS.apart : HIDDEN_PROMPTS.onBody;
  return open + HIDDEN_PROMPTS.end;
}

function objectPrompt(names) {
  return 'Edit ONLY the white masked area. There, a hand and sleeve lie over this object: ' + names
    + '. Remove the hand and the sleeve completely inside the mask (no fingers, no hand, no sleeve) and paint instead the hidden part of the '
    + names + ', continuing its shape, colors, shading and dark outlines naturally, in exactly the same art style. Where there is no object, paint plain pure white background. Keep everything outside the mask exactly identical.';
}
