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
// curve as a game holds it, ten straight pieces between nine stored points: the
// part before d goes out as those pieces, linear frames at the points, which the
// runtime plays the same. Computed values are `fine`: written with more decimals
// than a key's own. readAs: what a game reads of a channel written as v (colours,
// written as bytes), whose points are then each channel's own.
function cutFrames(a, b, d, readAs) {
  const p = (d - a.t) / (b.t - a.t);
  // Deform keys may differ in length: the cut keeps the longer one's entries, a
  // missing entry counting 0, as the editor plays them.
  const n = Math.max(a.v.length, b.v.length);
  const lerpV = (f) => Array.from({ length: n }, (_, i) => (a.v[i] || 0) + ((b.v[i] || 0) - (a.v[i] || 0)) * f);
  const frame = (t, f) => ({ t, v: lerpV(f), curve: 'linear', src: a.src, fine: true });
  if (a.curve === 'stepped') return [frame(d, 0)];
  if (a.curve === 'linear') return [frame(d, p)];
  const t0 = Math.fround(a.t), t1 = Math.fround(b.t), cb = a.curve;
  a.curve = 'linear';
  const P = segmentPoints(a, b, cb, 0, 1, 0, 1, new Float64Array(18), 0);
  const out = [];
  for (let k = 0; k < 18 && P[k] < d; k += 2) out.push(frame(P[k], P[k + 1]));
  out.push(frame(d, bezierAt(d, t0, 0, P, 0, t1, 1)));
  if (!readAs) return out;
  // Each channel along its own points, as the editor holds it.
  for (let i = 0; i < n; i++) {
    const va = a.v[i] || 0, vb = b.v[i] || 0, fa = readAs(va), fb = readAs(vb);
    const C = segmentPoints(a, b, cb, r3(va), r3(vb), fa, fb, new Float64Array(18), 0);
    out.forEach((f, k) => { f.v[i] = k < out.length - 1 ? C[2 * k + 1] : bezierAt(d, t0, Math.fround(fa), C, 0, t1, Math.fround(fb)); });
  }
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
function easedFrames(keys, chan, d, readAs) {
  const fr = keys.filter((k) => typeof k.t === 'number').map((k) => ({ t: k.t, v: chan(k), curve: frameCurve(k), src: k }));
  if (!fr.length) return fr;
  if (fr[0].t > 0) fr.unshift({ t: 0, v: fr[0].v.slice(), curve: 'linear', src: fr[0].src });
  const after = fr.findIndex((f) => pastEnd(f.t, d));
  if (after > 0) {
    const a = fr[after - 1];
    if (Math.fround(a.t) < Math.fround(d)) fr.splice(after, fr.length - after, ...cutFrames(a, fr[after], d, readAs));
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
  if (unit) return curveFileNumbers(a.t, b.t, 0, 1, a.curve);
  const out = [];
  for (let i = 0; i < q0.length; i++) out.push(...curveFileNumbers(a.t, b.t, q0[i], q1[i], a.curve));
  return out;
}

// The rounding of a frame's values: five decimals for scales (`fine`) and for
// values the export computed, three for a key's own.
function frameRound(f, fine) {
  return fileRound(fine || f.fine);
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
