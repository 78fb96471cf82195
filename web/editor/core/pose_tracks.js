// An animation's tracks as the pose reads them: resolved to bone, slot and
// constraint indices once, and kept per animation while the model's change
// counter, the bone topology and the slot and constraint lists stay the same.
// Each track has a search cursor, so a frame finds its key where the last
// frame left off.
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
    P.rot.push(liveTrack(own(tr, 'rotate')));
    P.tra.push(liveTrack(own(tr, 'translate')));
    P.sca.push(liveTrack(own(tr, 'scale')));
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
  let k = P.rot[i];
  O[0] = 0;
  if (k && k.length) {
    const j = keyAt(k, t, cur, h), b = k[j + 1];
    keyMix(O, 0, k[j].v, b && b.v, 0);
  }
  k = P.tra[i];
  O[1] = 0; O[2] = 0;
  if (k && k.length) pairAt(O, 1, k, keyAt(k, t, cur, h + 1), 0);
  k = P.sca[i];
  O[3] = 1; O[4] = 1;
  if (k && k.length) pairAt(O, 3, k, keyAt(k, t, cur, h + 2), 1);
  return O;
}

// O[o], O[o + 1]: x and y between key j of a track and the next.
function pairAt(O, o, keys, j, d) {
  const a = keys[j], b = keys[j + 1], p = KEY_AT[0];
  const ax = typeof a.x === 'number' ? a.x : d, ay = typeof a.y === 'number' ? a.y : d;
  if (!KEY_AT[1]) { O[o] = ax; O[o + 1] = ay; return; }
  O[o] = ax + ((typeof b.x === 'number' ? b.x : d) - ax) * p;
  O[o + 1] = ay + ((typeof b.y === 'number' ? b.y : d) - ay) * p;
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
