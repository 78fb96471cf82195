// An animation's tracks as the pose reads them: resolved to bone, slot and
// constraint indices once, and kept per animation while the model's change
// counter, the bone topology and the slot and constraint lists stay the same.
// Each track has a search cursor, so a frame finds its key where the last
// frame left off. Bone keys are packed into typed arrays (key objects of
// several shapes make every read a slow one), and each bone channel keeps the
// segment it last found, so a frame that falls in it neither searches nor
// reads a key: code that edits their times, values or curves in place calls
// modelChanged(); a list that grew or shrank in place is packed again on its own.
'use strict';

var trackPlans = new WeakMap();   // animation -> its plan

function tracksPlan(A, T) {
  if (!A || typeof A !== 'object') return planTracks(null, T);
  // The checked mode's second pass (core/pose_check.js): a plan of its own, kept nowhere.
  if (POSE_FRESH) return planTracks(A, T);
  const P = trackPlans.get(A);
  if (P && P.rev === modelRev && P.T === T && sameItems(P.slots, S.slots) && sameItems(P.cons, S.cons)) return P;
  const fresh = planTracks(A, T, P && P.bd);
  trackPlans.set(A, fresh);
  return fresh;
}

function sameItems(kept, live) {
  if (kept.length !== live.length) return false;
  for (let i = 0; i < kept.length; i++) if (kept[i] !== live[i]) return false;
  return true;
}

// A track the plan keeps: a list, which may be emptied in place later, so
// readers check its length.
function liveTrack(v) {
  return Array.isArray(v) ? v : null;
}

// A: the animation. Bone tracks packed (below); att, col, def (the per-attachment map) by slot
// index; con by constraint index. Cursors: three per bone, then three per
// slot, then one per constraint.
function planTracks(A, T, spare = null) {
  const slots = own(A, 'slots'), color = own(A, 'color'), deform = own(A, 'deform'), cons = own(A, 'cons');
  const P = { rev: modelRev, T, A, slots: S.slots.slice(), cons: S.cons.slice(), bl: boneLists(A, T), bd: null, bo: null, bn: null, seg: null, cb: null,
    att: [], col: [], colSeg: [], def: [], defSeg: [], con: [], conV: [], cur: null, slot0: 3 * T.n, con0: 3 * (T.n + S.slots.length) };
  packBones(P, spare);
  for (const s of S.slots) {
    P.att.push(liveTrack(own(slots, s.id)));
    P.col.push(liveTrack(own(color, s.id)));
    P.colSeg.push({ a: null, b: null, eased: false, t0: 0, t1: 0, v: new Float64Array(8), pts: new Float64Array(72) });
    P.defSeg.push({ keys: null, a: null, b: null, ao: null, bo: null, eased: false, t0: 0, t1: 0, pts: new Float64Array(18) });
    const per = own(deform, s.id);
    P.def.push(per && typeof per === 'object' ? per : null);
  }
  for (const c of S.cons) {
    P.con.push(liveTrack(own(cons, c.id)));
    P.conV.push({});
  }
  P.cur = new Int32Array(P.con0 + S.cons.length);
  return P;
}

// ---- packed bone tracks

// Channel h = 3 × bone + (0 rotate, 1 translate, 2 scale): its key list or
// null, its first field, its second (none for rotate), the default and how a
// file rounds its values.
// Each bone channel: its name, fields, rest value, the file's rounding, and that rounding's
// power of ten (for the packing's inline copy of it).
var BONE_CHANNELS = BONE_TRACKS.map((K) => [K.channel, K.fields[0], K.fields[1] || null, K.rest, fileRound(K.fine), K.fine ? 1e5 : 1e3]);

function boneLists(A, T) {
  const bones = own(A, 'bones'), lists = [];
  for (let i = 0; i < T.n; i++) {
    const tr = own(bones, T.ids[i]);
    for (const [name] of BONE_CHANNELS) lists.push(liveTrack(own(tr, name)));
  }
  return lists;
}

var KEY_LINEAR = 0, KEY_STEPPED = 1, KEY_EASED = 2;

