// Affine maths (M), rounding, curves, angles and colour texts.
'use strict';

const D2R = Math.PI / 180;
const R2D = 180 / Math.PI;
// pi as a game's runtime writes it (its 32-bit value): the pose converts with it, so that
// cos 90° leaves the same residue (−2.3e-8) and exact ties of 180° fall the same way.
const PI32 = 3.1415927;
const PI2_32 = PI32 * 2;
const D2R32 = PI32 / 180;
const R2D32 = 180 / PI32;

const M = {
  I: [1, 0, 0, 1, 0, 0],
  trs(x, y, r, sx, sy) {
    const c = Math.cos(r * D2R), s = Math.sin(r * D2R);
    return [c * sx, s * sx, -s * sy, c * sy, x, y];
  },
  mul(A, B) {
    return [
      A[0] * B[0] + A[2] * B[1], A[1] * B[0] + A[3] * B[1],
      A[0] * B[2] + A[2] * B[3], A[1] * B[2] + A[3] * B[3],
      A[0] * B[4] + A[2] * B[5] + A[4], A[1] * B[4] + A[3] * B[5] + A[5],
    ];
  },
  inv(A) {
    let det = A[0] * A[3] - A[1] * A[2];
    if (Math.abs(det) < 1e-12) det = det < 0 ? -1e-9 : 1e-9; // nearly singular counts as singular
    const a = A[3] / det, b = -A[1] / det, c = -A[2] / det, d = A[0] / det;
    return [a, b, c, d, -(a * A[4] + c * A[5]), -(b * A[4] + d * A[5])];
  },
  ap(A, x, y) { return { x: A[0] * x + A[2] * y + A[4], y: A[1] * x + A[3] * y + A[5] }; },
  apv(A, x, y) { return { x: A[0] * x + A[2] * y, y: A[1] * x + A[3] * y }; },
  dec(A) {
    const sx = Math.hypot(A[0], A[1]);
    const det = A[0] * A[3] - A[1] * A[2];
    return { x: A[4], y: A[5], rotation: Math.atan2(A[1], A[0]) * R2D, scaleX: sx, scaleY: sx === 0 ? 1 : det / sx };
  },
};

// Rounded values are never -0 (+ 0): a pose's residue just under 0 rounds to a plain 0.
function r3(v) { return Math.round(v * 1000) / 1000 + 0; }
// Scales and the numbers an export computes: three decimals move a 100 px axis by 0.05 px.
function r5(v) { return Math.round(v * 1e5) / 1e5 + 0; }
function r2(v) { return Math.round(v * 100) / 100 + 0; }
// How a file writes a key's number: five decimals for scales and computed values (fine), three else.
function fileRound(fine) { return fine ? r5 : r3; }

// A game keeps key times, values and curve numbers as 32-bit floats: a file holds the
// shortest digits that read back as the float of the editor's number, the nearest
// such digits to it (toPrecision's, a half rounded up). A million keys write millions
// of them: the digits come from exact products by powers of ten (with Dekker's
// error term), toPrecision only for numbers beyond 1e15 or below 1e-13.
var POW10 = Array.from({ length: 23 }, (_, i) => Number('1e' + i));
// Each power split in two halves of 26 bits, for the exact product.
var POW10_HI = POW10.map((p) => { const c = 134217729 * p; return c - (c - p); });
var POW10_LO = POW10.map((p, i) => p - POW10_HI[i]);

function f32Digits(v) {
  const f = Math.fround(v);
  if (f === 0 || !Number.isFinite(f)) return f + 0;
  const a = Math.abs(f);
  let e = Math.floor(Math.log10(a));
  if (a >= (e + 1 >= 0 ? POW10[e + 1] : 1 / POW10[-e - 1])) e++;
  // Nine digits always read back; below 1e-13 the powers are no longer exact.
  if (e < -13 || e > 14) return f32DigitsSlow(f);
  // More digits never read back further away: the fewest are found by halving.
  let lo = 1, hi = 9, best = 0;
  while (lo <= hi) {
    const p = (lo + hi) >> 1;
    const s = nearestDigits(a, p - 1 - e);
    if (Math.fround(s) === a) { best = s; hi = p - 1; } else lo = p + 1;
  }
  return f < 0 ? -best : best;
}

