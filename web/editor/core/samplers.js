// Samplers of key tracks as stored in an animation, for the tools, the inspector
// and the key edits; the drawn pose reads its tracks through pose_tracks.js.
'use strict';

const SEG = { a: null, b: null, t: 0 };

function segAt(keys, t) {
  SEG.a = null; SEG.b = null; SEG.t = t;
  if (!keys || !keys.length) return false;
  const i = keyAt(keys, t, null, 0);
  SEG.a = keys[i];
  if (KEY_NEXT[0]) SEG.b = keys[i + 1];
  return true;
}

// The key of a track (not empty) at or before t, the first key before it: its
// index, with KEY_NEXT[0] 1 when the value moves toward the next key (0 when
// held: a stepped key, or past either end). Given a cursor cur[h] (a typed array
// the caller keeps per track), the search starts there and leaves it on the key
// found, so frames that follow each other find their key in a step or two.
// Numbers go out through a typed array: a record's fields would be boxed.
var KEY_NEXT = new Uint8Array(1);

// A key's time as a game keeps it, the 32-bit float of the exported time: a key
// is reached when the time is at least that number.
function keyT(k) {
  return Math.fround(k.t);
}

function keyAt(keys, t, cur, h) {
  const n = keys.length;
  KEY_NEXT[0] = 0;
  if (t <= keyT(keys[0])) return 0;
  if (t >= keyT(keys[n - 1])) return n - 1;
  let i = cur && cur[h] < n - 1 ? cur[h] : 0;
  while (i > 0 && keyT(keys[i]) > t) i--;
  while (keyT(keys[i + 1]) <= t) i++;
  if (cur) cur[h] = i;
  if (keys[i].c !== 'stepped') KEY_NEXT[0] = 1;
  return i;
}

function numOr(v, d) {
  return typeof v === 'number' ? v : d;
}

// ---- values as a game holds them

// The value at t of channel ch from key a toward key b (null: held at a), as a game
// holds the exported track: q0, q1 the values as the file writes them, f0, f1 as a
// game reads them (the same numbers but for colours, written as bytes). Key
// values are 32-bit floats; between them a straight line, or on an eased segment
// the straight lines between its nine stored points, in 64 bits.
function heldValue(t, a, b, ch, q0, q1, f0, f1) {
  const v0 = Math.fround(f0);
  if (!b || a.c === 'stepped') return v0;
  const t0 = keyT(a), t1 = keyT(b), v1 = Math.fround(f1), cb = curveCB(a);
  if (!cb) return v0 + (t - t0) / (t1 - t0) * (v1 - v0);
  return bezierAt(t, t0, v0, heldPoints(a, b, ch, cb, q0, q1, f0, f1), 10, t1, v1);
}

// The points of eased segments, by the key that starts them and channel: the ten
// numbers they were computed from, then the eighteen; computed again when any of
// the ten changed (a key edited in place, another next key).
var SEG_POINTS = new WeakMap();

function heldPoints(a, b, ch, cb, q0, q1, f0, f1) {
  let per = SEG_POINTS.get(a);
  if (!per) SEG_POINTS.set(a, (per = dict()));
  const m = per[ch] || (per[ch] = new Float64Array(28).fill(NaN));
  if (m[0] === a.t && m[1] === b.t && m[2] === q0 && m[3] === q1 && m[4] === f0 && m[5] === f1 &&
    m[6] === cb[0] && m[7] === cb[1] && m[8] === cb[2] && m[9] === cb[3]) return m;
  m[0] = a.t; m[1] = b.t; m[2] = q0; m[3] = q1; m[4] = f0; m[5] = f1;
  m[6] = cb[0]; m[7] = cb[1]; m[8] = cb[2]; m[9] = cb[3];
  return segmentPoints(a, b, cb, q0, q1, f0, f1, m, 10);
}

// Field f of keys a and b (d where one lacks it), written with rounding rd.
function heldField(t, a, b, f, d, rd) {
  const q0 = rd(numOr(a[f], d)), q1 = b ? rd(numOr(b[f], d)) : q0;
  return heldValue(t, a, b, f, q0, q1, q0, q1);
}

// Colour channel f: eased from the values written with three decimals, held as the
// bytes the file writes.
function heldColour(t, a, b, f) {
  const v0 = numOr(a[f], 1), v1 = b ? numOr(b[f], 1) : v0;
  return heldValue(t, a, b, f, r3(v0), r3(v1), colourByte(v0) / 255, colourByte(v1) / 255);
}

// A deform key's offsets: the share of the way from key a to b on its unit curve.
function heldShare(t, a, b) {
  return heldValue(t, a, b, 'o', 0, 1, 0, 1);
}

// Field of the current segment (segAt must have succeeded).
function segVal(field, d, rd) {
  return heldField(SEG.t, SEG.a, SEG.b, field, d, rd);
}

