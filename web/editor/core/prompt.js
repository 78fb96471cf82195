// The perfect prompt: a brief per animation type scaled to the character, the
// rig described for the model (rigHints) and a slot animator's ten rules.
'use strict';

var PROMPT_KINDS = {
  libre: { fr: 'Libre', en: 'Free' },
  idle: { fr: 'Repos', en: 'Idle' },
  land: { fr: 'Atterrissage', en: 'Landing' },
  win: { fr: 'Gain', en: 'Win' },
  big_win: { fr: 'Gros gain', en: 'Big win' },
  anticipation: { fr: 'Anticipation', en: 'Anticipation' },
  appear: { fr: 'Apparition', en: 'Appear' },
  disappear: { fr: 'Disparition', en: 'Disappear' },
  walk: { fr: 'Marche (cycle)', en: 'Walk cycle' },
};

var ANIM_RULES_FR = [
  "RÈGLES D'UN ANIMATEUR SLOT PROFESSIONNEL (à respecter strictement) :",
  '1. RIEN NE SE DÉTACHE : "translate" seulement sur "root" ou l\'os principal du corps ; bras, jambes, tête, queue, cheveux uniquement en "rotate". Un membre tourne autour de son articulation, il ne glisse jamais.',
  "2. PAS DE TROUS AUX ARTICULATIONS : reste sous la rotation maximale de chaque os (liste ci-dessus) ; coudes et genoux ne plient que dans un sens, le sens naturel, jamais à l'envers.",
  '3. BRAS QUI PASSE DERRIÈRE : le membre du fond reste derrière le corps, celui de devant devant ; un bras qui doit passer de l\'autre côté reçoit une clé "drawOrder" au moment exact où il croise le bord du corps, et l\'ordre de départ est remis ensuite (et à la fin si ça boucle).',
  '4. ÉCRASEMENT / ÉTIREMENT : garde le volume, sx × sy ≈ 1 (exemple 1.12 × 0.89) ; écrase à l\'impact, étire avec la vitesse.',
  "5. ANTICIPATION avant chaque action : un petit mouvement inverse de 0.1 à 0.15 s, puis l'action, puis la stabilisation (dépassement et retour).",
  '6. CHEVAUCHEMENT : queue, cheveux, oreilles, cape suivent 0.06 à 0.12 s plus tard par os, avec un peu plus d\'amplitude vers le bout.',
  '7. ARCS ET RYTHME : combine rotation et translation pour faire des arcs ; adoucis avec "in", "out", "smooth" ; "linear" seulement pour un tremblement.',
  '8. TEMPS SLOT : repos 2-3 s en boucle et subtil ; atterrissage 0.4-0.6 s ; gain 1.2-2 s ; gros gain 2-3 s en boucle ; anticipation un tremblement rapide en boucle ; apparition 0.3-0.5 s.',
  '9. Le symbole reste dans sa case (sauf gros gain).',
  '10. BOUCLE : la dernière clé (temps = duration) est identique à la première ; chaque canal animé commence par une clé à 0.',
].join('\n');

var ANIM_RULES_EN = [
  'RULES OF A PROFESSIONAL SLOT ANIMATOR (follow strictly):',
  '1. NOTHING DETACHES: "translate" only on "root" or the main body bone; arms, legs, head, tail, hair only "rotate". A limb turns around its joint and never slides.',
  '2. NO GAPS AT JOINTS: stay under each bone\'s maximum rotation (list above); elbows and knees bend one way only, the natural one, never backwards.',
  '3. ARM PASSING BEHIND: the far limb stays behind the body and the near one in front; an arm that must cross gets a "drawOrder" key at the exact moment it crosses the body\'s edge, and the first order is put back later (and at the end when it loops).',
  '4. SQUASH & STRETCH: keep the volume, sx × sy ≈ 1 (example 1.12 × 0.89); squash on impact, stretch with speed.',
  '5. ANTICIPATION before each action: a small opposite move of 0.1-0.15 s, then the action, then the settle (overshoot and back).',
  '6. OVERLAP: tail, hair, ears, cape follow 0.06 to 0.12 s later per bone, with a little more amplitude towards the tip.',
  '7. ARCS AND TIMING: combine rotation and translation into arcs; ease with "in", "out", "smooth"; "linear" only for a shake.',
  '8. SLOT TIMING: idle 2-3 s looping and subtle; landing 0.4-0.6 s; win 1.2-2 s; big win 2-3 s looping; anticipation a fast looping shake; appear 0.3-0.5 s.',
  '9. The symbol stays inside its cell (except big win).',
  '10. LOOP: the last key (time = duration) is identical to the first; every animated channel starts with a key at 0.',
].join('\n');

function animRules() { return LG(ANIM_RULES_FR, ANIM_RULES_EN); }

