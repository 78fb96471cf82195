// Project model S and editor state V: ids, lookups, names, and the completion
// and mending of a state read from anywhere. No DOM.
'use strict';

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

// ---- state

function freshRoot() {
  return { id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 };
}
function freshAnim(name, duration) {
  return { name, duration, bones: dict(), slots: dict(), deform: dict() };
}
function freshState() {
  return { bones: [freshRoot()], slots: [], anims: [freshAnim('idle', 2)], cons: [], skins: [], events: [], mixes: [] };
}
// A slot's colour and blend when it has none: a new one, or one of a file without them.
const SLOT_DEFAULTS = { color: 'ffffffff', blend: 'normal' };

// A new slot on bone `bone` holding the attachments atts, showing `shown`.
function newSlot(name, bone, atts, shown) {
  return { id: nid('s'), name, bone, attachment: shown, atts: dict(atts), ...SLOT_DEFAULTS };
}
// A change of animation or of the whole state leaves no key selected, seen or not.
function clearKeySel() {
  V.keySel = null;
  V.keysMulti = [];
}

// The editor state: every field declared here, the object sealed, so a mistyped
// field fails at once instead of making a new one. Gesture state stays private
// to the stage and the timeline.
function freshView() {
  return Object.seal({
    // what is edited
    mode: 'setup',          // 'setup' (Construction) or 'anim'
    tool: 'move',           // a name in TOOLS
    sel: null,              // { kind, id } or { kind: 'event', t }
    skin: 0,                // index in S.skins
    wBone: null,            // the bone whose weights the weight brush paints
    wStrength: 0,           // the brush's strength, 0 for its default
    // the timeline
    anim: 0,                // index in S.anims
    time: 0,                // playhead, seconds
    keySel: null,           // the selected key { kind, id, t }
    keysMulti: [],          // keys picked with Shift
    loop: true,
    // playback
    playing: false,
    physDt: null,           // seconds the playback frame being drawn adds to the physics clock
    mixPrev: null,          // the running blend preview (mixStart)
    // the stage view
    zoom: 0.35, panX: 0, panY: 0,
    showBones: true,
    ikLen: 2,               // bones the IK tool moves
    onion: false, onionCount: 2, onionStep: 3,
  });
}

var S = freshState();
var V = freshView();

// Before panning, the world's origin stands centred across and 82 % down a stage
// of height h, so a character standing on it has the room above its head.
function stageOriginY(h) { return 0.82 * h; }

// Where the view puts the world on a stage w × h (in pixels, r of them a CSS pixel).
function stageMap(w, h, r = 1) {
  return { z: V.zoom * r, px: w / 2 + V.panX * r, py: stageOriginY(h) + V.panY * r };
}
var uid = 1;
var ref = null;
function nid(prefix) { return prefix + (uid++); }

// A whole document in place of the current one; ids go on from `from` when given.
function setDocument(state, from) {
  S = state;
  if (from !== undefined) uid = from;
}

function setRef(r) { ref = r; }

// The model's change counter: what is derived from the project (the pose's
// tracks resolved to bone indices, bone keys packed, the stage's onion images, a
// running export) is kept while it stays the same. It moves where every change goes
// through: commands (ui/commands.js), drags (dragStep), undo steps, replacing the
// document (an open, a restore, the scripting object's `S`) and each read of the
// scripting object's `S`; the track and key helpers that edit in place move it too.
var modelRev = 0;
function modelChanged() { modelRev++; }

// A checked mode for the page tests: each read of the counter for what is kept across
// turns (modelRevNow) compares the document with the one the counter last stood for, so
// a change that reached the document without moving it throws where it is read. Off in
// the page.
var MODEL_CHECK = false;
let modelSeen = null;

function modelRevNow() {
  if (MODEL_CHECK) checkModelRev();
  return modelRev;
}

function checkModelRev() {
  const snap = snapBuild(S);
  if (modelSeen && modelSeen.rev === modelRev && !snapSame(modelSeen.snap, snap)) {
    throw new Error('the document changed without modelChanged()');
  }
  modelSeen = { rev: modelRev, snap };
}

// ---- lookups and naming

// boneById answers from an index of S.bones, made again when the list is another or
// its length changed: a loop over thousands of bones looking each one up stays linear.
// An answer is checked against the list; a miss in a list the index may no longer
// match is looked for the long way.
const boneIndex = { list: null, n: 0, at: new Map() };
function boneById(id) {
  const list = S.bones, I = boneIndex;
  const fresh = I.list !== list || I.n !== list.length;
  if (fresh) {
    I.list = list;
    I.n = list.length;
    I.at = new Map();
    list.forEach((b, i) => { if (b && !I.at.has(b.id)) I.at.set(b.id, i); });
  }
  const b = list[I.at.get(id)];
  if (b && b.id === id) return b;
  return fresh ? undefined : list.find((x) => x.id === id);
}
function rootBone() { return S.bones.find((b) => b.parent == null) || null; }
// The root's id: new pieces and targets hang from it, and a Spine file may name it otherwise.
function rootId() {
  const r = rootBone();
  return r ? r.id : 'root';
}
// A caller's slip (a script, an agent) fails at once, saying what was expected,
// before anything changes.
function argCheck(ok, fn, fr, en) {
  if (!ok) throw new TypeError(fn + LG(' : ', ': ') + LG(fr, en));
}
// A point: a list whose first two entries are finite numbers.
function isPoint(p) { return Array.isArray(p) && Number.isFinite(p[0]) && Number.isFinite(p[1]); }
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

