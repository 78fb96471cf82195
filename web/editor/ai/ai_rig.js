// The AI rig workflow: a picture of the assembled character with a world grid,
// the rig answer applied, verification passes over the posed skeleton, and the
// cut by bones of a character made of one picture.
'use strict';

// A correction the answer cannot give ends the passes with its reason; what
// was applied before stays.
function applyCorrection(apply) {
  try {
    apply();
    return true;
  } catch (e) {
    if (!e || !e.refused) throw e;
    log(e.message, 'bad');
    return false;
  }
}

function withNotes(text, o) {
  return o && typeof o.notes === 'string' && o.notes ? text + ' ' + o.notes : text;
}

async function rigPasses(run) {
  const passes = Number($id('aiPasses').value) || 0;
  for (let p = 1; p <= passes; p++) {
    log(LG('Vérification ' + p + " : l'IA regarde le squelette posé sur le personnage…", 'Check ' + p + ': the AI looks at the skeleton on the character…'));
    const img = await toBlob(offscreen(computePose(false, 0), 1100, 1100, { bones: true, labels: true, axis: true, grid: true }));
    const r = await ask(rigCheckPrompt(), [img], run);
    runRequireProject(run);
    if (r && r.ok === true) {
      log(LG('✓ Vérification ' + p + ' : ', '✓ Check ' + p + ': ') + (typeof r.notes === 'string' && r.notes ? r.notes : LG('squelette correct.', 'skeleton correct.')), 'ok');
      return;
    }
    if (!r || !r.rig) {
      log(LG("La vérification n'a rien renvoyé d'utilisable.", 'The check returned nothing usable.'), 'bad');
      return;
    }
    if (!applyCorrection(() => applyRig(r.rig))) return;
    log(withNotes(LG('↻ Correction :', '↻ Fix:'), r), 'ai');
  }
}

// The one picture of a one-piece character, cut into per-bone pieces.
async function rigCut(run) {
  const s = S.slots.length === 1 ? S.slots[0] : null;
  const att = s && s.attachment != null ? own(s.atts, s.attachment) : null;
  if (!isFlatPicture(att) || !PIECE_OPS.cutSlotByBones) return;
  log(LG("Je découpe l'image selon les os…", 'Cutting the picture along the bones…'));
  const n = await PIECE_OPS.cutSlotByBones(s, s.attachment, 12);
  runGoing(run);
  log(LG('✓ ' + n + ' pièces créées.', '✓ ' + n + ' pieces made.'), 'ok');
}

async function aiRigWork(run) {
  const wish = $id('wish').value.trim();
  const single = S.slots.length === 1 ? S.slots[0] : null;
  log(LG('Je prépare une image du personnage assemblé…', 'Preparing a picture of the assembled character…'));
  const img = await toBlob(offscreen(computePose(false, 0), 1100, 1100, { grid: true, axis: true, slotLabels: !single }));
  log(LG("L'IA construit le squelette…", 'The AI is building the skeleton…'));
  const o = await ask(rigPrompt(wish, single), [img], run);
  runRequireProject(run);
  applyRig(o);
  run.applied = true;
  log(withNotes(LG('✓ Squelette créé : ', '✓ Skeleton built: ') + (S.bones.length - 1) + LG(' os.', ' bones.'), o), 'ok');
  await rigPasses(run);
  await rigCut(run);
  log(LG('Terminé. Vérifie les os, puis demande une animation.', 'Done. Check the bones, then ask for an animation.'), 'ok');
}

// then(run) closes a run that went ahead, whatever its end.
function aiRig(then) {
  if (!S.slots.length) {
    toast(LG("Ajoute et assemble d'abord tes pièces.", 'Add and assemble your pieces first.'));
    return Promise.resolve(false);
  }
  return aiRunWith(aiRigWork, then);
}
