// Drawing to rig: the labelled grid sheet Claude places the joints on, and the
// joint and verification prompts.
'use strict';

var RIG_LINKS = [['head_top', 'neck'], ['neck', 'chest'], ['chest', 'pelvis']];
['l', 'r'].forEach((s) => RIG_LINKS.push(['chest', 'shoulder_' + s], ['shoulder_' + s, 'elbow_' + s],
  ['elbow_' + s, 'wrist_' + s], ['wrist_' + s, 'hand_' + s]));
['l', 'r'].forEach((s) => RIG_LINKS.push(['pelvis', 'hip_' + s], ['hip_' + s, 'knee_' + s],
  ['knee_' + s, 'ankle_' + s], ['ankle_' + s, 'toe_' + s]));

function sheetGrid(g, W, H) {
  g.font = 'bold 14px sans-serif';
  for (let x = 0; x <= W; x += 50) {
    const major = x % 100 === 0;
    g.fillStyle = major ? 'rgba(0,90,255,.45)' : 'rgba(0,90,255,.18)';
    g.fillRect(40 + x, 0, 1, H + 80);
    if (major) { g.fillStyle = '#0050e0'; g.fillText(String(x), 40 + x - 8, 32); }
  }
  for (let y = 0; y <= H; y += 50) {
    const major = y % 100 === 0;
    g.fillStyle = major ? 'rgba(230,0,0,.45)' : 'rgba(230,0,0,.18)';
    g.fillRect(0, 40 + y, W + 80, 1);
    if (major) { g.fillStyle = '#d00000'; g.fillText(String(y), 2, 40 + y + 5); }
  }
}

function sheetJoints(g, pts) {
  const at = (n) => own(pts, n);
  g.strokeStyle = '#00c853';
  g.lineWidth = 4;
  for (const [a, b] of RIG_LINKS) {
    if (!at(a) || !at(b)) continue;
    g.beginPath();
    g.moveTo(40 + at(a)[0], 40 + at(a)[1]);
    g.lineTo(40 + at(b)[0], 40 + at(b)[1]);
    g.stroke();
  }
  g.font = 'bold 13px sans-serif';
  for (const n of Object.keys(pts)) {
    const p = at(n);
    if (!isPoint(p)) continue;
    g.fillStyle = '#ff00aa';
    g.beginPath();
    g.arc(40 + p[0], 40 + p[1], 6, 0, 2 * Math.PI);
    g.fill();
    g.fillStyle = '#000';
    g.fillText(n, 40 + p[0] + 8, 40 + p[1] - 6);
  }
}

function rigSheet(cv, pts) {
  const sheet = newCanvas(cv.width + 80, cv.height + 80);
  const g = sheet.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, sheet.width, sheet.height);
  g.drawImage(cv, 40, 40);
  sheetGrid(g, cv.width, cv.height);
  if (pts) sheetJoints(g, pts);
  return sheet;
}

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