// Every bone channel's keys in one array bd, in bone order: from bo[h], the
// times (as a game keeps them, keyT), the first field, the second field
// (two-field channels), as the file writes them (d where a key has no number),
// and the curve kinds, bn[h] keys each. seg keeps each channel's present
// segment, eight numbers from 8h: the times it holds for (both ends left out),
// its length (an eased one: where its points lie in kp), how it is read
// (SEG_HELD, KEY_LINEAR, KEY_EASED), and per field the value at its start and
// the change to its end, as a game holds them. kp keeps the points of each eased
// segment as a game stores them, forty from the key's slot in ke (from kb[h] for
// channel h; -1 when not eased), filled when a frame first meets it: the first
// field's eighteen, the second's, the end key's time and values, and whether it
// is filled. A frame inside the segment skips the search. NaN bounds: none yet.
var SEG_HELD = 3;

// `spare`: the key array of the plan this one replaces, filled again when it is large
// enough and not twice too large (a new one for a million keys costs several times
// its filling); a new one has room for a few more keys, so that a key added fits.
function packBones(P, spare = null) {
  const lists = P.bl, H = lists.length;
  P.bo = new Int32Array(H); P.bn = new Int32Array(H); P.kb = new Int32Array(H);
  P.seg = new Float64Array(8 * H).fill(NaN);
  P.pc = new Float64Array(8 * H).fill(NaN);
  let size = 0, keys = 0, eased = 0;
  for (let h = 0; h < H; h++) {
    P.bo[h] = size; P.kb[h] = keys;
    P.bn[h] = lists[h] ? lists[h].length : 0;
    size += P.bn[h] * (BONE_CHANNELS[h % 3][2] ? 4 : 3);
    keys += P.bn[h];
  }
  const ke = (P.ke = new Int32Array(keys).fill(-1));
  const fits = spare && spare.length >= size && spare.length <= 2 * size;
  const D = (P.bd = fits ? spare : new Float64Array(size + (size >> 6)));
  // One pass over a million keys on every change: each key read once, with no call (keyT's
  // fround and the file's rounding inline; a key neither linear nor stepped is eased, as
  // curveCB says).
  for (let h = 0; h < H; h++) {
    const [, fa, fb, d, rd, m] = BONE_CHANNELS[h % 3], n = P.bn[h], o = P.bo[h], kb = P.kb[h], list = lists[h];
    const rest = rd(d), oa = o + n, ob = o + 2 * n, oc = o + (fb ? 3 : 2) * n;
    for (let i = 0; i < n; i++) {
      const k = list[i], c = k.c, va = k[fa];
      D[o + i] = Math.fround(k.t);
      D[oa + i] = typeof va === 'number' ? Math.round(va * m) / m + 0 : rest;
      if (fb) {
        const vb = k[fb];
        D[ob + i] = typeof vb === 'number' ? Math.round(vb * m) / m + 0 : rest;
      }
      const kind = c === 'linear' ? KEY_LINEAR : c === 'stepped' ? KEY_STEPPED : KEY_EASED;
      D[oc + i] = kind;
      if (kind === KEY_EASED) ke[kb + i] = eased++;
    }
  }
  P.kp = new Float64Array(40 * eased);
}

// O gets every bone's offsets, five from 5 × bone: rotation, x, y and the two
// scale factors. A list that grew or shrank in place is packed again.
function bonesAt(P, t, O) {
  const G = P.seg, bn = P.bn, lists = P.bl, H = bn.length;
  for (let h = 0, o = 0; h < H; h++) {
    const keys = lists[h];
    if (keys !== null && keys.length !== bn[h]) {
      packBones(P);
      return bonesAt(P, t, O);
    }
    const q = 8 * h;
    if (!(t > G[q] && t < G[q + 1])) seekChannel(P, h, t);
    const kind = G[q + 3];
    if (kind === KEY_EASED) {
      const R = P.pc, r = 8 * h;
      if (!(t > R[r] && t < R[r + 1])) pieceAt(P, h, t);
      const s = (t - R[r + 2]) / (R[r + 3] - R[r + 2]);
      O[o++] = R[r + 4] + s * (R[r + 5] - R[r + 4]);
      if (h % 3 > 0) O[o++] = R[r + 6] + s * (R[r + 7] - R[r + 6]);
      continue;
    }
    const p = kind === KEY_LINEAR ? (t - G[q]) / G[q + 2] : 0;
    O[o++] = kind === KEY_LINEAR ? G[q + 4] + G[q + 5] * p : G[q + 4];
    if (h % 3 > 0) O[o++] = kind === KEY_LINEAR ? G[q + 6] + G[q + 7] * p : G[q + 6];
  }
  return O;
}

