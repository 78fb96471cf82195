// The AI animation workflow: the model writes an animation, each verification
// pass measures it, shows the model a contact sheet with the problems circled
// and applies its correction; the automatic fixes close the run.
'use strict';

// The fixes made without asking when automatic corrections are off; with them
// on, every fix of the run's own animation (QA_ANIM_FIXES). A run never fixes
// the rig or another animation.
var QA_SAFE_FIXES = new Set(['loop', 'clamp', 'untranslate', 'volume']);

function isAnswerObject(v) {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

// One verification pass; false ends the passes.
async function animPass(run, wish, p) {
  let i = runRequireAnim(run);
  const rep = qaRun({ anims: [i], images: false });
  const mine = rep.items.filter((it) => it.anim === i);
  const rigItems = rep.items.filter((it) => it.anim === null || it.anim === undefined);
  const errors = mine.filter((it) => it.sev === 'err').length;
  log(LG('Vérification ' + p + ' : contrôle qualité automatique (' + errors + ' erreur(s), ' + (mine.length - errors) + " conseil(s)), puis l'IA regarde 8 images…",
    'Check ' + p + ': automatic quality check (' + errors + ' error(s), ' + (mine.length - errors) + ' tip(s)), then the AI looks at 8 frames…'));
  const sheet = await toBlob(qaSheet(i, mine, 8));
  const r = await ask(animCheckPrompt(wish, i, mine, rigItems), [sheet], run);
  i = runRequireAnim(run);
  if (isAnswerObject(r) && r.ok === true && !errors) {
    log(LG('✓ Vérification ' + p + ' : ', '✓ Check ' + p + ': ') + (typeof r.notes === 'string' && r.notes ? r.notes : LG("c'est propre.", 'clean.')), 'ok');
    return false;
  }
  if (isAnswerObject(r) && isAnswerObject(r.animation)) {
    if (!applyCorrection(() => runTakeAnim(run, applyAnimJSON(r.animation, i)))) return false;
    log(withNotes(LG('↻ Correction :', '↻ Fix:'), r), 'ai');
    return true;
  }
  if (isAnswerObject(r) && r.ok === true) {
    log(LG("L'IA trouve que c'est bon, mais il reste des erreurs mesurées : je corrige automatiquement ce que je peux.",
      "The AI says it's fine, but measured errors remain: fixing what I can automatically."), 'bad');
    return false;
  }
  log(LG("La vérification n'a rien renvoyé d'utilisable.", 'The check returned nothing usable.'), 'bad');
  return false;
}

function autoFixable(rep, i) {
  const box = document.getElementById('aiAutoFix');
  const all = !box || box.checked;
  return rep.items.filter((it) => it.fix && it.anim === i && it.fix.anim === i && (all ? QA_ANIM_FIXES : QA_SAFE_FIXES).has(it.fix.type));
}

async function animFinalCheck(run) {
  let i = runRequireAnim(run);
  let rep = qaRun({ anims: [i] });
  const picked = autoFixable(rep, i);
  if (picked.length) {
    const n = await qaFixAll({ items: picked });
    if (n) {
      log(LG('Corrections automatiques de l\'animation : ' + n + ' (boucle, rotations, translations, volume). Ctrl+Z pour annuler.',
        'Automatic fixes of the animation: ' + n + ' (loop, rotations, translations, volume). Ctrl+Z to undo.'), 'ok');
    } else {
      log(LG("Aucune correction automatique n'a pu être faite.", 'No automatic fix could be made.'), 'bad');
    }
    i = runRequireAnim(run);
    rep = qaRun({ anims: [i] });
  }
  qaShow(rep);
  if (rep.errors) {
    log(LG('Contrôle qualité : ' + rep.errors + ' erreur(s) restante(s). Regarde la liste « Contrôle qualité » (bouton « Tout corriger »).',
      'Quality check: ' + rep.errors + ' error(s) left. See the "Quality check" list ("Fix all" button).'), 'bad');
  } else {
    log(LG('Contrôle qualité : aucune erreur. ✓', 'Quality check: no error. ✓'), 'ok');
  }
}

// An answer named like an existing animation takes its place: the log says so.
function madeAnimText(name, replaced) {
  if (!replaced) return LG('✓ Animation « ' + name + ' » créée.', '✓ Animation "' + name + '" created.');
  return LG('✓ Animation « ' + name + " » remplacée : elle prend la place de l'animation qui portait ce nom (Ctrl+Z la remet).",
    '✓ Animation "' + name + '" replaced: it takes the place of the earlier one of that name (Ctrl+Z brings it back).');
}

async function aiAnimateWork(run, wish) {
  log(LG('Je prépare une image du personnage…', 'Preparing a picture of the character…'));
  const img = await toBlob(offscreen(computePose(false, 0), 900, 900, { bones: true, labels: true, axis: true }));
  log(LG("L'IA imagine l'animation… (cela peut prendre une minute)", 'The AI is designing the animation… (this can take a minute)'));
  const o = await ask(animPrompt(wish), [img], run);
  runRequireProject(run);
  const had = S.anims.length;
  const i = applyAnimJSON(o);
  runTakeAnim(run, i);
  log(withNotes(madeAnimText(S.anims[i].name, S.anims.length === had), o), 'ok');
  const passes = Number($id('aiPasses').value) || 0;
  for (let p = 1; p <= passes; p++) if (!(await animPass(run, wish, p))) break;
  await animFinalCheck(run);
  log(LG('Terminé. Appuie sur ▶ Lire pour voir le résultat.', 'Done. Press ▶ Play to see the result.'), 'ok');
  // Started, never toggled: a user already playing keeps playing.
  togglePlay(true);
}

function aiAnimate() {
  const wish = $id('wish').value.trim();
  if (!wish) {
    toast(LG("Écris d'abord ce que tu veux (ou clique « Générer le prompt parfait »).", 'Write what you want first (or click "Generate the perfect prompt").'));
    return Promise.resolve(false);
  }
  if (S.bones.length < 2) {
    toast(LG("Crée d'abord un squelette (bouton « Créer le squelette »).", 'Build a skeleton first ("Build skeleton" button).'));
    return Promise.resolve(false);
  }
  return aiRunWith((run) => aiAnimateWork(run, wish));
}

// The check of the rig alone, at the end of a rig run however it ended, inside
// that run: a refused run, or one that applied nothing, checks nothing and
// writes into no other run's log.
function rigCheck(run) {
  if (!run.applied) return;
  try {
    const rep = qaRun({ anims: [] });
    qaShow(rep);
    if (!rep.items.length) return;
    log(LG('Contrôle qualité du squelette : ' + rep.errors + ' erreur(s), ' + rep.warnings + ' conseil(s). Regarde la liste « Contrôle qualité ».',
      'Skeleton quality check: ' + rep.errors + ' error(s), ' + rep.warnings + ' tip(s). See the "Quality check" list.'), rep.errors ? 'bad' : 'ok');
  } catch (e) {
    console.warn(e);
  }
}

COMMANDS.aiAnimate = { label: "Créer l'animation", buttons: ['bAiAnim'], run: () => aiAnimate() };
// The rig, then a check of the rig alone.
function aiRigChecked() {
  return aiRig(rigCheck);
}

COMMANDS.aiRig = { label: 'Créer le squelette', buttons: ['bAiRig'], run: () => aiRigChecked() };