// a rounded to k decimals, a half up: for 0 <= k <= 22 from a × 10^k = x + err
// exactly; to tens, hundreds... (k < 0, a < 1e15) against the exact integer
// products of the power, all under 2^53.
function nearestDigits(a, k) {
  if (k < 0) {
    const P = POW10[-k];
    let n0 = Math.floor(a / P);
    if (n0 * P > a) n0--;
    else if ((n0 + 1) * P <= a) n0++;
    return (2 * a < (2 * n0 + 1) * P ? n0 : n0 + 1) * P;
  }
  const P = POW10[k], x = a * P;
  // a has 24 bits: its own split is itself.
  const err = (a * POW10_HI[k] - x) + a * POW10_LO[k];
  const n0 = Math.floor(x);
  const d = (x - n0 - 0.5) + err;
  return (d < 0 ? n0 : n0 + 1) / P;
}

function f32DigitsSlow(f) {
  for (let p = 1; p < 9; p++) {
    const s = Number(f.toPrecision(p));
    if (Math.fround(s) === f) return s;
  }
  return Number(f.toPrecision(9));
}

function segDist(px, py, ax, ay, bx, by) {
  const dx = bx - ax, dy = by - ay;
  const len2 = dx * dx + dy * dy;
  if (len2 === 0) return Math.hypot(px - ax, py - ay);
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / len2));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

function bez(p, x1, y1, x2, y2) {
  let lo = 0, hi = 1, s = 0.5;
  for (let i = 0; i < 24; i++) {
    s = (lo + hi) / 2;
    const x = 3 * (1 - s) * (1 - s) * s * x1 + 3 * (1 - s) * s * s * x2 + s * s * s;
    if (x < p) lo = s; else hi = s;
  }
  return 3 * (1 - s) * (1 - s) * s * y1 + 3 * (1 - s) * s * s * y2 + s * s * s;
}

function wrapDeg(a) { return a - 360 * Math.floor((a + 180) / 360); }
// One ±360° step toward (−180, 180], as a game's constraints take an angle difference.
function stepDeg(a) { return a > 180 ? a - 360 : a < -180 ? a + 360 : a; }
function worldRot(W) { return Math.atan2(W[1], W[0]) * R2D; }
function detSign(W) { return W[0] * W[3] - W[1] * W[2] < 0 ? -1 : 1; }
// One turn toward [−pi, pi], by the runtime's pi, as a game's constraints take a difference in radians.
function stepRad(r) { return r > PI32 ? r - PI2_32 : r < -PI32 ? r + PI2_32 : r; }
// How a game's constraints turn an offset on a mirrored bone: a determinant of 0 counts as mirrored.
function offsetSign(W) { return W[0] * W[3] - W[1] * W[2] > 0 ? 1 : -1; }

// ---- colours

function clamp01(v) { return Math.max(0, Math.min(1, v)); }
// A colour channel as a file writes it: a byte of the value clamped to 0..1.
function colourByte(v) { return Math.round(clamp01(v) * 255); }
function hex2(v) { return colourByte(v).toString(16).padStart(2, '0'); }
function rgbaHex(c) { return hex2(c[0]) + hex2(c[1]) + hex2(c[2]) + hex2(c[3]); }
function hexRgba(text) {
  let h = String(text || 'ffffffff').replace('#', '');
  if (h.length === 6) h += 'ff';
  if (!/^[0-9a-f]{8}$/i.test(h)) h = 'ffffffff'; // malformed text: opaque white, never NaN
  return [0, 2, 4, 6].map((i) => parseInt(h.slice(i, i + 2), 16) / 255);
}
