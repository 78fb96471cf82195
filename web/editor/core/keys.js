// Key tracks: the key grid, writing keys and named curves.
'use strict';

var FPS = 30;

function snapT(t) {
  return Math.round(t * FPS) / FPS;
}

var CURVE_PRESETS = {
  smooth: [0.25, 0, 0.75, 1],
  in: [0.42, 0, 1, 1],
  out: [0, 0, 0.58, 1],
  overshoot: [0.34, 1.56, 0.64, 1],
  anticipate: [0.36, -0.56, 0.64, 1],
};

// ---- writing keys

function setKey(list, t, values, curve) {
  modelChanged();   // the list may be a track made just now
  t = snapT(t);
  for (const k of list) {
    if (Math.abs(k.t - t) < SAME_T) return Object.assign(k, values);
  }
  const key = Object.assign({ t, c: curve || 'smooth' }, values);
  // Insert after every key of a lower or equal time: equal times keep their order.
  let i = list.length;
  while (i > 0 && list[i - 1].t > key.t) i--;
  list.splice(i, 0, key);
  return key;
}

function boneTrack(anim, id) {
  return anim.bones[id] || (anim.bones[id] = {});
}

// The bone's values in the pose at the playhead; a bone a constraint left without
// numbers (under a parent scaled to nothing, as in a game) gives its animated ones,
// so no key holds a value that is not a number.
function keyedLocal(b) {
  const L = computePose(true, V.time).local[b.id];
  if ([L.x, L.y, L.rotation, L.scaleX, L.scaleY].every(Number.isFinite)) return L;
  const o = sampleBone(curAnim(), b.id, V.time);
  return { x: b.x + o.x, y: b.y + o.y, rotation: b.rotation + o.r, scaleX: b.scaleX * o.sx, scaleY: b.scaleY * o.sy };
}

function keyBone(id, which) {
  const b = boneById(id);
  if (!b) return;
  const L = keyedLocal(b);
  const tr = boneTrack(curAnim(), id);
  if (which.includes('r')) setKey(tr.rotate || (tr.rotate = []), V.time, { v: r3(L.rotation - b.rotation) });
  if (which.includes('t')) setKey(tr.translate || (tr.translate = []), V.time, { x: r3(L.x - b.x), y: r3(L.y - b.y) });
  if (which.includes('s')) {
    setKey(tr.scale || (tr.scale = []), V.time, {
      x: r3(L.scaleX / (b.scaleX || 1)),
      y: r3(L.scaleY / (b.scaleY || 1)),
    });
  }
}

function setBoneOffsetAt(id, o) {
  const tr = boneTrack(curAnim(), id);
  const has = (v) => typeof v === 'number';
  if (has(o.r)) setKey(tr.rotate || (tr.rotate = []), V.time, { v: r3(o.r) });
  if (has(o.x) && has(o.y)) setKey(tr.translate || (tr.translate = []), V.time, { x: r3(o.x), y: r3(o.y) });
  if (has(o.sx) && has(o.sy)) setKey(tr.scale || (tr.scale = []), V.time, { x: r3(o.sx), y: r3(o.sy) });
}

function keyColorNow(slot, col) {
  argCheck(S.slots.includes(slot), 'keyColorNow', 'une pièce de S.slots est attendue', 'a piece of S.slots is expected');
  // components 0…1: a slip to 0…255 would key a colour the export can only clamp
  argCheck(Array.isArray(col) && col.length === 4 && col.every((v) => Number.isFinite(v) && v >= 0 && v <= 1),
    'keyColorNow', 'couleur [r, g, b, a] de 0 à 1 attendue', 'colour [r, g, b, a] from 0 to 1 expected');
  const a = curAnim();
  const list = a.color[slot.id] || (a.color[slot.id] = []);
  return setKey(list, V.time, { r: r3(col[0]), g: r3(col[1]), b: r3(col[2]), a: r3(col[3]) });
}

function keyConNow(con, values) {
  argCheck(S.cons.includes(con), 'keyConNow', 'une contrainte de S.cons est attendue', 'a constraint of S.cons is expected');
  const a = curAnim();
  const now = sampleCon(a, con, V.time);
  const fits = (f) => f in now && Number.isFinite(values[f]);
  argCheck(values && typeof values === 'object' && Object.keys(values).every(fits), 'keyConNow',
    'valeurs attendues parmi ' + Object.keys(now).join(', '), 'values expected among ' + Object.keys(now).join(', '));
  const vals = {};
  for (const f in now) vals[f] = typeof now[f] === 'number' ? r3(now[f]) : now[f];
  Object.assign(vals, values);
  const list = a.cons[con.id] || (a.cons[con.id] = []);
  return setKey(list, V.time, vals);
}

