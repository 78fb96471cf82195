// Compact animation answers into animations: applyAnimJSON and animExtras.
// Answers name bones and pieces; names that match nothing are skipped, and a
// value that is not a finite number counts as absent.
'use strict';

var ANS_CURVES = new Set(['linear', 'stepped', 'in', 'out', 'overshoot', 'anticipate']);

// A number of an answer, or undefined (1e999 parses to Infinity).
function ansNum(v) {
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}

function ansCurve(c) {
  return typeof c === 'string' && ANS_CURVES.has(c) ? c : 'smooth';
}

function ansList(v) {
  return Array.isArray(v) ? v.filter(Array.isArray) : [];
}

function ansMap(v) {
  return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
}

// Whitespace runs become "_", at most 40 characters.
function ansName(v, fallback) {
  const text = typeof v === 'string' || typeof v === 'number' ? String(v).trim() : '';
  return text ? text.replace(/\s+/g, '_').slice(0, 40) : fallback;
}

function ansDuration(v) {
  const d = Number(v);
  if (!Number.isFinite(d) || d === 0) return 2;
  return Math.max(0.1, Math.min(30, d));
}

// On the 1/30 s grid, inside the animation.
function ansTime(v, dur) {
  const t = ansNum(v);
  return Math.max(0, Math.min(dur, snapT(t === undefined ? 0 : t)));
}

// Same time: the last key given wins; then in time order.
function ansKeys(keys) {
  const byT = new Map();
  for (const k of keys) byT.set(k.t, k);
  return [...byT.values()].sort(byTime);
}

function firstByName(list, name) {
  return list.find((e) => e.name === name);
}

var ANS_CHANNELS = {
  rotate: (k, t) => ({ t, v: r3(ansNum(k[1]) ?? 0), c: ansCurve(k[2]) }),
  translate: (k, t) => ({ t, x: r3(ansNum(k[1]) ?? 0), y: r3(ansNum(k[2]) ?? 0), c: ansCurve(k[3]) }),
  scale: (k, t) => ({ t, x: r3(ansNum(k[1]) ?? 1), y: r3(ansNum(k[2]) ?? 1), c: ansCurve(k[3]) }),
};
// Where each channel's key holds its numbers.
var ANS_VALUES = { rotate: [1], translate: [1, 2], scale: [1, 2] };

// Present but not a number: a value the answer meant and the editor cannot read.
function ansUnusable(v) {
  return v !== undefined && v !== null && ansNum(v) === undefined;
}

// What an answer named or gave that could not be used, for the user, and how
// many pieces its draw orders placed.
function answerSkips() {
  return { bones: [], slots: [], variants: [], values: [], ordered: 0 };
}

// Keys holding at least one number; the others are reported and dropped.
function ansUsableKeys(keys, ch, where, skip) {
  return keys.filter((k) => {
    for (const i of [0].concat(ANS_VALUES[ch])) if (ansUnusable(k[i])) skip.values.push({ v: k[i], ch, where });
    return ANS_VALUES[ch].some((i) => ansNum(k[i]) !== undefined);
  });
}

function ansBoneTrack(chans, dur, where, skip) {
  const tr = dict();
  for (const ch of Object.keys(ANS_CHANNELS)) {
    const keys = ansUsableKeys(ansList(own(chans, ch)), ch, where, skip);
    const made = ansKeys(keys.map((k) => ANS_CHANNELS[ch](k, ansTime(k[0], dur))));
    if (made.length) tr[ch] = made;
  }
  return Object.keys(tr).length ? tr : null;
}

function ansSlotTrack(s, keys, dur, skip) {
  const out = [];
  for (const k of ansList(keys)) {
    const name = k[1] === undefined || k[1] === null ? null : k[1];
    if (name !== null && typeof name !== 'string') skip.values.push({ v: name, ch: 'slot', where: s.name });
    else if (name !== null && !own(s.atts, name)) skip.variants.push(name);
    else out.push({ t: ansTime(k[0], dur), name, c: 'stepped' });
  }
  return ansKeys(out);
}

// Name → first item of that name, so that an answer's names cost one look-up each.
function firstNames(list) {
  const m = new Map();
  for (const e of list) if (!m.has(e.name)) m.set(e.name, e);
  return m;
}

