// The blend preview's pose and the project's mix table (blend durations
// between animations, exported for the runtime's setMix).
'use strict';

// Which phase of a running blend preview the stage shows: the chosen animation
// alone, then the blend into the current one; null once it is over.
function mixPose() {
  const mp = V.mixPrev;
  if (!mp) return null;
  const e = (performance.now() - mp.t0) / 1000;
  const A = S.anims[mp.from];
  if (!A) {
    V.mixPrev = null;
    return null;
  }
  if (e < A.duration) return { anim: A, t: e, alpha: 0, phase: 1 };
  const e2 = e - A.duration;
  if (e2 >= mp.dur) {
    V.mixPrev = null;
    V.time = Math.min(curAnim().duration, e2);
    return null;
  }
  return { anim: A, t: Math.min(A.duration, e), alpha: mp.dur > 0 ? e2 / mp.dur : 1, phase: 2, tCur: e2 };
}

function recordMix(from, to, dur) {
  const m = S.mixes.find((x) => x.from === from && x.to === to);
  if (m) m.dur = dur;
  else S.mixes.push({ from, to, dur });
}

// Blend records name animations: they follow a rename and go with a deletion.
function renameMixes(oldName, newName) {
  for (const m of S.mixes) {
    if (m.from === oldName) m.from = newName;
    if (m.to === oldName) m.to = newName;
  }
}

function dropMixes(animName) {
  S.mixes = S.mixes.filter((m) => m.from !== animName && m.to !== animName);
}

// Blend durations are recorded without an undo step, so undo and redo keep
// them: the live records whose two animations exist in the restored state win.
function carryMixes(live) {
  if (!Array.isArray(live)) return;
  const names = new Set(S.anims.map((a) => a.name));
  for (const m of live) if (m && names.has(m.from) && names.has(m.to)) recordMix(m.from, m.to, m.dur);
}
