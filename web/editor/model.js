// Project model S, editor state V, ids, lookups, affine maths, colours and
// snapshot undo. Pure logic: nothing here touches the page at load.
'use strict';

// ---- maps keyed by names or ids ------------------------------------------
// Names come from files and AI answers: "__proto__" or "constructor" must stay
// ordinary keys. Maps of the model have no prototype; `own` reads any object.
function dict(obj) {
  const d = Object.create(null);
  if (obj) for (const k of Object.keys(obj)) d[k] = obj[k];
  return d;
}
function own(map, key) {
  return map != null && Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
}
// Strips the prototype in place (keeps the object's identity for holders).
function bareMap(v) {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return dict();
  if (Object.getPrototypeOf(v) !== null) Object.setPrototypeOf(v, null);
  return v;
}

// ---- state ----------------------------------------------------------------
function freshRoot() {
  return { id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 };
}
function freshAnim(name, duration) {
  return { name, duration, bones: dict(), slots: dict(), deform: dict() };
}
function freshState() {
  return { bones: [freshRoot()], slots: [], anims: [freshAnim('idle', 2)], cons: [], skins: [], events: [], mixes: [] };
}
// A change of animation or of the whole state leaves no key selected, seen or not.
function clearKeySel() {
  V.keySel = null;
  V.keysMulti = [];
}

function freshView() {
  return {
    mode: 'setup', tool: 'move', sel: null, anim: 0, time: 0, playing: false, loop: true,
    showBones: true, zoom: 0.35, panX: 0, panY: 0, keySel: null, keysMulti: [],
    onion: false, onionCount: 2, onionStep: 3, ikLen: 2, skin: 0,
  };
}

var S = freshState();
var V = freshView();
var uid = 1;
var ref = null;
var undoS = [];
var redoS = [];
const UNDO_MAX = 80;

function nid(prefix) { return prefix + (uid++); }

// ---- lookups and naming -----------------------------------------------------
function boneById(id) { return S.bones.find((b) => b.id === id); }
function slotById(id) { return S.slots.find((s) => s.id === id); }
function conById(id) { return S.cons.find((c) => c.id === id); }
function curAnim() { return S.anims[V.anim] || S.anims[0]; }

function attOf(slot, attName) {
  if (!slot || !attName) return undefined;
  if (V.skin > 0) {
    const skin = S.skins[V.skin];
    const rep = skin && own(own(skin.atts, slot.id), attName);
    if (rep) return rep;
  }
  return own(slot.atts, attName);
}

function uniqueName(base, list) {
  const taken = new Set(list.map((e) => e && e.name));
  if (!taken.has(base)) return base;
  for (let i = 2; ; i++) if (!taken.has(base + '_' + i)) return base + '_' + i;
}

function childrenOf(id) { return S.bones.filter((b) => b.parent === id); }

function isDesc(id, ancestor) {
  const seen = new Set();
  for (let b = boneById(id); b && b.parent != null && !seen.has(b.id); b = boneById(b.parent)) {
    seen.add(b.id);
    if (b.parent === ancestor) return true;
  }
  return false;
}

function sortBones() {
  const byId = new Map(S.bones.map((b) => [b.id, b]));
  const placed = new Set();
  const out = [];
  const visit = (b) => {
    if (placed.has(b)) return;
    placed.add(b); // marked before the parent: a loop cannot recurse forever
    const p = b.parent != null ? byId.get(b.parent) : undefined;
    if (p && !placed.has(p)) visit(p);
    out.push(b);
  };
  S.bones.forEach(visit);
  S.bones = out;
}

// ---- completing and mending a state -----------------------------------------
const BONE_DEFAULTS = { x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 };

// The list itself when it holds only records (holders keep their reference), else a mended copy.
function objectsOf(v) {
  if (!Array.isArray(v)) return [];
  const isRecord = (e) => e && typeof e === 'object';
  return v.every(isRecord) ? v : v.filter(isRecord);
}

// Breaks every loop of parent links: the first bone found on a loop goes under the root.
function mendParentLoops() {
  const byId = new Map(S.bones.map((b) => [b.id, b]));
  const rootId = byId.has('root') ? 'root' : null;
  const root = byId.get('root');
  if (root) root.parent = null;
  for (const b of S.bones) {
    const seen = new Set([b]);
    for (let p = byId.get(b.parent); p; p = byId.get(p.parent)) {
      if (p === b) { b.parent = rootId; break; }
      if (seen.has(p)) break; // a loop further up: mended when its own bones come
      seen.add(p);
    }
  }
}

function raiseUid() {
  let top = 0;
  for (const list of [S.bones, S.slots, S.cons]) {
    for (const e of list) {
      const m = /(\d+)$/.exec(String(e.id));
      const n = m ? Number(m[1]) : 0;
      if (Number.isSafeInteger(n) && n > top) top = n;
    }
  }
  if (!(uid > top)) uid = top + 1;
}

function ensureAnim(a) {
  a.bones = bareMap(a.bones);
  a.slots = bareMap(a.slots);
  a.deform = bareMap(a.deform);
  for (const k of Object.keys(a.deform)) a.deform[k] = bareMap(a.deform[k]);
  a.color = bareMap(a.color);
  a.cons = bareMap(a.cons);
  if (!Array.isArray(a.drawOrder)) a.drawOrder = [];
  if (!Array.isArray(a.events)) a.events = [];
}

