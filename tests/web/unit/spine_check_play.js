// What a game's player does around the pose, by the runtime's rules: which event
// keys a track fires, a looping track's time, and which mask clips each piece.
'use strict';

// The event keys an animation state fires when its animation time goes from last to
// time: those after last up to time; once the time has looped, those left before the
// end and then those from 0 on. A track starts with last at -1, so a key at 0 fires
// on its first update. Key times are read as a game keeps them, 32-bit floats.
function eventsBetween(frames, last, time) {
  const at = (f) => Math.fround(f.time || 0);
  const list = frames || [];
  if (last > time) return [...list.filter((f) => at(f) > last), ...eventsBetween(list, -1, time)];
  return list.filter((f) => at(f) > last && at(f) <= time);
}

// Which clipping slot clips each drawn piece of a pose, as the runtime's renderer
// clips: clipStart does nothing while a clip is on, a clipping slot never ends
// one, and any other slot ends it when it is the clip's end slot.
function clipsOf(rig, pose) {
  const out = {};
  let clip = null;
  for (const name of pose.order) {
    const att = pose.att[name] == null ? null : rig.skinAtt(name, pose.att[name]);
    if (att && att.type === 'clipping') {
      if (!clip) clip = { slot: name, end: att.end || null };
      continue;
    }
    if (att && (att.type === 'region' || att.type === 'mesh' || !att.type)) out[name] = clip ? clip.slot : null;
    if (clip && clip.end === name) clip = null;
  }
  return out;
}

// An event key as a Spine 4.2 reader builds it: the definition's values where
// the key has none, except that a sounded key without its own volume and balance
// gets 1 and 0.
function readEvent(sk, key) {
  const def = (sk.events || {})[key.name] || {};
  const e = { name: key.name, time: key.time || 0, int: key.int ?? def.int ?? 0, float: key.float ?? def.float ?? 0, string: key.string ?? def.string ?? '' };
  if (def.audio) Object.assign(e, { volume: key.volume ?? 1, balance: key.balance ?? 0 });
  return e;
}

// A looping track's animation time: the track time wrapped by the duration as a
// game stores it, a 32-bit float.
const loopTime = (trackTime, duration) => trackTime % Math.fround(duration);

// An animation's duration as a game reads the file: its last frame's time.
const durationOf = (A) => {
  let d = 0;
  const visit = (v) => {
    if (Array.isArray(v)) v.forEach((f) => { if (f && typeof f === 'object') d = Math.max(d, Math.fround(f.time || 0)); visit(f); });
    else if (v && typeof v === 'object') Object.values(v).forEach(visit);
  };
  visit(A);
  return d;
};

module.exports = { eventsBetween, readEvent, loopTime, durationOf, clipsOf };
