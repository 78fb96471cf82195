// Character generator texts and requests: the drawing prompts, Claude's request,
// the drawing request body, drawing names and the reply's reading. No DOM.
'use strict';

const DRAW_STYLE = 'full body 2D cartoon character for a premium slot machine game, front view, standing straight and symmetrical,'
  + ' both arms held slightly away from the body with a clear gap between each arm and the torso, both hands closed into fists,'
  + ' legs slightly apart, the whole body visible from the top of the head to the feet, nothing cropped, polished professional'
  + ' game art, crisp dark outlines, rich soft shading, transparent background, no ground, no shadow, no text';

const GEN_MIN_PROMPT = 80;

// side: the way a three-quarter character looks and where its far arm is drawn;
// other: where the character stands.
function genSides(pose) {
  const side = pose === 'tq_g' ? 'left' : 'right';
  return { side, other: side === 'left' ? 'right' : 'left' };
}

function drawStyle(pose) {
  if (pose === 'face') return DRAW_STYLE;
  const { side, other } = genSides(pose);
  return [
    '2D game asset sheet for a premium slot machine game, two separate elements on a transparent background with clear empty space between them.',
    `ELEMENT 1, on the ${other} part of the image: a full body cartoon character in three-quarter view, body and head turned toward the ${side},`
      + ` looking toward the ${side} with a friendly expression, standing,`,
    'the near arm held just slightly away from the body, relaxed, elbow slightly bent, the hand CLOSED INTO A FIST near the hip,'
      + ' with a small but clear gap of empty background (about two fingers wide) between that whole arm and the torso, coat and clothes'
      + ' along its entire length: the arm, sleeve and hand never touch or overlap the clothing, only the shoulder is attached,',
    'weapons and accessories (swords, sheaths, bags, belts, sticks) stay on the body and never cross, touch or overlap the arms or hands,',
    'the FAR ARM IS NOT DRAWN on the body (completely hidden behind the torso, at most a tiny discreet hint of its shoulder barely visible,'
      + ' never emphasized), legs slightly apart, the whole body visible from the top of the head to the feet.',
    `ELEMENT 2, on the ${side} part of the image, not touching the character: that missing far arm drawn alone as a separate whole piece,`
      + ' from the rounded top of the shoulder down to the hand, hanging straight down, the hand CLOSED INTO A FIST,'
      + ' same scale, same clothing sleeve and same style as the character.',
    'Polished professional game art, crisp dark outlines, rich soft shading, nothing cropped, no ground, no shadow, no text',
  ].join(' ');
}

// The prompt drawn from when Claude wrote none.
function genBasicPrompt(desc, pose) {
  if (pose === 'face') return desc + '. ' + DRAW_STYLE;
  const { side, other } = genSides(pose);
  return 'The attached image is only a LAYOUT GUIDE (gray mannequin shapes): do NOT copy its gray colors or style.'
    + ' Redraw it completely as this character: ' + desc + '. Keep EXACTLY the layout of the guide: on the ' + other
    + ' the character in three-quarter view with ONLY ONE ARM on the body (the near arm, held away from the body with empty'
    + ' space between it and the clothes) and of the other arm only a tiny, discreet hint of its shoulder barely peeking out'
    + ' behind the torso (do not emphasize it); on the ' + side + ', separated by empty space, that other arm drawn alone as a'
    + ' separate whole piece hanging straight down, with the same sleeve and style. BOTH HANDS ARE CLOSED INTO FISTS. ' + drawStyle(pose);
}

