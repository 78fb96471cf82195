// What every AI answer goes through before it changes anything: the project
// file's bounds (an answer is no more trusted than a file), and the sentence for
// an answer that would apply nothing.
'use strict';

// A key per frame of the longest animation an answer can make (30 s at 30 fps):
// more can only repeat times, and each draw-order key costs a pass over the pieces.
var ANSWER_MAX_KEYS = 30 * 30 + 1;
var ANSWER_SHOWN = 5;

// A failure written for the user: shown as it stands, nothing was changed.
function answerRefused(text) {
  const e = new Error(text);
  e.refused = true;
  return e;
}

function refuseBound(problem) {
  throw answerRefused(LG("Réponse de l'IA refusée : " + problem.fr + '. Rien n\'a changé.',
    "AI answer refused: " + problem.en + '. Nothing changed.'));
}

function boundIf(ok, fr, en) {
  if (!ok) refuseBound({ fr, en });
}

function listLength(v) {
  return Array.isArray(v) ? v.length : 0;
}

function keysBound(chans, name) {
  const q = answerQuote(name);
  for (const { channel: ch } of BONE_TRACKS) {
    const n = listLength(chans && chans[ch]);
    boundIf(n <= ANSWER_MAX_KEYS, 'plus de ' + ANSWER_MAX_KEYS + ' clés ' + ch + ' pour ' + q.fr + ' (' + n + ')',
      'more than ' + ANSWER_MAX_KEYS + ' ' + ch + ' keys for ' + q.en + ' (' + n + ')');
  }
}

// A raw animation answer: sizes whose cost grows faster than the answer.
function animSizes(o) {
  const bones = o.bones && typeof o.bones === 'object' ? Object.keys(o.bones) : [];
  boundIf(bones.length <= PROJECT_LIMITS.bones, 'plus de ' + PROJECT_LIMITS.bones + ' os animés (' + bones.length + ')',
    'more than ' + PROJECT_LIMITS.bones + ' animated bones (' + bones.length + ')');
  for (const name of bones) keysBound(o.bones[name], name);
  const n = listLength(o.drawOrder);
  boundIf(n <= ANSWER_MAX_KEYS, 'plus de ' + ANSWER_MAX_KEYS + ' clés d’ordre d’affichage (' + n + ')',
    'more than ' + ANSWER_MAX_KEYS + ' draw-order keys (' + n + ')');
}

// A raw rig answer: the bones it makes with the root, one mesh entry per piece at most.
function rigSizes(o) {
  const n = listLength(o.bones), meshes = listLength(o.meshes);
  boundIf(n + 1 <= PROJECT_LIMITS.bones, 'plus de ' + PROJECT_LIMITS.bones + ' os (' + (n + 1) + ')',
    'more than ' + PROJECT_LIMITS.bones + ' bones (' + (n + 1) + ')');
  boundIf(meshes <= S.slots.length, 'plus de maillages (' + meshes + ') que de pièces (' + S.slots.length + ')',
    'more meshes (' + meshes + ') than pieces (' + S.slots.length + ')');
}

// What an answer would make, held to the project file's own check (names included).
function madeBounds(state) {
  const problem = projectBoundProblem(state);
  if (problem) refuseBound(problem);
}

var ANSWER_BOUNDS = {
  anim: animSizes,
  rig: rigSizes,
  // An animation built from an answer, among the project's bones and pieces.
  made: (an) => madeBounds({ bones: S.bones, slots: S.slots.map((s) => ({ id: s.id, name: s.name })), anims: [an], cons: [] }),
  // The bones a rig answer makes, by their names.
  rigBones: (bones) => madeBounds({ bones, slots: [], anims: [], cons: [] }),
};

function answerBounds(kind, value) {
  ANSWER_BOUNDS[kind](value);
}

// A name or value of an answer as the log quotes it: cut, in the page's quotes.
function answerQuote(v) {
  const text = typeof v === 'string' ? v : JSON.stringify(v);
  const cut = String(text).length > 40 ? String(text).slice(0, 39) + '…' : String(text);
  return { fr: '« ' + cut + ' »', en: '“' + cut + '”' };
}

function shownList(named, fr) {
  const items = [...new Set(named)];
  const shown = items.slice(0, ANSWER_SHOWN).map((v) => answerQuote(v)[fr ? 'fr' : 'en']);
  if (items.length > ANSWER_SHOWN) shown.push('… (+' + (items.length - ANSWER_SHOWN) + ')');
  return shown.join(', ');
}

var SKIP_CHANNELS = { duration: ['durée', 'duration'], slot: ['pièce', 'piece'] };

function valueList(values, fr) {
  const label = (x) => {
    const ch = SKIP_CHANNELS[x.ch] ? SKIP_CHANNELS[x.ch][fr ? 0 : 1] : x.ch;
    return x.where === undefined ? ch : ch + (fr ? ' de ' : ' of ') + answerQuote(x.where)[fr ? 'fr' : 'en'];
  };
  const shown = values.slice(0, ANSWER_SHOWN).map((x) => answerQuote(x.v)[fr ? 'fr' : 'en'] + ' (' + label(x) + ')');
  if (values.length > ANSWER_SHOWN) shown.push('… (+' + (values.length - ANSWER_SHOWN) + ')');
  return shown.join(', ');
}

// The sentence for an animation answer that applies nothing: what it named that
// the project lacks, and what it gave that is not a number.
function nothingToApply(skip) {
  const fr = I18N.lang !== 'en';
  const parts = [];
  const add = (list, f, e, show) => { if (list.length) parts.push((fr ? f + ' : ' : e + ': ') + show(list, fr)); };
  add(skip.bones, 'os inconnu(s)', 'unknown bone(s)', shownList);
  add(skip.slots, 'pièce(s) inconnue(s)', 'unknown piece(s)', shownList);
  add(skip.variants, 'variante(s) inconnue(s)', 'unknown variant(s)', shownList);
  add(skip.values, 'valeur(s) inutilisable(s)', 'unusable value(s)', valueList);
  const why = parts.length ? parts.join(fr ? ' ; ' : '; ') : (fr ? 'aucune piste' : 'no track');
  return fr
    ? "Rien d'applicable dans la réponse de l'IA (" + why + ') : aucune animation créée ni changée.'
    : "Nothing to apply in the AI's answer (" + why + '): no animation created or changed.';
}
