// Samplers of key tracks as stored in an animation, for the tools, the inspector
// and the key edits; the drawn pose reads its tracks through pose_tracks.js.
'use strict';

const SEG = { a: null, b: null, p: 0 };

function segAt(keys, t) {
  SEG.a = null; SEG.b = null; SEG.p = 0;
  if (!keys || !keys.length) return false;
  const i = keyAt(keys, t, null, 0);
  SEG.a = keys[i];
  if (KEY_AT[1]) { SEG.b = keys[i + 1]; SEG.p = KEY_AT[0]; }
  return true;
}

// The key of a track (not empty) at or before t, the first key before it:
// its index, with the share of the way to the next key in KEY_AT[0] and
// whether there is one in KEY_AT[1] (none when held: a stepped key, or past
// either end). Given a cursor cur[h] (a typed array the caller keeps per
// track), the search starts there and leaves it on the key found, so frames
// that follow each other find their key in a step or two. Numbers go out
// through a typed array: a record's fields or a returned number would be boxed.
var KEY_AT = new Float64Array(2);

// A key's time as a game keeps it, the 32-bit float of the exported time: a key
// is reached when the time is at least that number.
function keyT(k) {
  return Math.fround(k.t);
}

function keyAt(keys, t, cur, h) {
  const n = keys.length;
  KEY_AT[0] = 0; KEY_AT[1] = 0;
  if (t <= keyT(keys[0])) return 0;
  if (t >= keyT(keys[n - 1])) return n - 1;
  let i = cur && cur[h] < n - 1 ? cur[h] : 0;
  while (i > 0 && keyT(keys[i]) > t) i--;
  while (keyT(keys[i + 1]) <= t) i++;
  if (cur) cur[h] = i;
  const a = keys[i];
  if (a.c === 'stepped') return i;
  const ta = keyT(a), p = (t - ta) / (keyT(keys[i + 1]) - ta);
  KEY_AT[0] = a.c === 'linear' ? p : easeK(p, a);
  KEY_AT[1] = 1;
  return i;
}

function numOr(v, d) {
  return typeof v === 'number' ? v : d;
}

// Field of the current segment (segAt must have succeeded).
function segVal(field, d) {
  const a = numOr(SEG.a[field], d);
  return SEG.b ? a + (numOr(SEG.b[field], d) - a) * SEG.p : a;
}

function sampleBone(anim, id, t) {
  const o = { r: 0, x: 0, y: 0, sx: 1, sy: 1 };
  const tr = anim && anim.bones && anim.bones[id];
  if (!tr) return o;
  if (segAt(tr.rotate, t)) o.r = segVal('v', 0);
  if (segAt(tr.translate, t)) { o.x = segVal('x', 0); o.y = segVal('y', 0); }
  if (segAt(tr.scale, t)) { o.sx = segVal('x', 1); o.sy = segVal('y', 1); }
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
  const ao = SEG.a.o || [];
  if (!SEG.b) return ao.slice();
  const bo = SEG.b.o || [];
  const out = new Array(Math.max(ao.length, bo.length));
  for (let i = 0; i < out.length; i++) out[i] = (ao[i] || 0) + ((bo[i] || 0) - (ao[i] || 0)) * SEG.p;
  return out;
}

function sampleColor(anim, slotId, t) {
  if (!segAt(anim && anim.color && anim.color[slotId], t)) return undefined;
  return [segVal('r', 1), segVal('g', 1), segVal('b', 1), segVal('a', 1)];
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
  mixConKeys(own, keys, i, KEY_AT[1] === 1, KEY_AT[0], conHeld(con));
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

// The constraint's values own at key i, moved toward key i + 1 by p when `next`
// (else held at key i's); the held fields key i's. Where no key has a field, own's stays.
function mixConKeys(own, keys, i, next, p, held) {
  for (const f in own) {
    const hold = held.includes(f);
    if (!hold && typeof own[f] !== 'number') continue;
    const a = conKeyField(keys, i, f, hold);
    const va = a === undefined ? own[f] : a;
    if (hold || !next) { own[f] = va; continue; }
    const b = keys[i + 1][f];
    own[f] = typeof b === 'number' ? va + (b - va) * p : va;
  }
}

function sampleOrder(anim, t) {
  const k = lastKeyAt(anim && anim.drawOrder, t);
  return k ? k.order : undefined;
}