// The segment of channel h at t into seg, found as keyAt finds it (from the
// cursor), with bounds within which keyAt would find it again from there (none
// for a list out of time order, searched every frame).
function seekChannel(P, h, t) {
  const D = P.bd, G = P.seg, q = 8 * h, s = P.bo[h], n = P.bn[h], two = h % 3 > 0;
  if (n === 0) {
    const d = BONE_CHANNELS[h % 3][3];
    return holdSeg(G, q, -Infinity, Infinity, d, d);
  }
  const A = s + n, B = A + n, first = D[s], last = D[s + n - 1], f = Math.fround;
  if (t <= first) return holdSeg(G, q, -Infinity, first, f(D[A]), two ? f(D[B]) : 0);
  if (t >= last) return holdSeg(G, q, Math.max(first, last), Infinity, f(D[A + n - 1]), two ? f(D[B + n - 1]) : 0);
  const cur = P.cur;
  let i = cur[h] < n - 1 ? cur[h] : 0;
  while (i > 0 && D[s + i] > t) i--;
  while (D[s + i + 1] <= t) i++;
  cur[h] = i;
  const lo = D[s + i], hi = D[s + i + 1], c = D[(two ? B + n : B) + i];
  holdSeg(G, q, lo, lo >= first && hi <= last ? hi : -Infinity, f(D[A + i]), two ? f(D[B + i]) : 0);
  if (c === KEY_STEPPED) return;
  G[q + 2] = hi - lo;
  G[q + 3] = c;
  G[q + 5] = f(D[A + i + 1]) - f(D[A + i]);
  if (two) G[q + 7] = f(D[B + i + 1]) - f(D[B + i]);
  if (c !== KEY_EASED) return;
  G[q + 2] = easedSeg(P, h, i, D[A + i], D[A + i + 1], two ? D[B + i] : 0, two ? D[B + i + 1] : 0);
  P.pc[q] = NaN;
}

// The straight piece of channel h's eased segment that bezierAt reads at t, into
// pc from 8h: the times within which no other piece is read (open at both ends),
// its ends' times, and per field its ends' values; read as bezierAt reads it.
function pieceAt(P, h, t) {
  const G = P.seg, q = 8 * h, C = P.kp, c = G[q + 2], R = P.pc, r = 8 * h, two = h % 3 > 0;
  let k = 0;
  if (!(C[c] > t)) for (k = 1; k < 9 && !(C[c + 2 * k] >= t); k++);
  const x0 = k ? C[c + 2 * k - 2] : G[q], x1 = k < 9 ? C[c + 2 * k] : C[c + 36];
  R[r] = k ? x0 : -Infinity; R[r + 1] = k < 9 ? x1 : Infinity;
  R[r + 2] = x0; R[r + 3] = x1;
  R[r + 4] = k ? C[c + 2 * k - 1] : G[q + 4]; R[r + 5] = k < 9 ? C[c + 2 * k + 1] : C[c + 37];
  if (!two) return;
  R[r + 6] = k ? C[c + 18 + 2 * k - 1] : G[q + 6]; R[r + 7] = k < 9 ? C[c + 18 + 2 * k + 1] : C[c + 38];
}

// Where in kp the stored points of channel h's eased segment from key i lie, its
// fields valued a0 → a1 and b0 → b1 as the file writes them; filled the first time
// (the points themselves computed once per key, as the samplers keep them).
function easedSeg(P, h, i, a0, a1, b0, b1) {
  const C = P.kp, c = 40 * P.ke[P.kb[h] + i];
  if (C[c + 39] === 1) return c;
  const ch = BONE_CHANNELS[h % 3], keys = P.bl[h], a = keys[i], b = keys[i + 1], cb = curveCB(a);
  copyPoints(C, c, heldPoints(a, b, ch[1], cb, a0, a1, a0, a1));
  if (ch[2]) copyPoints(C, c + 18, heldPoints(a, b, ch[2], cb, b0, b1, b0, b1));
  C[c + 36] = keyT(b); C[c + 37] = Math.fround(a1); C[c + 38] = Math.fround(b1); C[c + 39] = 1;
  return c;
}

// The eighteen numbers of a memo of heldPoints into C from c.
function copyPoints(C, c, m) {
  for (let k = 0; k < 18; k++) C[c + k] = m[10 + k];
}

