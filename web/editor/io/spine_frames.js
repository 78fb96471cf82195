// Spine export, timeline frames: curves cut at the animation's end, stepped
// keys and draw-order offsets.
'use strict';

// A frame: time, channel values, the curve of the segment it starts ("linear", "stepped",
// or unit control points) and its source key.
function frameCurve(key) {
  if (key.c === 'stepped') return 'stepped';
  const cb = curveCB(key);
  // Frames only read their curve's numbers: a key's own four are shared.
  return cb ? (cb.length === 4 ? cb : cb.slice(0, 4)) : 'linear';
}

// Cuts the segment a→b at time d, where it ends in the editor. The editor plays a
// curve as ten straight pieces: the part before d goes out as those pieces, linear
// frames at their ends, which the runtime plays the same. Computed values are
// `fine`: written with more decimals than a key's own.
function cutFrames(a, b, d) {
  const p = (d - a.t) / (b.t - a.t);
  // Deform keys may differ in length: the cut keeps the longer one's entries, a
  // missing entry counting 0, as the editor plays them.
  const n = Math.max(a.v.length, b.v.length);
  const lerpV = (f) => Array.from({ length: n }, (_, i) => (a.v[i] || 0) + ((b.v[i] || 0) - (a.v[i] || 0)) * f);
  const frame = (t, f) => ({ t, v: lerpV(f), curve: 'linear', src: a.src, fine: true });
  if (a.curve === 'stepped') return [frame(d, 0)];
  if (a.curve === 'linear') return [frame(d, p)];
  const [x1, y1, x2, y2] = a.curve;
  a.curve = 'linear';
  const out = [];
  for (let k = 1; k < 10; k++) {
    const s = k / 10, u = 1 - s;
    const x = 3 * u * u * s * x1 + 3 * u * s * s * x2 + s * s * s;
    if (x >= p) break;
    out.push(frame(a.t + (b.t - a.t) * x, 3 * u * u * s * y1 + 3 * u * s * s * y2 + s * s * s));
  }
  out.push(frame(d, bezPieces(p, x1, y1, x2, y2)));
  return out;
}

// A game's animation lasts until its last frame, read as a 32-bit float: no frame
// goes past the duration so read, and one stands at it.
function pastEnd(t, d) {
  return Math.fround(t) > Math.fround(d);
}

// The editor holds an eased track's first value before its first key and stops at the
// animation's duration: a frame at 0 (before any later first key, however near) and
// a cut at the duration say the same to the runtime.
function easedFrames(keys, chan, d) {
  const fr = keys.filter((k) => typeof k.t === 'number').map((k) => ({ t: k.t, v: chan(k), curve: frameCurve(k), src: k }));
  if (!fr.length) return fr;
  if (fr[0].t > 0) fr.unshift({ t: 0, v: fr[0].v.slice(), curve: 'linear', src: fr[0].src });
  const after = fr.findIndex((f) => pastEnd(f.t, d));
  if (after > 0) {
    const a = fr[after - 1];
    if (Math.fround(a.t) < Math.fround(d)) fr.splice(after, fr.length - after, ...cutFrames(a, fr[after], d));
    else fr.length = after;
  }
  return fr;
}

// Colour frames are written clamped to 0..1 and the runtime clamps what it
// interpolates; a cut segment's computed values may leave 0..1, so a linear
// frame goes wherever a channel crosses 0 or 1 and both clampings agree.
function colourCrossings(fr) {
  const out = [];
  fr.forEach((a, i) => {
    out.push(a);
    const b = fr[i + 1];
    if (!b || a.curve !== 'linear') return;
    const at = [];
    a.v.forEach((v0, k) => {
      for (const L of [0, 1]) if ((v0 - L) * (b.v[k] - L) < 0) at.push((L - v0) / (b.v[k] - v0));
    });
    at.sort((x, y) => x - y);
    for (const f of at) {
      const t = a.t + (b.t - a.t) * f;
      if (t - out[out.length - 1].t > SAME_T && b.t - t > SAME_T) out.push({ t, v: a.v.map((q, k) => q + (b.v[k] - q) * f), curve: 'linear', src: a.src, fine: true });
    }
  });
  return out;
}

