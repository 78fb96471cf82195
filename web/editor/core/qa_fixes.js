// Quality corrections of slots and keys, one entry per fix type; the image
// fixes and the joint cap plug in from the page layer. Callers take the undo
// snapshot and refresh.
'use strict';

// Keys of a bone channel in the fix's animation, or null.
function qaChannel(f, ch) {
  const A = S.anims[f.anim];
  const tr = A && A.bones[f.bone];
  const list = tr && tr[ch];
  return Array.isArray(list) && list.length ? list : null;
}

function qaEachKey(f, ch, change) {
  const keys = qaChannel(f, ch);
  if (!keys) return false;
  keys.forEach(change);
  return true;
}

function qaMoveSlots(ids, at) {
  const moving = ids.map(slotById).filter(Boolean);
  const rest = S.slots.filter((s) => !moving.includes(s));
  const i = at ? rest.indexOf(at) : -1;
  rest.splice(i < 0 ? 0 : i, 0, ...moving);
  S.slots = rest;
}

var QA_FIXES = {
  order(f) {
    const move = slotById(f.move), above = slotById(f.above);
    if (!move || !above || move === above) return false;
    S.slots = S.slots.filter((s) => s !== move);
    S.slots.splice(S.slots.indexOf(above) + 1, 0, move);
    return true;
  },
  far(f) {
    const ids = (Array.isArray(f.slots) ? f.slots : []).filter(slotById);
    if (!ids.length) return false;
    qaMoveSlots(ids, slotById(f.below));
    return true;
  },
  loop(f) {
    if (!S.anims[f.anim]) return false;
    qaLoopFix(f.anim);
    return true;
  },
  soften: (f) => qaEachKey(f, 'rotate', (k) => { k.v = r3(numOr(k.v, 0) * 0.7); }),
  clamp: (f) => qaEachKey(f, 'rotate', (k) => { k.v = r3(Math.max(-f.lim, Math.min(f.lim, numOr(k.v, 0)))); }),
  untranslate(f) {
    if (!qaChannel(f, 'translate')) return false;
    delete S.anims[f.anim].bones[f.bone].translate;
    cleanAnim(S.anims[f.anim]);
    return true;
  },
  volume: (f) => qaEachKey(f, 'scale', (k) => {
    if (!qaVolumeOff(k)) return;
    const m = Math.sqrt(k.x / k.y);
    k.x = r3(m);
    k.y = r3(1 / m);
  }),
};

// A record from a report made before the project changed acts on nothing:
// it belongs to the open document, its animation still bears the name it had,
// its bone exists.
function qaFixCurrent(f) {
  if (f.doc !== undefined && f.doc !== qaDocGen) return false;
  if (f.anim !== undefined) {
    const A = S.anims[f.anim];
    if (!A || (f.animName !== undefined && A.name !== f.animName)) return false;
  }
  if (f.bone !== undefined && !boneById(f.bone)) return false;
  return true;
}

// The fixes that change keys of their own animation only, nothing of the rig.
var QA_ANIM_FIXES = new Set(['loop', 'soften', 'clamp', 'untranslate', 'volume']);

// Whether a slot or key fix would change the project: a key fix is tried on a
// copy of its animation; the joint cap and the picture fixes always change.
function qaFixChanges(f) {
  // untranslate is read from its channel: a trial would clean tracks, which
  // moves the model's counter.
  if (f.type === 'untranslate') return !!qaChannel(f, 'translate');
  if (QA_ANIM_FIXES.has(f.type)) {
    const A = S.anims[f.anim];
    if (!A) return false;
    const before = JSON.stringify(A), copy = JSON.parse(before);
    S.anims[f.anim] = copy;
    try {
      QA_FIXES[f.type](f);
    } finally {
      S.anims[f.anim] = A;
    }
    return JSON.stringify(copy) !== before;
  }
  if (f.type === 'order') {
    const move = slotById(f.move), above = slotById(f.above);
    return !!move && !!above && S.slots.indexOf(move) !== S.slots.indexOf(above) + 1;
  }
  return true;
}

// Why a fix changed nothing, in one sentence.
function qaFixWhyNot(f) {
  if (!f || !own(QA_FIXES, f.type)) return LG("Rien n'a changé : ce problème n'a pas de correction automatique.", 'Nothing changed: this problem has no automatic fix.');
  if (!qaFixCurrent(f)) {
    return LG("Rien n'a changé : le projet a changé depuis cette vérification, relance « Vérifier tout ».",
      'Nothing changed: the project changed since this check, run "Check everything" again.');
  }
  return LG("Rien n'a changé : la correction automatique ne peut pas réparer ce problème, corrige-le à la main.",
    'Nothing changed: the automatic fix cannot mend this problem, mend it by hand.');
}

// True only when the fix changed the project.
async function qaApplyFix(f) {
  const run = f && typeof f.type === 'string' ? own(QA_FIXES, f.type) : undefined;
  if (!run || !qaFixCurrent(f) || !qaFixChanges(f)) return false;
  const done = !!(await run(f));
  modelChanged();   // fixes edit keys in place
  return done;
}

// Field for field, whatever the order the fields were written in.
function qaFixId(f) {
  return JSON.stringify(f, Object.keys(f).sort());
}

// ---- closing a loop

function qaLoopFix(an) {
  const A = S.anims[an];
  if (A) closeLoop(A, true);
}
