// Where the runtime puts the bones of a path constraint on a constant-speed path
// attachment (percent position, length spacing, tangent rotation), in world space.
'use strict';

const ap = (W, x, y) => [W[0] * x + W[2] * y + W[4], W[1] * x + W[3] * y + W[5]];

// The curves of a path attachment in the world: [anchor, out-handle, in-handle, anchor].
function pathCurves(att, W) {
  const v = [];
  for (let i = 0; i < att.vertices.length; i += 2) v.push(ap(W, att.vertices[i], att.vertices[i + 1]));
  const n = att.vertexCount / 3;
  const curves = [];
  for (let i = 0; i < (att.closed ? n : n - 1); i++) {
    const j = (i + 1) % n;
    curves.push([v[3 * i + 1], v[3 * i + 2], v[3 * j], v[3 * j + 1]]);
  }
  return curves;
}

function cubicAt([p0, p1, p2, p3], s) {
  const u = 1 - s;
  return [0, 1].map((i) => u * u * u * p0[i] + 3 * u * u * s * p1[i] + 3 * u * s * s * p2[i] + s * s * s * p3[i]);
}

// Running lengths of n equal-parameter chords of a cubic.
function chords(cv, n) {
  const out = [];
  let prev = cv[0], len = 0;
  for (let k = 1; k <= n; k++) {
    const q = cubicAt(cv, k / n);
    len += Math.hypot(q[0] - prev[0], q[1] - prev[1]);
    out.push(len);
    prev = q;
  }
  return out;
}

// Point and tangent at parameter s of one curve; the tangent is read from the first
// handle near the start. Only exactly 0 is the start point: after a closed path's
// wrap the piece search carries on from the last bone's piece, and the parameter
// may be slightly negative.
function curvePlace(cv, s) {
  const [p0, p1, p2] = cv;
  const start = Math.atan2(p1[1] - p0[1], p1[0] - p0[0]);
  if (s === 0 || Number.isNaN(s)) return { x: p0[0], y: p0[1], r: start };
  const [x, y] = cubicAt(cv, s);
  if (s < 0.001) return { x, y, r: start };
  // The point minus the matching point of the quadratic through the first three
  // control points lies along the tangent.
  const u = 1 - s;
  const qx = p0[0] * u * u + 2 * p1[0] * u * s + p2[0] * s * s, qy = p0[1] * u * u + 2 * p1[1] * u * s + p2[1] * s * s;
  return { x, y, r: Math.atan2(y - qy, x - qx) };
}

// Where each bone lands: the curve of a distance by the curves' lengths (four chords
// each), the parameter within it by ten chords; an open path goes on straight past
// its ends, along its first or last handle.
function pathPlaces(curves, closed, position, spaces) {
  const totals = [];
  for (const cv of curves) totals.push((totals.length ? totals[totals.length - 1] : 0) + chords(cv, 4)[3]);
  const pathLength = totals[totals.length - 1];
  // Points that all coincide: every bone on that point, along angle 0.
  if (pathLength === 0) return spaces.map(() => ({ x: curves[0][0][0], y: curves[0][0][1], r: 0 }));
  // From o, dist along the direction from a to b.
  const along = (o, a, b, dist) => {
    const r = Math.atan2(b[1] - a[1], b[0] - a[0]);
    return { x: o[0] + dist * Math.cos(r), y: o[1] + dist * Math.sin(r), r };
  };
  const first = curves[0], last = curves[curves.length - 1];
  let pos = position * pathLength, curve = 0, prevCurve = -1, segment = 0, segs = null;
  return spaces.map((space) => {
    pos += space;
    let p = pos;
    if (closed) { p %= pathLength; if (p < 0) p += pathLength; curve = 0; }
    else if (p < 0) return along(first[0], first[0], first[1], p);
    else if (p > pathLength) return along(last[3], last[2], last[3], p - pathLength);
    while (p > totals[curve]) curve++;
    const before = curve ? totals[curve - 1] : 0;
    p = (p - before) / (totals[curve] - before);
    if (curve !== prevCurve) { prevCurve = curve; segs = chords(curves[curve], 10); segment = 0; }
    p *= segs[9];
    while (segment < 9 && p > segs[segment]) segment++;
    const s0 = segment ? segs[segment - 1] : 0;
    return curvePlace(curves[curve], (segment + (p - s0) / (segs[segment] - s0)) / 10);
  });
}

module.exports = { pathCurves, pathPlaces };
