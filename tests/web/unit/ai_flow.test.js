// The AI workflows over a fake provider answering from a queue: the animation
// loop with its verification passes and automatic fixes, the rig workflow,
// stops, stale answers and runs that would overlap.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { arm, anim } = require('./qa_fixture.js');
const { withAI, tick, plain } = require('./ai_flow_fixture.js');
const { heldReply: held } = require('../lib/anthropic.js');

// The forearm slides 30 px at 1 s: a measured "detach" error.
const SLIDING = { name: 'salut', duration: 2, bones: { avant_bras: { rotate: [[0, 0], [1, 20], [2, 0]], translate: [[0, 0, 0], [1, 30, 0], [2, 0, 0]] } } };
const TURNING = { name: 'salut', duration: 2, bones: { avant_bras: { rotate: [[0, 0], [1, 20], [2, 0]] } } };

const fenced = (o) => 'Voici l\'animation :\n```json\n' + JSON.stringify(o) + '\n```\nBonne journée';
const prose = (o) => 'Bien sûr ! ' + JSON.stringify(o) + ' Dis-moi si ça te va.';

function flow(answers, options = {}) {
  const c = withAI(arm(), { answers, ...options });
  c.els.wish.value = options.wish ?? 'Il salue de la main';
  return c;
}
const animate = (c) => c.$('aiAnimate()');
const lines = (c) => c.logLines().map((l) => l[0]);