function sampleBone(anim, id, t) {
  const o = { r: 0, x: 0, y: 0, sx: 1, sy: 1 };
  const tr = anim && anim.bones && anim.bones[id];
  if (!tr) return o;
  if (segAt(tr.rotate, t)) o.r = segVal('v', 0, r3);
  if (segAt(tr.translate, t)) { o.x = segVal('x', 0, r3); o.y = segVal('y', 0, r3); }
  if (segAt(tr.scale, t)) { o.sx = segVal('x', 1, r5); o.sy = segVal('y', 1, r5); }
  return o;
}

// Last key reached at t, for the stepped tracks; the search starts at the cursor
// cur[h] when there is one.
function lastKeyAt(keys, t, cur, h) {
  if (!keys) return null;
  const n = keys.length;
  let i = cur && cur[h] < n ? cur[h] : -1;
  while (i >= 0 && keyT(keys[i]) > t) i--;
  while (i + 1 < n && keyT(keys[i + 1]) <= t) i++;
  if (cur) cur[h] = i;
  return i >= 0 ? keys[i] : null;
}

function sampleAtt(anim, slot, t) {
  const k = lastKeyAt(anim && anim.slots && anim.slots[slot.id], t);
  return k ? k.name : slot.attachment;
}

function sampleDeform(anim, slotId, attName, t) {
  const per = anim && anim.deform && anim.deform[slotId];
  if (!per || !segAt(per[attName], t)) return undefined;
  return heldOffsets(SEG.t, SEG.a, SEG.b, null);
}

// The offsets of deform keys a and b (null: held at a) at t, into out when it has
// the length (else a new list): each entry a 32-bit float of its written value, an
// entry a key lacks 0 (keys may hold lists of unequal length).
function heldOffsets(t, a, b, out) {
  const bo = b && a.c !== 'stepped' ? heldList(b) : null;
  return mixOffsets(heldList(a), bo, bo ? heldShare(t, a, b) : 0, out);
}

// Offsets ao moved toward bo (null: held) by p, into out when it has the length.
function mixOffsets(ao, bo, p, out) {
  const n = bo && bo.length > ao.length ? bo.length : ao.length;
  const o = out && out.length === n ? out : new Array(n);
  for (let k = 0; k < n; k++) {
    const v = k < ao.length ? ao[k] : 0;
    o[k] = bo ? v + ((k < bo.length ? bo[k] : 0) - v) * p : v;
  }
  return o;
}

// A deform key's offsets as a game holds them, kept per key while the model's
// change counter stays the same (code that edits a key in place calls modelChanged).
var HELD_LISTS = new WeakMap();
var NO_OFFSETS = [];

function heldList(k) {
  const src = Array.isArray(k.o) ? k.o : NO_OFFSETS;
  let m = HELD_LISTS.get(k);
  if (m && m.rev === modelRev && m.src === src && m.v.length === src.length) return m.v;
  m = { rev: modelRev, src, v: new Float64Array(src.length) };
  for (let i = 0; i < src.length; i++) m.v[i] = Math.fround(r3(src[i] || 0));
  HELD_LISTS.set(k, m);
  return m.v;
}

function sampleColor(anim, slotId, t) {
  if (!segAt(anim && anim.color && anim.color[slotId], t)) return undefined;
  return ['r', 'g', 'b', 'a'].map((f) => heldColour(SEG.t, SEG.a, SEG.b, f));
}

function conValues(con) {
  const out = {};
  for (const f of conFields(con)) out[f] = con[f];
  return out;
}

function sampleCon(anim, con, t) {
  const own = conValues(con);
  const keys = anim && anim.cons && anim.cons[con.id];
  if (!keys || !keys.length) return own;
  const i = keyAt(keys, t, null, 0);
  mixConKeys(own, keys, i, KEY_NEXT[0] === 1, t, conHeld(con));
  return own;
}

// Field f of constraint key i: a key without it holds the one before it (the
// export writes that value, so a game eases between the same numbers); undefined
// when no key up to i has it. Held fields count any value, the others numbers.
function conKeyField(keys, i, f, held) {
  for (let j = i; j >= 0; j--) {
    const v = keys[j][f];
    if (held ? v !== undefined : typeof v === 'number') return v;
  }
  return undefined;
}

// The constraint's values own at t from key i, toward key i + 1 when `next` (else
// held at key i's) as a game holds the exported keys; the held fields key i's.
// Where no key has a field, own's is written.
function mixConKeys(own, keys, i, next, t, held) {
  for (const f in own) {
    const hold = held.includes(f);
    if (!hold && typeof own[f] !== 'number') continue;
    const a = conKeyField(keys, i, f, hold);
    const va = a === undefined ? own[f] : a;
    if (hold) { own[f] = va; continue; }
    const b = next ? keys[i + 1][f] : undefined, q0 = r3(va), q1 = typeof b === 'number' ? r3(b) : q0;
    own[f] = heldValue(t, keys[i], next ? keys[i + 1] : null, f, q0, q1, q0, q1);
  }
}

function sampleOrder(anim, t) {
  const k = lastKeyAt(anim && anim.drawOrder, t);
  return k ? k.order : undefined;
}
