// The blend preview's pose and the project's mix table (blend durations
// between animations, exported for the runtime's setMix).
'use strict';

// The blend preview plays as a game's animation state plays the chosen animation
// ("from", index `from`) without loop, with the current one queued after it,
// looping, its delay from's duration and its mix duration `dur`, fed the frame
// times of playback. fromT, curT: the two track times (curT null while from plays
// alone); fromLast: from's track time on the last frame; mixTime: the time
// blended; evFrom, evCur: each animation's time on the last frame, for its events.
// An animation's duration as a game keeps it, a 32-bit float: where it loops and ends.
function gameDuration(A) {
  return Math.fround(A.duration);
}

function mixStart(from, dur) {
  return { from, dur, fromT: 0, fromLast: -1, curT: null, mixTime: 0, step: 0, spin: newSpin(), seen: { step: -1, prev: [], cur: [] }, evFrom: -1, evCur: -1 };
}

// One frame of dt seconds. The blend starts on the frame after the one that
// reached from's end (which still shows from alone). False once it is over: as in
// a game, from goes on the frame after the one that gave the current animation its
// whole weight (that frame still applies from, its attachment keys included), or
// when from is gone.
function mixStep(mp, dt) {
  const A = S.anims[mp.from];
  if (!A) return false;
  if (mp.curT !== null) {
    mp.curT += dt;
    if (mp.mixTime >= mp.dur) return false;
    mp.mixTime += dt;
  } else if (mp.fromLast >= gameDuration(A)) {
    mp.curT = mp.fromLast - gameDuration(A) + dt;
    mp.mixTime = dt;
  }
  mp.fromT += dt;
  mp.fromLast = mp.fromT;
  mp.step++;
  return true;
}

function mixAlpha(mp) {
  return mp.dur > 0 ? Math.min(1, mp.mixTime / mp.dur) : 1;
}

// The current animation's time in the blend: it loops.
function mixCurTime(mp) {
  return mp.curT % gameDuration(curAnim());
}

// The frame the stage shows of a running blend preview: from alone (phase 1), then
// blended into the current animation (phase 2); null when none runs.
function mixPose() {
  const mp = V.mixPrev;
  if (!mp) return null;
  const A = S.anims[mp.from];
  if (!A || !mp.spin) {
    V.mixPrev = null;
    return null;
  }
  const t = Math.min(mp.fromT, gameDuration(A));
  if (mp.curT === null) return { anim: A, t, alpha: 0, phase: 1 };
  return { anim: A, t, alpha: mixAlpha(mp), phase: 2, tCur: mixCurTime(mp), spin: mp.spin, seen: mp.seen, step: mp.step };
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