// The animation an answer describes, not yet in the project.
function answerAnim(o, skip) {
  if (ansUnusable(o.duration) && !Number.isFinite(Number(o.duration))) skip.values.push({ v: o.duration, ch: 'duration' });
  const an = freshAnim(ansName(o.name, 'animation'), ansDuration(o.duration));
  const bones = ansMap(o.bones) || {}, boneNamed = firstNames(S.bones);
  for (const name of Object.keys(bones)) {
    const b = boneNamed.get(name);
    if (!b) skip.bones.push(name);
    const tr = ansMap(bones[name]) && ansBoneTrack(bones[name], an.duration, name, skip);
    if (b && tr) an.bones[b.id] = tr;
  }
  const slots = ansMap(o.slots) || {}, slotNamed = firstNames(S.slots);
  for (const name of Object.keys(slots)) {
    const s = slotNamed.get(name);
    if (!s) skip.slots.push(name);
    const keys = s && Array.isArray(slots[name]) ? ansSlotTrack(s, slots[name], an.duration, skip) : [];
    if (keys.length) an.slots[s.id] = keys;
  }
  return an;
}

// The full back-to-front order from a partial list: each unlisted piece goes
// right after the last listed one that comes before it in the setup.
function ansOrder(names, skip) {
  const named = firstNames(S.slots), listed = [];
  for (const n of names) {
    const s = named.get(n);
    if (!s) skip.slots.push(n);
    else if (!listed.includes(s)) listed.push(s);
  }
  skip.ordered += listed.length;
  const setupIx = new Map(S.slots.map((s, i) => [s, i]));
  const out = listed.slice();
  for (const s of S.slots) {
    if (listed.includes(s)) continue;
    let at = -1;
    out.forEach((e, i) => { if (setupIx.get(e) < setupIx.get(s)) at = i; });
    out.splice(at + 1, 0, s);
  }
  return out.map((s) => s.id);
}

function animExtras(o, an, skip = answerSkips()) {
  if (Array.isArray(o.drawOrder)) {
    const keys = o.drawOrder.filter((k) => Array.isArray(k) && Array.isArray(k[1]))
      .map((k) => ({ t: ansTime(k[0], an.duration), order: ansOrder(k[1], skip), c: 'stepped' }));
    an.drawOrder = keys.sort(byTime);
  }
  if (o.loop !== undefined && o.loop !== null) an.loop = !!o.loop;
}

// The animation of an answer, checked and completed, not yet in the project.
function answerAnimJSON(o) {
  if (!o || typeof o !== 'object' || Array.isArray(o)) throw new Error('Réponse vide');
  answerBounds('anim', o);
  const skip = answerSkips();
  const an = answerAnim(o, skip);
  animExtras(o, an, skip);
  // A draw order naming no piece of the project changes nothing either.
  if (!Object.keys(an.bones).length && !Object.keys(an.slots).length && !skip.ordered) {
    throw answerRefused(nothingToApply(skip));
  }
  ensureTracks(an);
  tidyAnim(an);
  answerBounds('made', an);
  return an;
}

// Into S: over the given index, else over the animation of the same name (unless
// an index was asked for), else appended. Callers take the undo snapshot.
function placeAnim(an, replaceIndex) {
  let at = Number.isInteger(replaceIndex) && S.anims[replaceIndex] ? replaceIndex : -1;
  if (at < 0 && replaceIndex == null) at = S.anims.findIndex((a) => a.name === an.name);
  if (at >= 0) {
    an.name = S.anims[at].name;
    S.anims[at] = an;
    return at;
  }
  an.name = uniqueName(an.name, S.anims);
  S.anims.push(an);
  return S.anims.length - 1;
}

function applyAnimJSON(o, replaceIndex) {
  return runCommand('applyAnim', { an: answerAnimJSON(o), replaceIndex });
}

// A checked answer, shown at its start: answers its index.
COMMANDS.applyAnim = { undo: true, run: ({ an, replaceIndex }) => showAnswerAnim(an, replaceIndex) };

function showAnswerAnim(an, replaceIndex) {
  const at = placeAnim(an, replaceIndex);
  showAnim(at);
  setMode('anim');
  refreshAll();
  return at;
}