// The attachment a pose shows on a slot, or null.
function shownAtt(pose, s) {
  const name = pose.att[s.id];
  return name == null ? null : attOf(s, name);
}

function uniqueName(base, list) {
  return freeName(base, new Set(list.map((e) => e && e.name)));
}

// A name as a panel shows it: one too long to read is cut, so that no page lays out
// more than `max` characters of it, never half a character.
var NAME_SHOWN = 64;
// The longest name a project keeps (project files past it are refused).
var NAME_MAX = 256;
function shownName(name, max = NAME_SHOWN) {
  const s = String(name == null ? '' : name);
  if (s.length <= max) return s;
  const n = /[\uD800-\uDBFF]/.test(s[max - 2]) ? max - 2 : max - 1;
  return s.slice(0, n) + '…';
}

// `text` cut to `max` characters (a project keeps no longer name), never half a character.
function fitName(text, max = NAME_MAX) {
  const s = String(text);
  if (s.length <= max) return s;
  return s.slice(0, /[\uD800-\uDBFF]/.test(s[max - 1]) ? max - 1 : max);
}

// `base` with `suffix` within NAME_MAX: the base gives way to the suffix.
function suffixedName(base, suffix) {
  return fitName(base, NAME_MAX - suffix.length) + suffix;
}

// The first of base, base_2, base_3, … not in the set of names `taken`, each within
// NAME_MAX.
function freeName(base, taken) {
  base = fitName(base);
  if (!taken.has(base)) return base;
  for (let i = 2; ; i++) {
    const name = suffixedName(base, '_' + i);
    if (!taken.has(name)) return name;
  }
}

function childrenOf(id) { return S.bones.filter((b) => b.parent === id); }

// The bones as a tree, read from S.bones in one pass: `bone(id)` as boneById gives it,
// `children(id)` as childrenOf, `under(id)` the set of every bone below it. Made for
// one run of a computation and let go after it: kept longer, it would answer for a
// model that has changed since.
function boneTree() {
  const byId = new Map(), kids = new Map();
  for (const b of S.bones) {
    if (!byId.has(b.id)) byId.set(b.id, b);
    if (b.parent == null) continue;
    if (!kids.has(b.parent)) kids.set(b.parent, []);
    kids.get(b.parent).push(b);
  }
  const children = (id) => kids.get(id) || NO_BONES;
  const under = (id) => {
    const out = new Set(), todo = [id];
    while (todo.length) {
      for (const c of children(todo.pop())) {
        if (out.has(c) || c.id === id) continue;
        out.add(c);
        todo.push(c.id);
      }
    }
    return out;
  };
  return { bone: (id) => byId.get(id), children, under };
}
const NO_BONES = Object.freeze([]);

// The bones that may become the parent of bone `id`: neither itself nor one below it.
function parentChoices(id) {
  const below = boneTree().under(id);
  return S.bones.filter((x) => x.id !== id && !below.has(x));
}

function isDesc(id, ancestor) {
  const byId = new Map();
  for (const b of S.bones) if (!byId.has(b.id)) byId.set(b.id, b);
  const seen = new Set();
  for (let b = byId.get(id); b && b.parent != null && !seen.has(b.id); b = byId.get(b.parent)) {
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

// ---- completing and mending a state

const BONE_DEFAULTS = { x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 };

// The list itself when it holds only records (holders keep their reference), else a mended copy.
function objectsOf(v) {
  if (!Array.isArray(v)) return [];
  const isRecord = (e) => e && typeof e === 'object';
  return v.every(isRecord) ? v : v.filter(isRecord);
}

// Breaks every loop of parent links: the bone of each loop that comes first in the
// list goes under the root. One walk up from each bone, never through a bone walked
// before: linear in the bones, however deep the tree.
function mendParentLoops() {
  const byId = new Map(S.bones.map((b) => [b.id, b]));
  const rootId = byId.has('root') ? 'root' : null;
  const root = byId.get('root');
  if (root) root.parent = null;
  const walked = new Map(); // bone → the walk that reached it first
  const place = new Map();
  S.bones.forEach((b, i) => { if (!place.has(b)) place.set(b, i); });
  let walk = 0;
  for (const b of S.bones) {
    if (byId.get(b.id) !== b || walked.has(b)) continue;
    walk++;
    const path = [];
    let p = b;
    for (; p && !walked.has(p); p = byId.get(p.parent)) { walked.set(p, walk); path.push(p); }
    if (!p || walked.get(p) !== walk) continue;
    const loop = path.slice(path.indexOf(p));
    loop.reduce((first, q) => (place.get(q) < place.get(first) ? q : first)).parent = rootId;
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

// ensureModel for a panel's refresh: again only once the model changed since the last
// one, as ensureModel moves the counter and would have the pose packed afresh for
// every refresh of an unchanged model.
const modelEnsured = { rev: -1, doc: null };
function ensureChangedModel() {
  if (modelEnsured.doc === S && modelEnsured.rev === modelRevNow()) return;
  ensureModel();
  modelEnsured.rev = modelRev;
  modelEnsured.doc = S;
}

function ensureModel() {
  if (!S || typeof S !== 'object') return;
  modelChanged();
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
  S.anims.forEach(ensureTracks);
  for (const s of S.slots) {
    s.atts = bareMap(s.atts);
    for (const k in SLOT_DEFAULTS) if (s[k] === undefined) s[k] = SLOT_DEFAULTS[k];
  }
  if (!(V.skin >= 0 && V.skin < S.skins.length)) V.skin = 0;
  raiseUid();
}
