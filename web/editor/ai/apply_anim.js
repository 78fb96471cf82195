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

function ansBoneTrack(chans, dur) {
  const tr = dict();
  for (const ch of Object.keys(ANS_CHANNELS)) {
    const keys = ansKeys(ansList(own(chans, ch)).map((k) => ANS_CHANNELS[ch](k, ansTime(k[0], dur))));
    if (keys.length) tr[ch] = keys;
  }
  return Object.keys(tr).length ? tr : null;
}

function ansSlotTrack(s, keys, dur) {
  const out = [];
  for (const k of ansList(keys)) {
    const name = k[1] === undefined || k[1] === null ? null : k[1];
    if (name !== null && (typeof name !== 'string' || !own(s.atts, name))) continue;
    out.push({ t: ansTime(k[0], dur), name, c: 'stepped' });
  }
  return ansKeys(out);
}

// The animation an answer describes, not yet in the project.
function answerAnim(o) {
  const an = freshAnim(ansName(o.name, 'animation'), ansDuration(o.duration));
  const bones = ansMap(o.bones) || {};
  for (const name of Object.keys(bones)) {
    const b = firstByName(S.bones, name);
    const tr = b && ansMap(bones[name]) && ansBoneTrack(bones[name], an.duration);
    if (tr) an.bones[b.id] = tr;
  }
  const slots = ansMap(o.slots) || {};
  for (const name of Object.keys(slots)) {
    const s = firstByName(S.slots, name);
    const keys = s && Array.isArray(slots[name]) ? ansSlotTrack(s, slots[name], an.duration) : [];
    if (keys.length) an.slots[s.id] = keys;
  }
  return an;
}

// The full back-to-front order from a partial list: each unlisted piece goes
// right after the last listed one that comes before it in the setup.
function ansOrder(names) {
  const listed = [];
  for (const n of names) {
    const s = firstByName(S.slots, n);
    if (s && !listed.includes(s)) listed.push(s);
  }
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

function animExtras(o, an) {
  if (Array.isArray(o.drawOrder)) {
    const keys = o.drawOrder.filter((k) => Array.isArray(k) && Array.isArray(k[1]))
      .map((k) => ({ t: ansTime(k[0], an.duration), order: ansOrder(k[1]), c: 'stepped' }));
    an.drawOrder = keys.sort(byTime);
  }
  if (o.loop !== undefined && o.loop !== null) an.loop = !!o.loop;
}

// The animation of an answer, checked and completed, not yet in the project.
function answerAnimJSON(o) {
  if (!o || typeof o !== 'object' || Array.isArray(o)) throw new Error('Réponse vide');
  const an = answerAnim(o);
  animExtras(o, an);
  ensureTracks(an);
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
  const an = answerAnimJSON(o);
  pushUndo();
  const at = placeAnim(an, replaceIndex);
  V.anim = at;
  V.time = 0;
  clearKeySel();
  setMode('anim');
  refreshAll();
  return at;
}
