// Path constraints: a bone chain follows a Bézier path attachment, placed as the
// runtime places it; the polyline the stage draws.
'use strict';

const PATH_STEPS = 24;

// The curves of a path in world space, each [x0, y0, x1, y1, x2, y2, x3, y3]:
// anchor, its out-handle, the next anchor's in-handle, the next anchor.
function pathCurves(pose, slot, att) {
  const pts = att && att.pts;
  if (!pts || pts.length < 2) return null;
  const W = pose.world[slot.bone] || M.I;
  const n = pts.length, segs = att.closed ? n : n - 1;
  const out = [];
  for (let i = 0; i < segs; i++) {
    const a = pts[i], b = pts[(i + 1) % n];
    const ahx = numOr(a.hx, 0), ahy = numOr(a.hy, 0), bhx = numOr(b.hx, 0), bhy = numOr(b.hy, 0);
    const c = [a.x, a.y, a.x + ahx, a.y + ahy, b.x - bhx, b.y - bhy, b.x, b.y];
    for (let k = 0; k < 8; k += 2) {
      const x = c[k], y = c[k + 1];
      c[k] = W[0] * x + W[2] * y + W[4];
      c[k + 1] = W[1] * x + W[3] * y + W[5];
    }
    out.push(c);
  }
  return out;
}

function cubicX(c, s, o) {
  const u = 1 - s;
  return u * u * u * c[o] + 3 * u * u * s * c[o + 2] + 3 * u * s * s * c[o + 4] + s * s * s * c[o + 6];
}

// The path as a polyline in world space, for drawing: 25 points for the first
// curve and 24 more for each further one, with the cumulative lengths.
function pathPolyline(pose, slot, att) {
  const curves = pathCurves(pose, slot, att);
  if (!curves) return null;
  const out = [], len = [];
  curves.forEach((c, i) => {
    for (let k = i ? 1 : 0; k <= PATH_STEPS; k++) {
      const x = cubicX(c, k / PATH_STEPS, 0), y = cubicX(c, k / PATH_STEPS, 1);
      const prev = out[out.length - 1];
      len.push(prev ? len[len.length - 1] + Math.hypot(x - prev.x, y - prev.y) : 0);
      out.push({ x, y });
    }
  });
  return { pts: out, len, total: len[len.length - 1] };
}

// Running lengths of n chords of a curve at equal parameter steps, into out.
function chordLengths(c, n, out) {
  let px = c[0], py = c[1], len = 0;
  for (let k = 1; k <= n; k++) {
    const x = cubicX(c, k / n, 0), y = cubicX(c, k / n, 1);
    len += Math.hypot(x - px, y - py);
    out[k - 1] = len;
    px = x; py = y;
  }
  return len;
}

// Point and tangent direction (radians) at parameter s of a curve. The tangent is
// the point minus the matching point of the quadratic through the first three
// control points; near the start, the direction of the first handle. Only exactly
// 0 (or NaN) is the start point: after a closed path's wrap the piece search
// carries on from the last bone's piece and s may be slightly negative, as in a game.
function curvePlace(c, s) {
  const start = Math.atan2(c[3] - c[1], c[2] - c[0]);
  if (s === 0 || s !== s) return { x: c[0], y: c[1], r: start };
  const x = cubicX(c, s, 0), y = cubicX(c, s, 1);
  if (s < 0.001) return { x, y, r: start };
  const u = 1 - s;
  const qx = c[0] * u * u + 2 * c[2] * u * s + c[4] * s * s, qy = c[1] * u * u + 2 * c[3] * u * s + c[5] * s * s;
  return { x, y, r: Math.atan2(y - qy, x - qx) };
}

// From (ox, oy), dist along the direction from (ax, ay) to (bx, by).
function alongLine(ox, oy, ax, ay, bx, by, dist) {
  const r = Math.atan2(by - ay, bx - ax);
  return { x: ox + dist * Math.cos(r), y: oy + dist * Math.sin(r), r };
}

// Where each chain bone lands, as the runtime places it: `position` a share of the
// path's length, each next bone `spaces[i]` further on. A curve's length is measured
// by four chords, the parameter of a distance within a curve by ten; an open path
// goes on straight past its ends along its end handles. The curve and piece searches
// carry on from the previous bone's, as the runtime's do. A path whose points all
// coincide puts every bone on that point, along angle 0 (atan2(0, 0)).
function pathPlaces(curves, closed, position, spaces) {
  const totals = [];
  const four = new Array(4), ten = new Array(10);
  let pathLength = 0;
  for (const c of curves) totals.push(pathLength += chordLengths(c, 4, four));
  const first = curves[0], last = curves[curves.length - 1];
  if (pathLength === 0) return spaces.map(() => ({ x: first[0], y: first[1], r: 0 }));
  let pos = position * pathLength, curve = 0, prevCurve = -1, piece = 0, curveLength = 0;
  return spaces.map((space) => {
    pos += space;
    let p = pos;
    if (closed) {
      p %= pathLength;
      if (p < 0) p += pathLength;
      curve = 0;
    } else if (p < 0) {
      return alongLine(first[0], first[1], first[0], first[1], first[2], first[3], p);
    } else if (p > pathLength) {
      return alongLine(last[6], last[7], last[4], last[5], last[6], last[7], p - pathLength);
    }
    while (curve < curves.length - 1 && p > totals[curve]) curve++;
    const before = curve ? totals[curve - 1] : 0;
    p = (p - before) / (totals[curve] - before);
    if (curve !== prevCurve) {
      prevCurve = curve;
      curveLength = chordLengths(curves[curve], 10, ten);
      piece = 0;
    }
    p *= curveLength;
    while (piece < 9 && p > ten[piece]) piece++;
    const from = piece ? ten[piece - 1] : 0;
    return curvePlace(curves[curve], (piece + (p - from) / (ten[piece] - from)) / 10);
  });
}

function applyPC(pose, c, v) {
  const slot = slotById(c.target);
  if (!slot) return;
  const att = attOf(slot, pose.att[slot.id]);
  if (!attIs(att, 'curve')) return;
  const curves = pathCurves(pose, slot, att);
  const mr = conNum(v, c, 'mixRotate'), mx = conNum(v, c, 'mixX'), my = conNum(v, c, 'mixY');
  if (!curves || (!mr && !mx && !my)) return;
  const T = pose.lay.T;
  const ids = (c.bones || []).filter((id) => pose.world[id] && T.idx[id] !== undefined);
  const spacing = conNum(v, c, 'spacing');
  // Each bone's share of the chain: its length plus the spacing, along its own
  // world x scale.
  const spaces = ids.map((id, k) => {
    if (!k) return 0;
    const W = pose.world[ids[k - 1]], L = S.bones[T.idx[ids[k - 1]]].length;
    return L < 1e-5 ? spacing : (L + spacing) * Math.hypot(W[0], W[1]);
  });
  const places = pathPlaces(curves, !!att.closed, conNum(v, c, 'position'), spaces);
  // The offset turns the other way when the path's bone is mirrored (or scaled to nothing).
  const off = numOr(c.offRot, 0) * offsetSign(pose.world[slot.bone] || M.I) * D2R32;
  // A turn keeps the bone's shear and mirror.
  const worlds = ids.map((id, k) => {
    const W = pose.world[id].slice(), q = places[k];
    W[4] += (q.x - W[4]) * mx;
    W[5] += (q.y - W[5]) * my;
    if (mr > 0) turnAxes(W, stepRad(q.r - Math.atan2(W[1], W[0]) + off) * mr);
    return W;
  });
  setWorlds(pose, ids, worlds);
}
