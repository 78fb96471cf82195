// Key selection (one key and the Shift group) and the group move.
'use strict';

function keyRef(k) {
  return k.kind + '|' + k.id + '|' + (keyMs(k.t) / 1000);
}

// Keys by row: "kind|id" → { kind, id, times } with the row's times rising, told
// apart to the ms (the keyRef identity), so that a key is found without a walk
// through them all.
function keysByRow(list) {
  const rows = new Map();
  let row = null;
  for (const k of list) {
    if (!row || row.kind !== k.kind || row.id !== k.id) {
      const name = k.kind + '|' + k.id;
      row = rows.get(name);
      if (!row) rows.set(name, row = { kind: k.kind, id: k.id, times: [] });
    }
    row.times.push(k.t);
  }
  for (const r of rows.values()) if (!isRising(r.times)) r.times.sort((x, y) => x - y);
  return rows;
}

function isRising(list) {
  for (let i = 1; i < list.length; i++) if (list[i] < list[i - 1]) return false;
  return true;
}

// The first index of the rising times whose ms is not below ms.
function lowerBound(times, ms, lo = 0) {
  let hi = times.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (keyMs(times[mid]) < ms) lo = mid + 1; else hi = mid;
  }
  return lo;
}

// Whether a time is among the row's, to the ms: asked in rising order (a drawn row, a
// track), each answer goes on from the last one, a step or a search further, so a
// pass over a row costs one walk.
function rowTimeFinder(row) {
  if (!row) return () => false;
  const times = row.times, n = times.length;
  let at = 0, last = -Infinity;
  return (t) => {
    const ms = keyMs(t);
    if (ms < last) at = lowerBound(times, ms);
    else if (at < n && keyMs(times[at]) < ms) at = at + 1 < n && keyMs(times[at + 1]) >= ms ? at + 1 : lowerBound(times, ms, at);
    last = ms;
    return at < n && keyMs(times[at]) === ms;
  };
}

// The multi-selection by row, made again when V.keysMulti is another list or of
// another length; the changes made in place here (toggle, move) drop it.
let multiIndex = null;

// Selects every key time of `rows` ({ kind, id, times }, times rising), the index made
// with the list.
function selectRowTimes(rows) {
  const list = [], index = new Map();
  for (const { kind, id, times } of rows) {
    for (const t of times) list.push({ kind, id, t });
    index.set(kind + '|' + id, { kind, id, times });
  }
  V.keysMulti = list;
  multiIndex = { list, n: list.length, rows: index };
  return list.length;
}

function multiRows() {
  const list = V.keysMulti;
  if (!multiIndex || multiIndex.list !== list || multiIndex.n !== list.length) multiIndex = { list, n: list.length, rows: keysByRow(list) };
  return multiIndex.rows;
}

function inMulti(k) {
  return rowTimeFinder(multiRows().get(k.kind + '|' + k.id))(k.t);
}

function hasMultiSet() {
  return V.keysMulti.length > 0 || !!V.keySel;
}

// The selected rows, each once ({ kind, id, times }): the group's, and the single
// key's row when the group has none of its keys.
function pickedRows() {
  const rows = multiRows();
  const out = [...rows.values()];
  const ks = V.keySel;
  if (ks && !rows.has(ks.kind + '|' + ks.id)) out.push({ kind: ks.kind, id: ks.id, times: [] });
  return out;
}

// The earliest and the latest selected time.
function pickedSpan() {
  let lo = Infinity, hi = -Infinity;
  for (const { times } of multiRows().values()) {
    if (!times.length) continue;
    lo = Math.min(lo, times[0]);
    hi = Math.max(hi, times[times.length - 1]);
  }
  const ks = V.keySel;
  if (ks) { lo = Math.min(lo, ks.t); hi = Math.max(hi, ks.t); }
  return { lo, hi };
}

// visit(keys, entry, row) for each track of the selected rows that holds selected
// keys, with those keys in track order; one walk a track.
function eachPickedTrack(anim, visit) {
  for (const row of pickedRows()) {
    for (const entry of itemTrackEntries(anim, row.kind, row.id)) {
      const picked = rowKeyPicked(row.kind, row.id);
      const keys = [];
      for (const k of entry.track) if (picked(k.t)) keys.push(k);
      if (keys.length) visit(keys, entry, row);
    }
  }
}