function quotedNames(bones) { return bones.map((b) => quoted(b.name)).join(', '); }

// The pairs worth a line: not soft chains, not the lower bones of a paired limb.
function hintPairs(RI) {
  const paired = new Set(RI.pairs.flat().map((b) => b.id));
  const front = (b) => {
    const ix = descSlots(b.id, RI.tree).map((s) => S.slots.indexOf(s));
    return ix.length ? Math.min(...ix) : -1;
  };
  const out = [];
  for (const [a, b] of RI.pairs) {
    if (RI.kinds[a.id] === 'soft' || paired.has(a.parent)) continue;
    const ia = front(a), ib = front(b);
    if (ia < 0 || ib < 0) continue;
    out.push(ia < ib ? [a, b] : [b, a]);
  }
  return out;
}

function rigHints() {
  const RI = rigInfo(), lines = [];
  if (RI.body) lines.push(LG('Os principal du corps : ', 'Main body bone: ') + quoted(RI.body.name) + '.');
  if (RI.head) lines.push(LG('Tête : ', 'Head: ') + quoted(RI.head.name) + '.');
  if (RI.arms.length) lines.push(LG('Bras (départ de chaîne) : ', 'Arms (chain start): ') + quotedNames(RI.arms) + '.');
  if (RI.legs.length) lines.push(LG('Jambes : ', 'Legs: ') + quotedNames(RI.legs) + '.');
  if (RI.chains.length) {
    const chains = RI.chains.map((c) => c.map((b) => quoted(b.name)).join(' → ')).join(LG(' ; ', '; '));
    lines.push(LG('Chaînes souples (suivent avec retard) : ', 'Soft chains (follow with delay): ') + chains + '.');
  }
  const limits = S.bones.filter((b) => b.parent != null).map((b) => b.name + ' ±' + RI.limit(b.id) + '°');
  if (limits.length) lines.push(LG('Rotation maximale conseillée par os : ', 'Suggested maximum rotation per bone: ') + limits.join(', ') + '.');
  for (const [back, front] of hintPairs(RI)) {
    lines.push(LG('Paire : ' + quoted(back.name) + ' est dessiné plus en arrière que ' + quoted(front.name) + ' : ' + quoted(back.name) + ' est le membre du FOND.',
      'Pair: ' + quoted(back.name) + ' is drawn further back than ' + quoted(front.name) + ': ' + quoted(back.name) + ' is the FAR limb.'));
  }
  lines.push(LG('Hauteur du personnage ≈ ', 'Character height ≈ ') + Math.round(RI.H) + ' px.');
  const c = S.cell;
  if (c && c.w) lines.push(LG('Case du symbole : ', 'Symbol cell: ') + c.w + '×' + c.h + LG(' px centrée en (', ' px centred at (') + c.x + ', ' + c.y + ').');
  return lines.join('\n');
}

// ---- the briefs

