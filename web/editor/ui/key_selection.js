// Key selection (one key and the Shift group) and the group move.
'use strict';

function keyRef(k) {
  return k.kind + '|' + k.id + '|' + (Math.round(k.t * 1000) / 1000);
}

function multiSet() {
  const out = V.keysMulti.map((k) => ({ kind: k.kind, id: k.id, t: k.t }));
  const ks = V.keySel;
  if (ks && !out.some((k) => keyRef(k) === keyRef(ks))) out.push({ kind: ks.kind, id: ks.id, t: ks.t });
  return out;
}

function toggleMulti(k) {
  const ref = keyRef(k);
  const i = V.keysMulti.findIndex((e) => keyRef(e) === ref);
  if (i >= 0) V.keysMulti.splice(i, 1);
  else V.keysMulti.push({ kind: k.kind, id: k.id, t: k.t });
}

function isKeySelected(kind, id, t) {
  const near = (k) => k && k.kind === kind && k.id === id && Math.abs(k.t - t) < SAME_T;
  return near(V.keySel) || V.keysMulti.some(near);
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
  if (V.keySel) V.keySel.t = snapT(V.keySel.t + dt);
  modelChanged();   // keys moved in place
  return true;
}
