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

// The bone channel whose keys a key fix edits in place.
var QA_FIX_CHANNEL = { soften: 'rotate', clamp: 'rotate', volume: 'scale' };

// Whether a slot or key fix would change the project: a key fix is tried on a copy
// of only what it touches (a copy of a whole animation of a million keys takes the
// page most of a second); the joint cap and the picture fixes always change.
function qaFixChanges(f) {
  // untranslate is read from its channel: a trial would clean tracks, which
  // moves the model's counter.
  if (f.type === 'untranslate') return !!qaChannel(f, 'translate');
  if (own(QA_FIX_CHANNEL, f.type)) {
    // Its one channel, each key copied.
    const A = S.anims[f.anim];
    const tr = A && A.bones && A.bones[f.bone];
    return qaTrialChanges(tr, QA_FIX_CHANNEL[f.type], (keys) => (Array.isArray(keys) ? keys.map((k) => ({ ...k })) : keys), f);
  }
  // Closing the loop adds, replaces and reorders keys but edits none: the
  // animation's records down to its key lists, the keys shared.
  if (f.type === 'loop') return qaTrialChanges(S.anims, f.anim, qaListsCopy, f);
  if (f.type === 'order') {
    const move = slotById(f.move), above = slotById(f.above);
    return !!move && !!above && S.slots.indexOf(move) !== S.slots.indexOf(above) + 1;
  }
  return true;
}

// Whether the fix changes holder[key], tried on copy(holder[key]) put in its place.
function qaTrialChanges(holder, key, copy, f) {
  const real = holder && holder[key];
  if (!real) return false;
  const trial = copy(real);
  holder[key] = trial;
  try {
    QA_FIXES[f.type](f);
  } finally {
    holder[key] = real;
  }
  return !qaSameLists(real, trial);
}

// Records copied down to their lists, whose items are shared.
function qaListsCopy(v) {
  if (Array.isArray(v)) return v.slice();
  if (!v || typeof v !== 'object') return v;
  return Object.fromEntries(Object.keys(v).map((k) => [k, qaListsCopy(v[k])]));
}

// What JSON.stringify would say of a trial copy and the original, shared items
// not printed.
function qaSameLists(a, b) {
  if (a === b) return true;
  const same = (x, y) => x === y || JSON.stringify(x) === JSON.stringify(y);
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((x, i) => same(x, b[i]));
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object' || Array.isArray(a) || Array.isArray(b)) return same(a, b);
  const ka = Object.keys(a), kb = Object.keys(b);
  return ka.length === kb.length && ka.every((k, i) => k === kb[i] && qaSameLists(a[k], b[k]));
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