function keyOrderNow(order) {
  const ids = new Set(S.slots.map((s) => s.id));
  argCheck(Array.isArray(order) && order.length === ids.size && new Set(order).size === ids.size && order.every((id) => ids.has(id)),
    'keyOrderNow', 'chaque id de pièce une fois, de l’arrière vers l’avant', 'every piece id once, back to front');
  return setKey(curAnim().drawOrder, V.time, { order: order.slice() }, 'stepped');
}

// ---- curves

function validCB(cb) {
  return Array.isArray(cb) && cb.length === 4 && cb.every(Number.isFinite) &&
    cb[0] >= 0 && cb[0] <= 1 && cb[2] >= 0 && cb[2] <= 1;
}

// Control points of the segment starting at a key; an unusable `cb` falls back
// to the default curve rather than feeding NaN or a non-monotonic x to `bez`.
function curveCB(key) {
  if (!key || key.c === 'linear' || key.c === 'stepped') return undefined;
  if (key.c === 'bezier' && validCB(key.cb)) return key.cb;
  return CURVE_PRESETS[key.c] || CURVE_PRESETS.smooth;
}

function easeK(p, key) {
  const cb = curveCB(key);
  return cb ? bezPieces(p, cb[0], cb[1], cb[2], cb[3]) : p;
}

// A curve is played as the runtime stores it: ten straight pieces between the
// points of the cubic at s = 0, 0.1, …, 1, so the editor and a game agree.
function bezPieces(p, x1, y1, x2, y2) {
  let x0 = 0, y0 = 0;
  for (let k = 1; k < 10; k++) {
    const s = k / 10, u = 1 - s;
    const x = 3 * u * u * s * x1 + 3 * u * s * s * x2 + s * s * s;
    const y = 3 * u * u * s * y1 + 3 * u * s * s * y2 + s * s * s;
    if (x >= p) return y0 + (p - x0) / (x - x0) * (y - y0);
    x0 = x; y0 = y;
  }
  return y0 + (p - x0) / (1 - x0) * (1 - y0);
}

// ---- curves as a game holds them

// The four numbers a file writes for one channel of the eased segment from a key at
// ta to one at tb, valued q0 and q1 as written, under the unit curve cb: the control
// points' times and values.
function curveFileNumbers(ta, tb, q0, q1, cb) {
  return [f32Digits(ta + (tb - ta) * cb[0]), f32Digits(q0 + (q1 - q0) * cb[1]), f32Digits(ta + (tb - ta) * cb[2]), f32Digits(q0 + (q1 - q0) * cb[3])];
}

// The nine points of the cubic at s = 0.1 … 0.9 into out from o, as a game computes
// them from the file's numbers: forward differences in 64 bits, each point kept as
// a 32-bit float.
function bezierPoints(t0, v0, cx1, cy1, cx2, cy2, t1, v1, out, o) {
  const tmpx = (t0 - cx1 * 2 + cx2) * 0.03, tmpy = (v0 - cy1 * 2 + cy2) * 0.03;
  const dddx = ((cx1 - cx2) * 3 - t0 + t1) * 0.006, dddy = ((cy1 - cy2) * 3 - v0 + v1) * 0.006;
  let ddx = tmpx * 2 + dddx, ddy = tmpy * 2 + dddy;
  let dx = (cx1 - t0) * 0.3 + tmpx + dddx / 6, dy = (cy1 - v0) * 0.3 + tmpy + dddy / 6;
  let x = t0 + dx, y = v0 + dy;
  for (let k = o; k < o + 18; k += 2) {
    out[k] = Math.fround(x); out[k + 1] = Math.fround(y);
    dx += ddx; dy += ddy; ddx += dddx; ddy += dddy; x += dx; y += dy;
  }
  return out;
}

// The value at t of a segment held as points P (from o) between the stored keys
// (t0, v0) and (t1, v1): the straight line, in 64 bits, between the points around t.
function bezierAt(t, t0, v0, P, o, t1, v1) {
  if (P[o] > t) return v0 + (t - t0) / (P[o] - t0) * (P[o + 1] - v0);
  for (let k = o + 2; k < o + 18; k += 2) {
    if (P[k] >= t) return P[k - 1] + (t - P[k - 2]) / (P[k] - P[k - 2]) * (P[k + 1] - P[k - 1]);
  }
  return P[o + 17] + (t - P[o + 16]) / (t1 - P[o + 16]) * (v1 - P[o + 17]);
}

// The points a game keeps for the eased segment from key a to key b under the unit
// curve cb: q0, q1 the values as the file writes them, f0, f1 as a game reads them
// (the same numbers but for colours, written as bytes).
function segmentPoints(a, b, cb, q0, q1, f0, f1, out, o) {
  const [cx1, cy1, cx2, cy2] = curveFileNumbers(a.t, b.t, q0, q1, cb);
  return bezierPoints(f32Digits(a.t), f0, cx1, cy1, cx2, cy2, f32Digits(b.t), f1, out, o);
}

// ---- sampling
// segAt leaves the segment in SEG so the hot samplers need no record per call.
