// Key selection (one key and the Shift group) and the group move.
'use strict';

function keyRef(k) {
  return k.kind + '|' + k.id + '|' + (keyMs(k.t) / 1000);
}

// Keys by row: "kind|id" → { kind, id, ms } with ms the Set of the row's times to
// the ms (the keyRef identity), so that a key is found without a walk through them.
function keysByRow(list) {
  const rows = new Map();
  for (const k of list) {
    const row = k.kind + '|' + k.id;
    const at = rows.get(row);
    if (at) at.ms.add(keyMs(k.t));
    else rows.set(row, { kind: k.kind, id: k.id, ms: new Set([keyMs(k.t)]) });
  }
  return rows;
}

// The multi-selection by row, made again when V.keysMulti is another list or of
// another length; the changes made in place here (toggle, move) drop it.
let multiIndex = null;

function multiRows() {
  const list = V.keysMulti;
  if (!multiIndex || multiIndex.list !== list || multiIndex.n !== list.length) multiIndex = { list, n: list.length, rows: keysByRow(list) };
  return multiIndex.rows;
}

function inMulti(k) {
  const row = multiRows().get(k.kind + '|' + k.id);
  return !!row && row.ms.has(keyMs(k.t));
}

function hasMultiSet() {
  return V.keysMulti.length > 0 || !!V.keySel;
}

function multiSet() {
  const out = V.keysMulti.map((k) => ({ kind: k.kind, id: k.id, t: k.t }));
  const ks = V.keySel;
  if (ks && !inMulti(ks)) out.push({ kind: ks.kind, id: ks.id, t: ks.t });
  return out;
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
  const row = multiRows().get(kind + '|' + id);
  return (t) => Math.abs(single - t) < SAME_T || (!!row && row.ms.has(keyMs(t)));
}

function isKeySelected(kind, id, t) {
  return rowKeyPicked(kind, id)(t);
}

// ---- group move

// The keys a group move would take, or null when it is refused: a time would
// leave the animation, or a key would land on the time another key of its
// track holds (events may share a time).
function planMulti(dt) {
  if (!Number.isFinite(dt)) return null;
  const a = curAnim();
  const set = multiSet();
  if (!set.length) return null;
  for (const k of set) {
    const nt = snapT(k.t + dt);
    if (nt < 0 || nt > a.duration + 1e-6) return null;
  }
  const marked = new Set();
  const tracks = new Set();
  for (const k of set) {
    eachItemKey(a, k.kind, k.id, k.t, (key, track) => { marked.add(key); tracks.add(track); });
  }
  for (const track of tracks) {
    if (track === a.events) continue;
    const stay = track.filter((key) => !marked.has(key));
    for (const key of track) {
      if (!marked.has(key)) continue;
      const nt = snapT(key.t + dt);
      if (stay.some((o) => Math.abs(o.t - nt) < SAME_T)) return null;
    }
  }
  return { set, marked, tracks };
}

// The plan can come from the caller, who checked it before taking the undo step.
function moveMulti(dt, plan = planMulti(dt)) {
  if (!plan) return false;
  for (const track of plan.tracks) {
    for (const key of track) if (plan.marked.has(key)) key.t = snapT(key.t + dt);
    track.sort(byTime);
  }
  for (const k of V.keysMulti) k.t = snapT(k.t + dt);
  multiIndex = null;
  if (V.keySel) V.keySel.t = snapT(V.keySel.t + dt);
  modelChanged();   // keys moved in place
  return true;
}