function ensureModel() {
  if (!S || typeof S !== 'object') return;
  S.bones = objectsOf(S.bones);
  if (!S.bones.length) S.bones = [freshRoot()];
  for (const b of S.bones) {
    for (const k in BONE_DEFAULTS) if (!Number.isFinite(b[k])) b[k] = BONE_DEFAULTS[k];
    if (b.parent === undefined) b.parent = null;
  }
  mendParentLoops();
  S.slots = objectsOf(S.slots);
  S.anims = objectsOf(S.anims);
  if (!S.anims.length) S.anims = [freshAnim('idle', 2)];
  S.cons = objectsOf(S.cons);
  S.skins = objectsOf(S.skins);
  if (!S.skins.length) S.skins = [{ name: 'default', atts: dict() }];
  for (const sk of S.skins) {
    sk.atts = bareMap(sk.atts);
    for (const k of Object.keys(sk.atts)) sk.atts[k] = bareMap(sk.atts[k]);
  }
  S.events = objectsOf(S.events);
  S.mixes = objectsOf(S.mixes);
  S.anims.forEach(ensureAnim);
  for (const s of S.slots) {
    s.atts = bareMap(s.atts);
    if (s.color === undefined) s.color = 'ffffffff';
    if (s.blend === undefined) s.blend = 'normal';
  }
  if (!(V.skin >= 0 && V.skin < S.skins.length)) V.skin = 0;
  raiseUid();
}

// ---- maths ------------------------------------------------------------------
const D2R = Math.PI / 180;
const R2D = 180 / Math.PI;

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

function r3(v) { return Math.round(v * 1000) / 1000; }
function r2(v) { return Math.round(v * 100) / 100; }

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
function worldRot(W) { return Math.atan2(W[1], W[0]) * R2D; }
function detSign(W) { return W[0] * W[3] - W[1] * W[2] < 0 ? -1 : 1; }

// ---- colours ----------------------------------------------------------------
function hex2(v) { return Math.round(Math.max(0, Math.min(1, v)) * 255).toString(16).padStart(2, '0'); }
function rgbaHex(c) { return hex2(c[0]) + hex2(c[1]) + hex2(c[2]) + hex2(c[3]); }
function hexRgba(text) {
  let h = String(text || 'ffffffff').replace('#', '');
  if (h.length === 6) h += 'ff';
  if (!/^[0-9a-f]{8}$/i.test(h)) h = 'ffffffff'; // malformed text: opaque white, never NaN
  return [0, 2, 4, 6].map((i) => parseInt(h.slice(i, i + 2), 16) / 255);
}

// ---- undo -------------------------------------------------------------------
// Event sounds are large data URLs that rarely change: snapshots carry a token
// for each, and the sound itself is kept once here.
const BLOB_MIN = 1024;
const blobByText = new Map();
const textByToken = new Map();
let blobCount = 0;

function blobToken(text) {
  let token = blobByText.get(text);
  if (!token) {
    token = 'tw-blob:' + (++blobCount);
    blobByText.set(text, token);
    textByToken.set(token, text);
  }
  return token;
}

function snapshot() {
  const events = Array.isArray(S.events) ? S.events : [];
  const kept = events.map((e) => e && e.audioData);
  events.forEach((e, i) => {
    if (typeof kept[i] === 'string' && kept[i].length >= BLOB_MIN) e.audioData = blobToken(kept[i]);
  });
  try {
    return JSON.stringify({ S, uid });
  } finally {
    events.forEach((e, i) => { if (kept[i] !== undefined) e.audioData = kept[i]; });
  }
}

// Sounds no snapshot names any more are let go.
function pruneBlobs() {
  if (!textByToken.size) return;
  const all = undoS.join('\n') + redoS.join('\n');
  for (const [token, text] of textByToken) {
    if (!all.includes('"' + token + '"')) {
      textByToken.delete(token);
      blobByText.delete(text);
    }
  }
}

function pushUndo() {
  undoS.push(snapshot());
  const dropped = undoS.length > UNDO_MAX || redoS.length > 0;
  if (undoS.length > UNDO_MAX) undoS.splice(0, undoS.length - UNDO_MAX);
  redoS = [];
  if (dropped) pruneBlobs();
}

function restore(text) {
  const liveMixes = S && S.mixes;
  const snap = JSON.parse(text);
  S = snap.S;
  for (const e of objectsOf(S && S.events)) {
    const data = typeof e.audioData === 'string' ? textByToken.get(e.audioData) : undefined;
    if (data !== undefined) e.audioData = data;
  }
  ensureModel();
  if (typeof carryMixes === 'function') carryMixes(liveMixes);
  if (Number.isFinite(snap.uid) && snap.uid > uid) uid = snap.uid;
  const sel = V.sel;
  const keep = sel && ((sel.kind === 'bone' && boneById(sel.id)) || (sel.kind === 'slot' && slotById(sel.id)));
  if (!keep) V.sel = null;
  if (!(V.anim < S.anims.length)) V.anim = 0;
  clearKeySel();
  refreshAll();
}

function undo() {
  if (!undoS.length) return;
  redoS.push(snapshot());
  restore(undoS.pop());
}

function redo() {
  if (!redoS.length) return;
  undoS.push(snapshot());
  restore(redoS.pop());
}