function toggleMulti(k) {
  const at = inMulti(k) ? V.keysMulti.findIndex((e) => e.kind === k.kind && e.id === k.id && keyMs(e.t) === keyMs(k.t)) : -1;
  if (at >= 0) V.keysMulti.splice(at, 1);
  else V.keysMulti.push({ kind: k.kind, id: k.id, t: k.t });
  multiIndex = null;
}

// Whether a key time of the row is selected, asked once per row and then per key.
function rowKeyPicked(kind, id) {
  const ks = V.keySel;
  const single = ks && ks.kind === kind && ks.id === id ? ks.t : NaN;
  const inRow = rowTimeFinder(multiRows().get(kind + '|' + id));
  return (t) => Math.abs(single - t) < SAME_T || inRow(t);
}

function isKeySelected(kind, id, t) {
  return rowKeyPicked(kind, id)(t);
}

// ---- group move

// The keys a group move would take, by track, or null when it is refused: a time
// would leave the animation, or a key would land on the time another key of its
// track holds (events may share a time).
function planMulti(dt) {
  if (!Number.isFinite(dt) || !hasMultiSet()) return null;
  const a = curAnim();
  const { lo, hi } = pickedSpan();
  if (snapT(lo + dt) < 0 || snapT(hi + dt) > a.duration + 1e-6) return null;
  const tracks = pickedTracks(a);
  for (const { track, keys } of tracks) if (track !== a.events && landsOnKey(track, keys, dt)) return null;
  return { tracks };
}

// The selected keys by track, kept from one move of a drag to the next while
// nothing but the move changed the model.
let picksMade = null;
function pickedTracks(a) {
  const p = picksMade;
  if (p && p.rev === modelRev && p.list === V.keysMulti && p.n === V.keysMulti.length && p.single === V.keySel && p.anim === a) return p.tracks;
  const tracks = [];
  eachPickedTrack(a, (keys, { track }) => tracks.push({ track, keys }));
  picksMade = { rev: modelRev, list: V.keysMulti, n: V.keysMulti.length, single: V.keySel, anim: a, tracks };
  return tracks;
}

// Whether a moved key (keys, in track order) would come within SAME_T of a key of
// the track that stays: both lists rising, one walk.
function landsOnKey(track, keys, dt) {
  if (keys.length === track.length) return false;
  const stay = [], moved = [];
  let j = 0;
  for (const k of track) {
    if (k === keys[j]) { moved.push(snapT(k.t + dt)); j++; } else stay.push(k.t);
  }
  for (const l of [stay, moved]) if (!isRising(l)) l.sort((x, y) => x - y);
  let i = 0;
  for (const t of moved) {
    while (i < stay.length && stay[i] <= t - SAME_T) i++;
    if (i < stay.length && stay[i] < t + SAME_T) return true;
  }
  return false;
}

// The plan can come from the caller, who checked it before taking the undo step.
// The selection's index moves with its keys instead of being made again.
function moveMulti(dt, plan = planMulti(dt)) {
  if (!plan) return false;
  for (const { track, keys } of plan.tracks) {
    for (let i = 0; i < keys.length; i++) keys[i].t = snapT(keys[i].t + dt);
    if (keys.length < track.length) track.sort(byTime);   // a whole track moved keeps its order
  }
  const rows = multiRows(), list = V.keysMulti;
  for (let i = 0; i < list.length; i++) list[i].t = snapT(list[i].t + dt);
  for (const { times } of rows.values()) for (let i = 0; i < times.length; i++) times[i] = snapT(times[i] + dt);
  if (V.keySel) V.keySel.t = snapT(V.keySel.t + dt);
  modelChanged();   // keys moved in place
  picksFollow(plan);
  return true;
}

// The keys by track stay the plan's once the counter moved for its move alone.
function picksFollow(plan) {
  if (picksMade && picksMade.tracks === plan.tracks) picksMade.rev = modelRev;
}