// A segment read as the values a (and b), held from lo to hi.
function holdSeg(G, q, lo, hi, a, b) {
  G[q] = lo; G[q + 1] = hi; G[q + 2] = 0; G[q + 3] = SEG_HELD;
  G[q + 4] = a; G[q + 5] = 0; G[q + 6] = b; G[q + 7] = 0;
}

// ---- sampling by index (the plan's counterparts of the samplers)

function attAt(P, j, slot, t) {
  const k = lastKeyAt(P.att[j], t, P.cur, P.slot0 + 3 * j);
  return k ? k.name : slot.attachment;
}

// The slot's keyed colour written into col; false when it has no colour track.
// The segment's stored values and points are kept per slot while the frames stay in it.
function colorAt(P, j, t, col) {
  const k = P.col[j];
  if (!k || !k.length) return false;
  const i = keyAt(k, t, P.cur, P.slot0 + 3 * j + 1), a = k[i], b = KEY_NEXT[0] ? k[i + 1] : null;
  const s = P.colSeg[j];
  if (s.a !== a || s.b !== b) colourSeg(s, a, b);
  const v = s.v;
  for (let c = 0; c < 4; c++) {
    if (!b) col[c] = v[c];
    else if (s.eased) col[c] = bezierAt(t, s.t0, v[c], s.pts, 18 * c, s.t1, v[c + 4]);
    else col[c] = v[c] + (t - s.t0) / (s.t1 - s.t0) * (v[c + 4] - v[c]);
  }
  return true;
}

var COLOUR_FIELDS = ['r', 'g', 'b', 'a'];

// The colour segment from key a to b (null: held) as a game holds it, into s.
function colourSeg(s, a, b) {
  s.a = a; s.b = b;
  const cb = b && curveCB(a);
  s.eased = !!cb;
  if (b) { s.t0 = keyT(a); s.t1 = keyT(b); }
  COLOUR_FIELDS.forEach((f, c) => {
    const v0 = numOr(a[f], 1), v1 = b ? numOr(b[f], 1) : v0;
    s.v[c] = Math.fround(colourByte(v0) / 255);
    s.v[c + 4] = Math.fround(colourByte(v1) / 255);
    if (!cb) return;
    const m = heldPoints(a, b, f, cb, r3(v0), r3(v1), colourByte(v0) / 255, colourByte(v1) / 255);
    for (let k = 0; k < 18; k++) s.pts[18 * c + k] = m[10 + k];
  });
}

// The deform offsets of the attachment, into out when it has the length
// (else a new list); null without a track.
function deformAt(P, j, attName, t, out) {
  const keys = P.def[j] && liveTrack(own(P.def[j], attName));
  if (!keys || !keys.length) return null;
  const i = keyAt(keys, t, P.cur, P.slot0 + 3 * j + 2), a = keys[i], b = KEY_NEXT[0] ? keys[i + 1] : null;
  // The segment's stored lists and points are kept per slot while the frames stay in it.
  const s = P.defSeg[j];
  if (s.a !== a || s.b !== b || s.keys !== keys) deformSeg(s, keys, a, b);
  const p = !b ? 0 : s.eased ? bezierAt(t, s.t0, 0, s.pts, 0, s.t1, 1) : (t - s.t0) / (s.t1 - s.t0) * 1;
  return mixOffsets(s.ao, s.bo, p, out);
}

function deformSeg(s, keys, a, b) {
  s.keys = keys; s.a = a; s.b = b;
  s.ao = heldList(a); s.bo = b ? heldList(b) : null;
  const cb = b && curveCB(a);
  s.eased = !!cb;
  if (!b) return;
  s.t0 = keyT(a); s.t1 = keyT(b);
  if (!cb) return;
  const m = heldPoints(a, b, 'o', cb, 0, 1, 0, 1);
  for (let k = 0; k < 18; k++) s.pts[k] = m[10 + k];
}

// The constraint's values at t, in a record of the plan's that the next call
// overwrites (constraints read it at once and keep nothing).
function conAt(P, k, con, t) {
  const own = P.conV[k];
  for (const f of conFields(con)) own[f] = con[f];
  const keys = P.con[k];
  if (!keys || !keys.length) return own;
  const i = keyAt(keys, t, P.cur, P.con0 + k);
  mixConKeys(own, keys, i, KEY_NEXT[0] === 1, t, conHeld(con));
  return own;
}