// The layout rules Claude must keep, one "- " line each.
function genRules(pose) {
  if (pose === 'face') {
    return [
      "- Le personnage entier de face, debout, symétrique, les deux bras un peu écartés du corps avec un petit espace vide, poings fermés,"
        + " jambes un peu écartées, tout visible de la tête aux pieds, fond transparent, pas de sol, pas d'ombre, pas de texte.",
      '- Les armes et accessoires ne croisent jamais les bras ni les mains.',
    ].join('\n');
  }
  const { side, other } = genSides(pose);
  const towards = pose === 'tq_g' ? 'gauche' : 'droite';
  return [
    "- Une image GUIDE (mannequin gris) est jointe à la demande : le prompt doit dire que ce n'est qu'un guide de mise en page,"
      + ' à ne pas recopier en gris, et que le dessin suit exactement sa disposition.',
    `- Deux éléments séparés par du vide, fond transparent. ÉLÉMENT 1 (partie ${other} de l'image) : le personnage entier`
      + ` en vue de trois-quarts, corps et tête tournés vers la ${towards}.`,
    '- Sur le corps, UN SEUL bras (le bras de devant), détendu, presque contre le corps mais avec un tout petit espace vide'
      + " (environ un doigt) entre le bras et les vêtements sur toute sa longueur ; seule l'épaule touche le corps ; poing fermé près de la hanche.",
    "- Le bras du fond n'est PAS dessiné sur le corps (caché derrière le torse) ; au plus un tout petit bout d'épaule discret.",
    `- ÉLÉMENT 2 (partie ${side} de l'image), sans toucher le personnage : le bras du fond dessiné seul et en entier,`
      + " du haut arrondi de l'épaule jusqu'à la main, pendant bien droit, poing fermé, même échelle, même manche, même style.",
    '- Les armes et accessoires restent sur le corps et ne croisent ni ne touchent jamais les bras ou les mains :'
      + ' décide toi-même où les placer pour CE personnage.',
    "- Corps entier visible de la tête aux pieds, rien de coupé, pas de sol, pas d'ombre, pas de texte.",
  ].join('\n');
}

function genClaudeRequest(desc, pose) {
  return [
    'Tu es directeur artistique de jeux de machines à sous haut de gamme. Écris EN ANGLAIS le prompt parfait pour un'
      + " générateur d'images (Nano Banana) qui doit dessiner ce personnage : « " + desc + ' ».',
    'Le prompt doit être écrit SPÉCIALEMENT pour ce personnage : décris précisément le visage, la silhouette, la tenue,'
      + ' les matières, les couleurs, les accessoires et le style graphique qui lui va le mieux (2D cartoon de qualité pro'
      + ' pour machine à sous, contours nets, ombrages riches). Invente les détails qui le rendront unique et lisible en petit.',
    'Règles OBLIGATOIRES pour que le personnage puisse être animé (reformule-les à ta façon, en les adaptant à ce'
      + ' personnage, sans en oublier aucune) :',
    genRules(pose),
    'Réponds UNIQUEMENT avec ce JSON : {"prompt": "le prompt complet, en anglais", "notes": "en une phrase, ce que tu as choisi"}',
  ].join('\n');
}

// Claude's prompt out of its answer; too short a prompt is no prompt.
function genClaudePrompt(answer) {
  const p = answer && typeof answer === 'object' ? answer.prompt : undefined;
  if (typeof p !== 'string' || p.trim().length < GEN_MIN_PROMPT) throw new Error(LG('prompt trop court', 'prompt too short'));
  return p.trim();
}

// The body of "/api/perso/dessins": Claude's prompt as it stands, else the basic
// one; the guide goes with the three-quarter poses only.
function genDrawBody(desc, pose, written, guide) {
  const face = pose === 'face';
  const body = { prompt: written || genBasicPrompt(desc, pose), n: 4, aspect: face ? '3:4' : '4:3' };
  if (!face) body.image = guide;
  return body;
}

function genBaseName(desc) {
  const base = String(desc).toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '').slice(0, 30);
  return base || 'dessin';
}

// " (coût : 0.42 $)" after the pick line, when the reply's cost is a number.
function genCostSuffix(cost) {
  if (typeof cost !== 'number' || !Number.isFinite(cost)) return '';
  const c = cost.toFixed(2);
  return LG(' (coût : ' + c + ' $)', ' (cost: $' + c + ')');
}

// The folder of a saved file: its path without the last "/" or "\" and what follows.
function genFolderOf(path) {
  const p = String(path);
  return p.slice(0, Math.max(p.lastIndexOf('/'), p.lastIndexOf('\\'), 0));
}