function promptBrief(kind, RI) {
  const H = Math.round(RI.H);
  const head = RI.head ? quoted(RI.head.name) : LG('la tête', 'the head');
  const arms = RI.arms.length ? RI.arms.map((b) => quoted(b.name)).join(LG(' et ', ' and ')) : LG('les bras', 'the arms');
  const soft = RI.chains.length ? RI.chains.map((c) => quoted(c[0].name)).join(', ') : LG('les parties souples', 'the soft parts');
  const briefs = {
    libre: () => LG('Animation sur mesure.', 'Custom animation.'),
    idle: () => LG(`Animation de REPOS "idle" : 2.4 s, boucle parfaite, très subtile. Respiration du corps, scale 1 → 0.985×1.03 → 1 ; ${head} se balance de ±2° ; ${arms} ±3° avec un léger retard ; ${soft} ondulent lentement, ±4 à 8° avec un retard croissant. Les pieds ne bougent pas, pas de saut.`,
      `IDLE animation "idle": 2.4 s, perfect loop, very subtle. Body breathing, scale 1 → 0.985×1.03 → 1; ${head} sways ±2°; ${arms} ±3° slightly delayed; ${soft} wave slowly, ±4 to 8° with a growing delay. The feet stay still, no jump.`),
    land: () => LG(`Animation d'ATTERRISSAGE "land" : 0.55 s, pas de boucle. Le symbole tombe d'en haut : root translate y +${Math.round(0.14 * H)} → 0 en 0.12 s avec la courbe "in" ; écrasement à l'impact, root scale 1.13×0.86 ; rebond étiré 0.96×1.05 ; petite stabilisation 1.02×0.98 ; pose de base à 0.55 s. ${soft} et ${arms} continuent sur leur élan, puis se posent.`,
      `LANDING animation "land": 0.55 s, no loop. The symbol drops in from above: root translate y +${Math.round(0.14 * H)} → 0 in 0.12 s with the "in" curve; squash on impact, root scale 1.13×0.86; stretched rebound 0.96×1.05; small settle 1.02×0.98; base pose at 0.55 s. ${soft} and ${arms} carry on with their momentum, then settle.`),
    win: () => LG(`Animation de GAIN "win" : 1.6 s, pas de boucle. Anticipation, accroupi 1.1×0.9 à 0.15 s ; saut, root translate y +${Math.round(0.22 * H)} avec un étirement 0.93×1.08 ; sommet à 0.6 s dans une pose joyeuse (${arms} levés, ${head} relevée) ; atterrissage avec écrasement 1.12×0.88 à 0.85 s ; stabilisation ; exactement la pose de base à 1.6 s. ${soft} suivent avec retard.`,
      `WIN animation "win": 1.6 s, no loop. Anticipation, a crouch 1.1×0.9 at 0.15 s; jump, root translate y +${Math.round(0.22 * H)} with a stretch 0.93×1.08; peak at 0.6 s in a joyful pose (${arms} raised, ${head} lifted); landing with a squash 1.12×0.88 at 0.85 s; settle; exactly the base pose at 1.6 s. ${soft} follow with delay.`),
    big_win: () => LG(`Animation de GROS GAIN "big_win" : 2.4 s, en boucle. Deux sauts de joie enchaînés de 1.2 s chacun, plus grands que le gain normal (+${Math.round(0.3 * H)} px), un tremblement rapide du root de ±5° en l'air, ${arms} levés haut, ${head} qui secoue de joie, un écrasement à chaque atterrissage ; dernière clé = première clé.`,
      `BIG WIN animation "big_win": 2.4 s, looping. Two chained joy jumps of 1.2 s each, bigger than the normal win (+${Math.round(0.3 * H)} px), a fast ±5° root shake in the air, ${arms} raised high, ${head} shaking with joy, a squash on each landing; last key = first key.`),
    anticipation: () => LG(`Animation d'ANTICIPATION "anticipation" : 1 s, en boucle. Un tremblement nerveux et rapide, root translate x ±${Math.max(2, Math.round(0.012 * H))} px toutes les 0.05 s avec la courbe "linear" ; une légère pulsation de scale 1 → 1.05 → 1 ; ${head} regarde un peu vers le haut. Ça doit donner envie que le dernier rouleau s'arrête sur lui.`,
      `ANTICIPATION animation "anticipation": 1 s, looping. A fast nervous shake, root translate x ±${Math.max(2, Math.round(0.012 * H))} px every 0.05 s with the "linear" curve; a slight scale pulse 1 → 1.05 → 1; ${head} looking slightly up. It should build suspense for the last reel.`),
    appear: () => LG(`Animation d'APPARITION "appear" : 0.45 s, pas de boucle. Root scale 0.01 → 1.15 (0.25 s, "out") → 0.96 → 1 ; ${soft} fouettent, puis se posent.`,
      `APPEAR animation "appear": 0.45 s, no loop. Root scale 0.01 → 1.15 (0.25 s, "out") → 0.96 → 1; ${soft} whip, then settle.`),
    disappear: () => LG('Animation de DISPARITION "disappear" : 0.35 s, pas de boucle. Une petite anticipation (scale 1.12 à 0.1 s), puis root scale → 0.01.',
      'DISAPPEAR animation "disappear": 0.35 s, no loop. A small anticipation (scale 1.12 at 0.1 s), then root scale → 0.01.'),
    walk: () => LG(`Cycle de MARCHE "walk" : 1 s, en boucle, vu de profil. Jambes en opposition, bras opposés aux jambes, le bassin monte et descend deux fois par cycle (translate y ±${Math.round(0.02 * H)}), ${head} stable. Le bras du FOND reste derrière le corps pendant tout le cycle.`,
      `WALK cycle "walk": 1 s, looping, seen from the side. Legs in opposition, arms opposite to the legs, the pelvis going up and down twice per cycle (translate y ±${Math.round(0.02 * H)}), ${head} steady. The FAR arm stays behind the body for the whole cycle.`),
  };
  return (own(briefs, kind) || briefs.libre)();
}

// The heading a perfect prompt's character part starts with, [fr, en]: a wish that
// holds it is a perfect prompt already and is not written into a new one.
var PERFECT_MARKS = ['PERSONNAGE :', 'CHARACTER:'];

function perfectPrompt(kind, wish) {
  const RI = rigInfo();
  let text = promptBrief(kind, RI);
  const w = String(wish == null ? '' : wish).trim();
  if (w) text += '\n' + LG('Détails demandés : ', 'Requested details: ') + w;
  return text + '\n\n' + LG(PERFECT_MARKS[0], PERFECT_MARKS[1]) + '\n' + rigHints() + '\n\n' + animRules();
}
