// Spine export, timeline frames: curves cut at the animation's end, stepped
// keys and draw-order offsets.
'use strict';

// A frame: time, channel values, the curve of the segment it starts ("linear", "stepped",
// unit control points, or absolute control points after a cut) and its source key.
function frameCurve(key) {
  if (key.c === 'stepped') return 'stepped';
  const cb = curveCB(key);
  return cb ? cb.slice(0, 4) : 'linear';
}

// Cuts the segment a→b at time d, where it ends in the editor, keeping the exact sub-curve.
function cutFrame(a, b, d, unit) {
  const p = (d - a.t) / (b.t - a.t);
  const lerpV = (f) => a.v.map((q, i) => q + ((b.v[i] || 0) - q) * f);
  if (a.curve === 'stepped') return { t: d, v: a.v.slice(), curve: 'linear', src: a.src };
  if (a.curve === 'linear') return { t: d, v: lerpV(p), curve: 'linear', src: a.src };
  const [x1, y1, x2, y2] = a.curve;
  const at = (s, c1, c2) => 3 * (1 - s) * (1 - s) * s * c1 + 3 * (1 - s) * s * s * c2 + s * s * s;
  let lo = 0, hi = 1, s = 0.5;
  for (let i = 0; i < 40; i++) {
    s = (lo + hi) / 2;
    if (at(s, x1, x2) < p) lo = s; else hi = s;
  }
  // de Casteljau: left part of the unit cubic (0,0) (x1,y1) (x2,y2) (1,1) at s.
  const L = (u, v) => u + (v - u) * s;
  const A = [L(0, x1), L(0, y1)], B = [L(x1, x2), L(y1, y2)], C = [L(x2, 1), L(y2, 1)];
  const D = [L(A[0], B[0]), L(A[1], B[1])], E = [L(B[0], C[0]), L(B[1], C[1])];
  const F = [L(D[0], E[0]), L(D[1], E[1])];
  const span = b.t - a.t;
  const yp = F[1];
  if (unit) {
    a.curve = Math.abs(yp) > 1e-9 ? { abs: [[a.t + span * A[0], A[1] / yp, a.t + span * D[0], D[1] / yp]] } : 'linear';
  } else {
    a.curve = { abs: a.v.map((q, i) => { const dq = (b.v[i] || 0) - q; return [a.t + span * A[0], q + dq * A[1], a.t + span * D[0], q + dq * D[1]]; }) };
  }
  return { t: d, v: lerpV(yp), curve: 'linear', src: a.src };
}

// The editor holds an eased track's first value before its first key and stops at the
// animation's duration: a frame at 0 and a cut at the duration say the same to the runtime.
function easedFrames(keys, chan, d, unit) {
  const fr = keys.filter((k) => typeof k.t === 'number').map((k) => ({ t: k.t, v: chan(k), curve: frameCurve(k), src: k }));
  if (!fr.length) return fr;
  if (fr[0].t > 1e-4) fr.unshift({ t: 0, v: fr[0].v.slice(), curve: 'linear', src: fr[0].src });
  const after = fr.findIndex((f) => f.t > d + 1e-4);
  if (after > 0) {
    const a = fr[after - 1];
    if (a.t < d - 1e-4) fr.splice(after, fr.length - after, cutFrame(a, fr[after], d, unit));
    else fr.length = after;
  }
  return fr;
}

// q0, q1: the written (rounded) values at both ends of the segment.
function curveNumbers(a, b, unit, q0, q1) {
  if (a.curve === 'stepped') return 'stepped';
  if (a.curve === 'linear') return null;
  const out = [];
  if (a.curve.abs) {
    for (const c of a.curve.abs) out.push(keyTime(c[0]), r3(c[1]), keyTime(c[2]), r3(c[3]));
    return out;
  }
  const [x1, y1, x2, y2] = a.curve;
  const t1 = keyTime(a.t + (b.t - a.t) * x1), t2 = keyTime(a.t + (b.t - a.t) * x2);
  if (unit) return [t1, r3(y1), t2, r3(y2)];
  for (let i = 0; i < q0.length; i++) out.push(t1, r3(q0[i] + (q1[i] - q0[i]) * y1), t2, r3(q0[i] + (q1[i] - q0[i]) * y2));
  return out;
}

// Written frames: `time` (left out at 0), the fields, the curve of the segment it starts.
function writeFrames(fr, fields, unit) {
  const rv = unit ? fr.map(() => null) : fr.map((f) => f.v.map(r3));
  return fr.map((f, i) => {
    const o = {};
    const t = keyTime(f.t);
    if (t !== 0) o.time = t;
    Object.assign(o, fields(f));
    const next = fr[i + 1];
    if (next) {
      const c = curveNumbers(f, next, unit, rv[i], rv[i + 1]);
      if (c) o.curve = c;
    }
    return o;
  });
}

function steppedKeys(keys, d) {
  return keys.filter((k) => typeof k.t === 'number' && k.t <= d + 1e-4);
}

function timeOnly(k) {
  const t = keyTime(k.t);
  return t === 0 ? {} : { time: t };
}

// Draw-order offsets of one complete order, in setup order. Like the stage, the first
// mention of a piece counts and unlisted pieces follow in setup order.
function orderOffsets(order) {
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