test('a full run: answer, a pass that sees the planted fault, the correction, a clean pass', async () => {
  const c = flow([prose(SLIDING), fenced({ ok: false, notes: 'le bras tourne au lieu de glisser', animation: TURNING }), fenced({ ok: true, notes: 'propre' })]);
  c.$('undoS = []');
  await animate(c);
  assert.deepEqual(lines(c), [
    'Je prépare une image du personnage…',
    "L'IA imagine l'animation… (cela peut prendre une minute)",
    '✓ Animation « salut » créée.',
    "Vérification 1 : contrôle qualité automatique (1 erreur(s), 0 conseil(s)), puis l'IA regarde 8 images…",
    '↻ Correction : le bras tourne au lieu de glisser',
    "Vérification 2 : contrôle qualité automatique (0 erreur(s), 0 conseil(s)), puis l'IA regarde 8 images…",
    '✓ Vérification 2 : propre',
    'Contrôle qualité : aucune erreur. ✓',
    'Terminé. Appuie sur ▶ Lire pour voir le résultat.',
  ]);
  const [first, check1, check2] = c.requests;
  assert.equal(c.requests.length, 3);
  assert.ok(first.prompt.startsWith('Tu es animateur 2D expert (style Spine) pour des jeux de machine à sous.'));
  assert.match(first.prompt, /SOUHAIT DE L'UTILISATEUR :\nIl salue de la main\n\nOs principal du corps/);
  assert.match(first.prompt, /RÈGLES D'UN ANIMATEUR SLOT PROFESSIONNEL/);
  assert.match(first.prompt, /L'image jointe montre la pose de base avec le nom de chaque os\.\n\nRéponds UNIQUEMENT avec un objet JSON/);
  assert.equal(first.images.length, 1);
  assert.match(first.images[0], /^data:image\/png;base64,/);
  assert.match(check1.prompt, /PROBLÈMES MESURÉS PAR LE CONTRÔLE QUALITÉ \(exacts, à corriger en priorité\) :\n\[ERREUR\] « avant » se détache/);
  assert.match(check1.prompt, /ANIMATION ACTUELLE \(JSON\) :\n\{"name":"salut","duration":2,"bones":\{"avant_bras":\{"rotate":\[\[0,0,"smooth"\],\[1,20,"smooth"\],\[2,0,"smooth"\]\],"translate"/);
  assert.match(check2.prompt, /à corriger en priorité\) :\naucun\n/);
  assert.equal(check1.images.length, 1, 'the contact sheet');
  assert.deepEqual(plain(c.sheets), [[1, ['detach'], 8], [1, [], 8]]);
  assert.equal(c.$('undoS.length'), 2, 'one undo step per applied answer');
  assert.deepEqual(plain(c.$('[S.anims.length, S.anims[1].name, Object.keys(S.anims[1].bones.avant_bras)]')), [2, 'salut', ['rotate']]);
  assert.deepEqual(plain(c.played), [true]);
  assert.deepEqual([c.els.bAiAnim.disabled, c.els.bAiStop.hidden, c.$('aiRunNow')], [false, true, null]);
});

test('with "Vérifs" at 0: no verification request, the final check still fixes', async () => {
  const c = flow([fenced({ ...TURNING, bones: { avant_bras: { rotate: [[0, 0], [1, 20], [2, 9]] } } })], { passes: 0 });
  await animate(c);
  assert.equal(c.requests.length, 1);
  assert.ok(lines(c).some((l) => /^Corrections automatiques de l'animation : 1 \(boucle/.test(l)), lines(c).join('\n'));
  assert.deepEqual(plain(c.$('S.anims[1].bones.avant_bras.rotate.map((k) => k.v)')), [0, 20, 0], 'the loop closed');
});

test('the automatic fixes of a run change its animation only: the rig, a ground shadow and another animation stay', async () => {
  const shadow = { id: 'ombre', name: 'ombre', bone: 'root', attachment: 'p_bras', atts: { p_bras: { type: 'region', image: 'p_bras', x: 150, y: 190, rotation: 0, scaleX: 1, scaleY: 1 } } };
  const walk = anim({ name: 'marche', bones: { bras: { rotate: [{ t: 0, v: 0 }, { t: 2, v: 30 }] } } });
  const c = withAI(arm({ pieces: 'flat', anims: [walk], extraSlots: [shadow] }), { answers: [fenced({ ...TURNING, bones: { avant_bras: { rotate: [[0, 0], [1, 40], [2, 9]] } } })], passes: 0 });
  c.els.wish.value = 'Il salue';
  const rig = () => JSON.stringify(plain(c.$('[S.bones, S.slots, Object.keys(images).sort(), S.anims[0]]')));
  const before = rig();
  assert.ok(c.$('qaRun().items.some((i) => i.fix && i.fix.type === "rotule")'), 'the check offers a joint cap');
  await animate(c);
  assert.equal(rig(), before, 'no piece added, moved or re-attached; the walk as it was');
  assert.deepEqual(plain(c.$('S.anims[1].bones.avant_bras.rotate.map((k) => k.v)')), [0, 40, 0], 'its own loop closed');
  const l = lines(c);
  assert.ok(l.some((x) => /^Corrections automatiques de l'animation : 1 \(/.test(x)), l.join(' | '));
  assert.match(l.at(-2), /^Contrôle qualité : [1-9]\d* erreur\(s\) restante\(s\)/, 'the rig errors it left are said');
});

test('an answer named like an existing animation replaces it, says so, and undo brings the earlier one back', async () => {
  const c = flow([fenced({ ...TURNING, name: 'idle' })], { passes: 0 });
  const earlier = JSON.stringify(plain(c.$('S.anims[0]')));
  await animate(c);
  assert.equal(lines(c)[2], "✓ Animation « idle » remplacée : elle prend la place de l'animation qui portait ce nom (Ctrl+Z la remet).");
  assert.deepEqual(plain(c.$('S.anims.map((a) => a.name)')), ['idle']);
  c.$('undo()');
  assert.equal(JSON.stringify(plain(c.$('S.anims[0]'))), earlier);
});

test('"ok" with measured errors: a given animation is applied, else the passes end', async () => {
  const withAnim = flow([fenced(SLIDING), fenced({ ok: true, notes: 'ça va', animation: TURNING }), fenced({ ok: true })]);
  await animate(withAnim);
  assert.ok(lines(withAnim).includes('↻ Correction : ça va'));
  assert.ok(lines(withAnim).includes("✓ Vérification 2 : c'est propre."));
  const without = flow([fenced(SLIDING), fenced({ ok: true, notes: 'ça va' })]);
  await animate(without);
  const l = lines(without);
  assert.ok(l.includes("L'IA trouve que c'est bon, mais il reste des erreurs mesurées : je corrige automatiquement ce que je peux."));
  assert.equal(without.requests.length, 2);
  assert.ok(l.some((x) => /^Corrections automatiques de l.animation : /.test(x)), "the untranslate fix runs");
  assert.equal(without.$('"translate" in S.anims[1].bones.avant_bras'), false);
});

test('answers that cannot be used end the run in the log', async () => {
  const cases = [
    [['pas de JSON du tout'], "La réponse de l'IA n'était pas lisible. Réessaie."],
    [['[1, 2]'], 'Réponse vide'],
    [[fenced(TURNING), 'Voilà {"ok": false}'], "La vérification n'a rien renvoyé d'utilisable."],
    [[fenced(TURNING), fenced({ ok: false, animation: 'texte' })], "La vérification n'a rien renvoyé d'utilisable."],
  ];
  for (const [answers, want] of cases) {
    const c = flow(answers);
    await animate(c);
    assert.ok(lines(c).some((l) => l.includes(want)), `${answers}: ${lines(c).join(' | ')}`);
    assert.deepEqual([c.els.bAiAnim.disabled, c.els.bAiStop.hidden], [false, true]);
  }
});

test('the rules go into the first prompt once, and into every check', async () => {
  const c = flow([fenced(TURNING), fenced({ ok: false, animation: TURNING }), fenced({ ok: true })], { wish: 'PERSONNAGE :\nx\n\nRÈGLES D\'UN ANIMATEUR SLOT PROFESSIONNEL (à respecter strictement) :\n1. …' });
  await animate(c);
  const count = (p) => p.split("RÈGLES D'UN ANIMATEUR").length - 1;
  assert.deepEqual(c.requests.map((r) => count(r.prompt)), [1, 2, 2], 'the wish itself carries it once in the checks');
});

test('refusals before the run are toasts and ask nothing', async () => {
  const empty = flow([], { wish: '   ' });
  await animate(empty);
  const bare = withAI(arm(), { answers: [] });
  bare.els.wish.value = 'saute';
  bare.$('S.bones = [S.bones[0]]; S.slots = []; ensureModel();');
  await animate(bare);
  assert.deepEqual([...empty.toasts, ...bare.toasts], ["Écris d'abord ce que tu veux (ou clique « Générer le prompt parfait »).", "Crée d'abord un squelette (bouton « Créer le squelette »)."]);
  assert.equal(empty.requests.length + bare.requests.length, 0);
});

test('"Arrêter" during a held reply stops that run and keeps what was applied', async () => {
  const h = held();
  const c = flow([fenced(SLIDING), h.reply]);
  const running = animate(c);
  while (!h.started()) await tick();
  // a second run while this one goes is refused and leaves its stop alone
  const ctl = c.$('aiRunNow.ctl');
  c.els.wish.value = 'autre chose';
  await animate(c);
  assert.equal(c.$('aiRunNow.ctl'), ctl);
  assert.match(c.toasts[0], /^L'IA travaille déjà/);
  const shown = lines(c).length;
  c.$('QA.last = null');
  await c.$('aiRigChecked()');
  assert.deepEqual([c.toasts.length, lines(c).length, c.$('QA.last')], [2, shown, null], 'no rig check into the other run');
  c.$('runCommand("stopAI")');
  await running;
  h.release(fenced({ ok: false, animation: TURNING }));
  await tick();
  assert.equal(lines(c).at(-1), 'Arrêté.');
  assert.deepEqual(plain(c.$('Object.keys(S.anims[1].bones.avant_bras)')), ['rotate', 'translate'], 'the first answer stays, the late one is dropped');
  assert.equal(c.requests.length, 2);
});

test('an answer for a project or animation that changed meanwhile is not applied', async () => {
  const STALE = 'Le projet a changé pendant la demande : la réponse n\'est pas appliquée.';
  const cases = [
    ['undo during the first request', 0, () => "undo()"],
    ['a project opened meanwhile', 0, () => "replaceDocument(freshState(), { reason: 'open' })"],
    ['the animation renamed during a check', 1, () => "S.anims[1].name = 'autre'"],
    ['the animation deleted during a check', 1, () => 'S.anims.splice(1, 1)'],
    ['undo during a check', 1, () => 'undo()'],
  ];
  for (const [what, at, change] of cases) {
    const h = held();
    const answers = at === 0 ? [h.reply] : [fenced(SLIDING), h.reply];
    const c = flow(answers);
    c.$('pushUndo(); S.anims[0].name = "idle_avant"');
    const running = animate(c);
    while (!h.started()) await tick();
    const before = JSON.stringify(plain(c.$('S.anims')));
    c.$(change());
    const after = JSON.stringify(plain(c.$('S.anims')));
    h.release(fenced(at === 0 ? TURNING : { ok: false, animation: TURNING }));
    await running;
    assert.equal(lines(c).at(-1), STALE, what);
    assert.equal(JSON.stringify(plain(c.$('S.anims'))), after, what + ': nothing applied');
    assert.notEqual(before, undefined);
  }
});

test('automatic fixes: the run’s own animation only, never the rig; unticked, only the key fixes', () => {
  const c = withAI(arm());
  const rep = {
    items: [
      { fix: { type: 'loop', anim: 0 }, anim: 0 }, { fix: { type: 'rotule' }, anim: null }, { fix: { type: 'order' } },
      { fix: { type: 'clamp', anim: 0 }, anim: 0 }, { fix: { type: 'untranslate', anim: 1 }, anim: 1 }, { fix: { type: 'volume', anim: 0 }, anim: 0 },
      { fix: { type: 'soften', anim: 0 }, anim: 0 }, { kind: 'gap', fix: { type: 'rotule', bone: 'avant_bras' }, anim: 0 },
      { fix: { type: 'detour', image: 'p_bras' }, anim: null }, { anim: 0 },
    ],
  };
  c.rep = rep;
  const types = () => plain(c.$('autoFixable(rep, 0)')).map((it) => it.fix.type);
  assert.deepEqual(types(), ['loop', 'clamp', 'volume', 'soften'], 'no box: every fix of its animation');
  c.els.aiAutoFix = Object.assign(new (c.els.wish.constructor)('aiAutoFix'), { checked: false });
  assert.deepEqual(types(), ['loop', 'clamp', 'volume']);
  c.els.aiAutoFix.checked = true;
  assert.deepEqual(types(), ['loop', 'clamp', 'volume', 'soften']);
});

// ---- the rig workflow

const RIG = { bones: [{ name: 'epaule', x: 0, y: 300, tipX: 0, tipY: 200 }, { name: 'coude', parent: 'epaule', x: 0, y: 200, tipX: 0, tipY: 100 }], attach: { avant: 'coude', bras: 'epaule' }, notes: 'deux os' };

function rigFlow(answers, { passes = 1, pieces = 2 } = {}) {
  const c = withAI(arm(), { answers, passes });
  if (pieces === 1) c.$('S.slots = [S.slots[0]]');
  c.$(`cuts = []; PIECE_OPS.cutSlotByBones = async (s, name, margin) => { cuts.push([s.name, name, margin]); return 3; };`);
  c.$('undoS = []');
  return c;
}

test('aiRig: the rig, a corrected pass, a clean pass, no cut for several pieces', async () => {
  const moved = { ...RIG, bones: [RIG.bones[0], { ...RIG.bones[1], y: 210 }] };
  const c = rigFlow([prose(RIG), fenced({ ok: false, notes: 'coude plus haut', rig: moved }), fenced({ ok: true })], { passes: 3 });
  c.els.wish.value = ' un bras ';
  await c.$('aiRigChecked()');
  assert.deepEqual(lines(c).slice(0, 7), [
    'Je prépare une image du personnage assemblé…',
    "L'IA construit le squelette…",
    '✓ Squelette créé : 2 os. deux os',
    "Vérification 1 : l'IA regarde le squelette posé sur le personnage…",
    '↻ Correction : coude plus haut',
    "Vérification 2 : l'IA regarde le squelette posé sur le personnage…",
    '✓ Vérification 2 : squelette correct.',
  ]);
  assert.equal(lines(c)[7], 'Terminé. Vérifie les os, puis demande une animation.');
  const [first, check] = c.requests;
  assert.match(first.prompt, /^Tu es rigger 2D expert \(Spine\)\. .*\n\nIndication de l'utilisateur : un bras\n\nPIÈCES \(repère monde/s);
  assert.match(first.prompt, /lignes rouges = y\) pour lire les positions précisément, et le nom de chaque pièce écrit à son centre\./);
  assert.ok(!first.prompt.includes('UNE SEULE IMAGE'));
  assert.match(check.prompt, /SQUELETTE ACTUEL :\n\{"bones":\[\{"name":"epaule","parent":"root","x":0,"y":300,"tipX":0,"tipY":200\}/);
  assert.deepEqual(plain(c.$('cuts')), []);
  assert.equal(c.$('undoS.length'), 2, 'one undo step per applied rig');
  assert.equal(c.$('QA.last.items.every((i) => i.anim === null)'), true, 'the rig check ran');
});

test('aiRig on one picture: the one-piece prompt, then the cut by bones', async () => {
  const c = rigFlow([fenced({ bones: RIG.bones })], { passes: 0, pieces: 1 });
  await c.$('aiRigChecked()');
  assert.match(c.requests[0].prompt, /IMPORTANT : le personnage est UNE SEULE IMAGE \(pièce "bras"\)/);
  assert.match(c.requests[0].prompt, /précisément\.\n\n/);
  assert.deepEqual(plain(c.$('cuts')), [['bras', 'p_bras', 12]]);
  assert.ok(lines(c).includes('✓ 3 pièces créées.'));
});

test('aiRig refusals and failures: empty project, no bones, a stale project', async () => {
  const empty = rigFlow([]);
  empty.$('S.slots = []; QA.last = null');
  empty.els.aiLog.textContent = 'ligne d\'un autre run';
  await empty.$('aiRigChecked()');
  assert.deepEqual(empty.toasts, ["Ajoute et assemble d'abord tes pièces."]);
  assert.deepEqual([empty.$('QA.last'), empty.els.aiLog.textContent], [null, 'ligne d\'un autre run'], 'a refused run checks nothing and writes nothing');
  assert.equal(empty.requests.length, 0);

  // A run that applied nothing (a refused answer, a failed call) shows no check of the rig it left.
  for (const answers of [[fenced({ notes: 'rien' })], []]) {
    const want = answers.length ? 'Erreur : Squelette absent de la réponse' : 'Erreur : no more answers';
    const none = rigFlow(answers);
    none.$('QA.last = null');
    await none.$('aiRigChecked()');
    const l = lines(none);
    assert.ok(l.includes(want), l.join(' | '));
    assert.equal(none.$('S.bones.length'), 3, 'the skeleton stays');
    assert.deepEqual([l.filter((x) => x.startsWith('Contrôle qualité')), none.$('QA.last')], [[], null], 'no check of the earlier rig');
  }

  const h = held();
  const stale = rigFlow([h.reply]);
  const running = stale.$('aiRigChecked()');
  while (!h.started()) await tick();
  stale.$("replaceDocument(freshState(), { reason: 'open' })");
  h.release(fenced(RIG));
  await running;
  assert.ok(lines(stale).includes("Le projet a changé pendant la demande : la réponse n'est pas appliquée."));
  assert.equal(stale.$('S.bones.length'), 1);
});

test('a second rig run refused during a rig run writes nothing into the first one\'s log', async () => {
  const h = held();
  const c = rigFlow([h.reply]);
  const first = c.$('aiRigChecked()');
  while (!h.started()) await tick();
  const shown = lines(c);
  c.$('QA.last = null');
  await c.$('aiRigChecked()');
  assert.match(c.toasts[0], /^L'IA travaille déjà/);
  assert.deepEqual([lines(c), c.$('QA.last')], [shown, null]);
  h.release(fenced(RIG));
  await first;
  assert.equal(lines(c).filter((l) => l.startsWith('Contrôle qualité du squelette')).length, lines(c).some((l) => l.startsWith('Contrôle qualité du squelette')) ? 1 : 0);
  assert.ok(c.$('QA.last'), 'the first run is checked once it ends');
});

const NOTHING = "Rien d'applicable dans la réponse de l'IA (os inconnu(s) : « nope » ; valeur(s) inutilisable(s) : « abc » (durée), « a » (rotate de « nope »)) : aucune animation créée ni changée.";
const USELESS = { name: 'x', duration: 'abc', bones: { nope: { rotate: [[0, 'a']] } } };

test('an animation answer that applies nothing ends the run: no animation, no undo step, no quality check', async () => {
  const c = flow([fenced(USELESS)]);
  c.$('undoS = []; QA.last = null');
  const anims = JSON.stringify(plain(c.$('S.anims')));
  await animate(c);
  assert.deepEqual(lines(c), ['Je prépare une image du personnage…', "L'IA imagine l'animation… (cela peut prendre une minute)", NOTHING]);
  assert.deepEqual([JSON.stringify(plain(c.$('S.anims'))), c.$('undoS.length'), c.$('QA.last'), c.sheets.length, c.played.length], [anims, 0, null, 0, 0]);
  assert.deepEqual([c.els.bAiAnim.disabled, c.els.bAiStop.hidden], [false, true]);
});

test('a correction that applies nothing ends the passes; the first animation stays and is checked', async () => {
  const c = flow([fenced(SLIDING), fenced({ ok: false, notes: 'corrigé', animation: USELESS }), fenced({ ok: true })]);
  c.$('undoS = []');
  await animate(c);
  const l = lines(c);
  assert.equal(l[4], NOTHING);
  assert.ok(!l.some((x) => x.startsWith('↻')), l.join(' | '));
  assert.equal(c.requests.length, 2, 'no pass after it');
  assert.ok(l.some((x) => x.startsWith('Contrôle qualité :')), 'the final check runs on the first answer');
  assert.deepEqual(plain(c.$('S.anims.map((a) => a.name)')), ['idle', 'salut']);
});

test('a rig answer with no usable bone leaves the rig and the undo as they were', async () => {
  for (const answer of [{ bones: [] }, { bones: [[{ name: 'epaule', x: 0, y: 300 }]] }]) {
    const c = rigFlow([fenced(answer)]);
    const bones = JSON.stringify(plain(c.$('S.bones')));
    await c.$('aiRigChecked()');
    assert.ok(lines(c).includes("La réponse de l'IA ne contient aucun os utilisable : le squelette reste tel quel."), lines(c).join(' | '));
    assert.ok(!lines(c).some((x) => x.startsWith('✓')), lines(c).join(' | '));
    assert.deepEqual([JSON.stringify(plain(c.$('S.bones'))), c.$('undoS.length')], [bones, 0]);
  }
  const fix = rigFlow([fenced(RIG), fenced({ ok: false, notes: 'rien', rig: { bones: [] } })]);
  await fix.$('aiRigChecked()');
  assert.deepEqual(lines(fix).slice(2, 5), ['✓ Squelette créé : 2 os. deux os', "Vérification 1 : l'IA regarde le squelette posé sur le personnage…",
    "La réponse de l'IA ne contient aucun os utilisable : le squelette reste tel quel."]);
  assert.deepEqual([fix.$('S.bones.length'), fix.$('undoS.length')], [3, 1], 'the first rig stays');
});

test('fixes that change nothing take no undo step and keep the redo', async () => {
  const c = flow([]);
  c.$('undoS = []; pushUndo(); S.anims[0].duration = 3; undo();');
  const redo = c.$('redoS.length');
  assert.equal(await c.$("qaFixAll({ items: [{ fix: { type: 'nope' } }, { fix: { type: 'loop', anim: 99 } }] })"), 0);
  assert.deepEqual([c.$('undoS.length'), c.$('redoS.length')], [0, redo]);
});
