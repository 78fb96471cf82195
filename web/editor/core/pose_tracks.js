// An animation's tracks as the pose reads them: resolved to bone, slot and
// constraint indices once, and kept per animation while the model's change
// counter, the bone topology and the slot and constraint lists stay the same.
// Each track has a search cursor, so a frame finds its key where the last
// frame left off. Bone keys are packed into typed arrays (key objects of
// several shapes make every read a slow one): code that edits their times,
// values or curves in place calls modelChanged(); a list that grew or shrank
// in place is packed again on its own.
'use strict';

var trackPlans = new WeakMap();   // animation -> its plan

function tracksPlan(A, T) {
  if (!A || typeof A !== 'object') return planTracks(null, T);
  const P = trackPlans.get(A);
  if (P && P.rev === modelRev && P.T === T && sameItems(P.slots, S.slots) && sameItems(P.cons, S.cons)) return P;
  const fresh = planTracks(A, T);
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

// rot, tra, sca by bone index; att, col, def (the per-attachment map) by slot
// index; con by constraint index. Cursors: three per bone, then three per
// slot, then one per constraint.
function planTracks(A, T) {
  const bones = own(A, 'bones'), slots = own(A, 'slots'), color = own(A, 'color');
  const deform = own(A, 'deform'), cons = own(A, 'cons');
  const P = { rev: modelRev, T, slots: S.slots.slice(), cons: S.cons.slice(), rot: [], tra: [], sca: [],
    att: [], col: [], def: [], con: [], conV: [], cur: null, slot0: 3 * T.n, con0: 3 * (T.n + S.slots.length) };
  for (let i = 0; i < T.n; i++) {
    const tr = own(bones, T.ids[i]);
    P.rot.push(packTrack(own(tr, 'rotate'), 'v', null, 0));
    P.tra.push(packTrack(own(tr, 'translate'), 'x', 'y', 0));
    P.sca.push(packTrack(own(tr, 'scale'), 'x', 'y', 1));
  }
  for (const s of S.slots) {
    P.att.push(liveTrack(own(slots, s.id)));
    P.col.push(liveTrack(own(color, s.id)));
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

// The keys of a list: times t, fields fa and fb in a and b (d where a key has
// no number), curve kinds in c (KEY_LINEAR, KEY_STEPPED, else eased).
function packTrack(keys, fa, fb, d) {
  return Array.isArray(keys) ? repack({ keys, fa, fb, d, n: -1, t: null, a: null, b: null, c: null }) : null;
}

var KEY_LINEAR = 0, KEY_STEPPED = 1, KEY_EASED = 2;

function repack(K) {
  const { keys, fa, fb, d } = K, n = keys.length;
  const num = (v) => (typeof v === 'number' ? v : d);
  K.n = n; K.t = new Float64Array(n); K.a = new Float64Array(n); K.b = fb ? new Float64Array(n) : null; K.c = new Uint8Array(n);
  for (let i = 0; i < n; i++) {
    const k = keys[i];
    K.t[i] = k.t;
    K.a[i] = num(k[fa]);
    if (fb) K.b[i] = num(k[fb]);
    K.c[i] = k.c === 'linear' ? KEY_LINEAR : k.c === 'stepped' ? KEY_STEPPED : KEY_EASED;
  }
  return K;
}

// Whether the packed track has keys, packed again when its list changed length.
function hasKeys(K) {
  if (K.n !== K.keys.length) repack(K);
  return K.n > 0;
}

// keyAt over a packed track (not empty): the key's index, KEY_AT as keyAt
// leaves it; an eased curve is read from the key itself.
function packedAt(K, t, cur, h) {
  const T = K.t, n = K.n;
  KEY_AT[0] = 0; KEY_AT[1] = 0;
  if (t <= T[0]) return 0;
  if (t >= T[n - 1]) return n - 1;
  let i = cur[h] < n - 1 ? cur[h] : 0;
  while (i > 0 && T[i] > t) i--;
  while (T[i + 1] <= t) i++;
  cur[h] = i;
  const c = K.c[i];
  if (c === KEY_STEPPED) return i;
  const p = (t - T[i]) / (T[i + 1] - T[i]);
  KEY_AT[0] = c === KEY_LINEAR ? p : easeK(p, K.keys[i]);
  KEY_AT[1] = 1;
  return i;
}

// O[o] (and O[o + 1] for two fields) between key j and the next.
function packedMix(O, o, K, j) {
  const A = K.a, B = K.b, p = KEY_AT[0], on = KEY_AT[1];
  O[o] = on ? A[j] + (A[j + 1] - A[j]) * p : A[j];
  if (B) O[o + 1] = on ? B[j] + (B[j + 1] - B[j]) * p : B[j];
}

// ---- sampling by index (the plan's counterparts of the samplers)

// O[o] gets a field between the found key's value av and the next one's, bv
// (written, not returned: a returned number would be boxed).
function keyMix(O, o, av, bv, d) {
  const a = typeof av === 'number' ? av : d;
  O[o] = KEY_AT[1] ? a + ((typeof bv === 'number' ? bv : d) - a) * KEY_AT[0] : a;
}

// O gets the bone's offsets: rotation, x, y, and the two scale factors.
function boneAt(P, i, t, O) {
  const cur = P.cur, h = 3 * i;
  O[0] = 0; O[1] = 0; O[2] = 0; O[3] = 1; O[4] = 1;
  let K = P.rot[i];
  if (K && hasKeys(K)) packedMix(O, 0, K, packedAt(K, t, cur, h));
  K = P.tra[i];
  if (K && hasKeys(K)) packedMix(O, 1, K, packedAt(K, t, cur, h + 1));
  K = P.sca[i];
  if (K && hasKeys(K)) packedMix(O, 3, K, packedAt(K, t, cur, h + 2));
  return O;
}

function attAt(P, j, slot, t) {
  const k = lastKeyAt(P.att[j], t, P.cur, P.slot0 + 3 * j);
  return k ? k.name : slot.attachment;
}

// The slot's keyed colour written into col; false when it has no colour track.
function colorAt(P, j, t, col) {
  const k = P.col[j];
  if (!k || !k.length) return false;
  const i = keyAt(k, t, P.cur, P.slot0 + 3 * j + 1), a = k[i], b = k[i + 1];
  keyMix(col, 0, a.r, b && b.r, 1); keyMix(col, 1, a.g, b && b.g, 1);
  keyMix(col, 2, a.b, b && b.b, 1); keyMix(col, 3, a.a, b && b.a, 1);
  return true;
}

// The deform offsets of the attachment, into out when it has the length
// (else a new list); null without a track.
function deformAt(P, j, attName, t, out) {
  const keys = P.def[j] && liveTrack(own(P.def[j], attName));
  if (!keys || !keys.length) return null;
  const i = keyAt(keys, t, P.cur, P.slot0 + 3 * j + 2), p = KEY_AT[0];
  const ao = keys[i].o || [], bo = KEY_AT[1] ? keys[i + 1].o || [] : null, n = ao.length;
  const o = out && out.length === n ? out : new Array(n);
  for (let k = 0; k < n; k++) o[k] = bo ? ao[k] + ((bo[k] || 0) - ao[k]) * p : ao[k];
  return o;
}

// The constraint's values at t, in a record of the plan's that the next call
// overwrites (constraints read it at once and keep nothing).
function conAt(P, k, con, t) {
  const own = P.conV[k];
  for (const f of CON_FIELDS[con.type] || []) own[f] = con[f];
  const keys = P.con[k];
  if (!keys || !keys.length) return own;
  const i = keyAt(keys, t, P.cur, P.con0 + k);
  mixConKeys(own, keys[i], KEY_AT[1] ? keys[i + 1] : null, KEY_AT[0]);
  return own;
}