// q0, q1: the written (rounded) values at both ends of the segment.
function curveNumbers(a, b, unit, q0, q1) {
  if (a.curve === 'stepped') return 'stepped';
  if (a.curve === 'linear') return null;
  const out = [];
  const [x1, y1, x2, y2] = a.curve;
  const t1 = keyTime(a.t + (b.t - a.t) * x1), t2 = keyTime(a.t + (b.t - a.t) * x2);
  if (unit) return [t1, f32Digits(y1), t2, f32Digits(y2)];
  for (let i = 0; i < q0.length; i++) out.push(t1, f32Digits(q0[i] + (q1[i] - q0[i]) * y1), t2, f32Digits(q0[i] + (q1[i] - q0[i]) * y2));
  return out;
}

// The rounding of a frame's values: five decimals for scales (`fine`) and for
// values the export computed, three for a key's own.
function frameRound(f, fine) {
  return fine || f.fine ? r5 : r3;
}

// Written frames: `time` (left out at 0), the fields (given the frame and its
// rounding), the curve of the segment it starts.
function writeFrames(fr, fields, unit, fine) {
  return runSteps(writeFrameSteps(fr, fields, unit, fine));
}

// Frames written between turns of the page: a track of the key bound holds tens of thousands.
var FRAMES_SLICE = 4000;

function* writeFrameSteps(fr, fields, unit, fine) {
  const out = new Array(fr.length);
  // The written values of this frame and the next, two lists taking turns.
  let rv = [], rn = [];
  const round = (f, into) => {
    const rd = frameRound(f, fine);
    into.length = f.v.length;
    for (let k = 0; k < f.v.length; k++) into[k] = rd(f.v[k]);
  };
  if (fr.length && !unit) round(fr[0], rv);
  for (let i = 0; i < fr.length; i++) {
    const f = fr[i], next = fr[i + 1];
    const o = {};
    const t = keyTime(f.t);
    if (t !== 0) o.time = t;
    Object.assign(o, fields(f, frameRound(f, fine)));
    if (next) {
      if (!unit) round(next, rn);
      const c = curveNumbers(f, next, unit, rv, rn);
      if (c) o.curve = c;
      [rv, rn] = [rn, rv];
    }
    out[i] = o;
    if (i % FRAMES_SLICE === FRAMES_SLICE - 1) yield;
  }
  return out;
}

function steppedKeys(keys, d) {
  return keys.filter((k) => typeof k.t === 'number' && !pastEnd(k.t, d));
}

// The editor fires an event key just past the end (within SAME_T) as a loop wraps:
// a game fires it there when it stands at the end.
function eventKeys(keys, d) {
  return keys.filter((k) => typeof k.t === 'number' && k.t <= d + SAME_T).map((k) => (pastEnd(k.t, d) ? { ...k, t: d } : k));
}

function timeOnly(k) {
  const t = keyTime(k.t);
  return t === 0 ? {} : { time: t };
}

// Draw-order offsets of one complete order, in setup order. Like the stage, the first
// mention of a piece counts and unlisted pieces follow in setup order.
function orderOffsets(order) {
  argCheck(Array.isArray(order), 'orderOffsets', 'une liste d’ids de pièces est attendue', 'a list of piece ids is expected');
  const setup = S.slots.map((s) => s.id);
  const known = new Set(setup);
  const full = [];
  for (const id of order) {
    if (known.delete(id)) full.push(id);
  }
  for (const id of setup) if (known.has(id)) full.push(id);
  const at = new Map(full.map((id, j) => [id, j]));
  const out = [];
  setup.forEach((id, i) => {
    const j = at.get(id);
    if (j !== i) out.push({ slot: slotById(id).name, offset: j - i });
  });
  return out;
}

// The Spine curve of the segment that starts at key k, with one group of four numbers per
// channel field.
