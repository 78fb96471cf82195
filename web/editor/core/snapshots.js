// Snapshots of the document as trees of JSON texts: a large project changes a
// little per step, so a step's snapshot keeps one text for every part that
// another snapshot already says alike, and a restore parses only the parts that
// differ from what is live. Joined, a snapshot's texts are exactly JSON.stringify of its value.
//
// A node is a text (a leaf) or a branch { arr, keys, ids, kids }: objects split
// by key, arrays near the top (the model's lists) by element, with ids the
// elements' own id or name, so that an element keeps its match when others are
// added or removed before it. A branch whose texts are small is one leaf.
'use strict';

const SNAP_OBJECT_DEPTH = 7;
const SNAP_ARRAY_DEPTH = 2;
const SNAP_LEAF_CHARS = 4096;

const isPlainObject = (v) => {
  const p = Object.getPrototypeOf(v);
  return p === Object.prototype || p === null;
};

const elementId = (v) => {
  if (!v || typeof v !== 'object') return undefined;
  if (typeof v.id === 'string') return 'i' + v.id;
  return typeof v.name === 'string' ? 'n' + v.name : undefined;
};

function leafText(v, inArray) {
  const s = JSON.stringify(v);
  return s === undefined && inArray ? 'null' : s;
}

// Large parts (a long track of keys) are printed again only when they changed:
// a part seen unchanged twice keeps its text with a mirror of its values, and
// comparing with the mirror costs a fraction of printing. Mirrors made per
// snapshot are bounded, so a large project gets them over a few steps.
const SNAP_MEMO_CHARS = 16384;
const SNAP_MIRROR_ROOM = 1500000;
const leafMemo = new WeakMap();
let mirrorRoom = 0;
const M_ARR = { mirror: 'array' }, M_OBJ = { mirror: 'object' }, M_END = { mirror: 'end' }, M_FN = { mirror: 'function' };

// The values of v in walking order, or null for a part JSON prints otherwise
// than its own members (toJSON, a class instance).
function mirrorOf(v, m = []) {
  if (typeof v === 'function' || typeof v === 'symbol') { m.push(M_FN); return m; }
  if (v === null || typeof v !== 'object') { m.push(v); return m; }
  if (typeof v.toJSON === 'function') return null;
  if (Array.isArray(v)) {
    m.push(M_ARR, v.length);
    for (const x of v) if (!mirrorOf(x, m)) return null;
    return m;
  }
  if (!isPlainObject(v)) return null;
  m.push(M_OBJ);
  for (const k in v) {
    m.push(k);
    if (!mirrorOf(v[k], m)) return null;
  }
  m.push(M_END);
  return m;
}

// The index after v in the mirror when v still has those values, else -1. Values
// are compared with === (a NaN, which prints as null, is printed again).
function mirrorAfter(v, m, at) {
  if (typeof v === 'function' || typeof v === 'symbol') return m[at] === M_FN ? at + 1 : -1;
  if (v === null || typeof v !== 'object') return m[at] === v ? at + 1 : -1;
  if (!Array.isArray(v)) return objectAfter(v, m, at);
  if (m[at] !== M_ARR || m[at + 1] !== v.length) return -1;
  at += 2;
  for (let i = 0; i < v.length && at >= 0; i++) at = mirrorAfter(v[i], m, at);
  return at;
}

// An object's members, its plain values (a key's time, numbers and curve name)
// compared in place: a large track's check is mostly these.
function objectAfter(v, m, at) {
  if (m[at++] !== M_OBJ) return -1;
  for (const k in v) {
    if (m[at] !== k) return -1;
    const x = v[k];
    if (x === null || (typeof x !== 'object' && typeof x !== 'function' && typeof x !== 'symbol')) {
      if (m[at + 1] !== x) return -1;
      at += 2;
    } else if ((at = mirrorAfter(x, m, at + 1)) < 0) return -1;
  }
  return m[at] === M_END ? at + 1 : -1;
}

function memoText(v, inArray) {
  if (v === null || typeof v !== 'object') return leafText(v, inArray);
  const memo = leafMemo.get(v);
  if (memo && memo.mirror && mirrorAfter(v, memo.mirror, 0) === memo.mirror.length) return memo.text;
  const text = leafText(v, inArray);
  if (text.length < SNAP_MEMO_CHARS) return text;
  const again = mirrorRoom === Infinity || (memo && memo.text === text);
  const mirror = again && mirrorRoom > 0 ? mirrorOf(v) : null;
  if (mirror) mirrorRoom -= mirror.length;
  leafMemo.set(v, { text, mirror });
  return text;
}

function joinBranch(b) {
  if (b.arr) return '[' + b.kids.join(',') + ']';
  return '{' + b.kids.map((k, i) => JSON.stringify(b.keys[i]) + ':' + k).join(',') + '}';
}

// The node of v. intern gives the text to keep for a text (one already held
// that says the same); the walk yields after each leaf, so that a caller may
// give the page a turn between them (snapBuildInTurns).
function* buildNode(v, intern, depth, inArray) {
  const split = v !== null && typeof v === 'object' && typeof v.toJSON !== 'function'
    && (Array.isArray(v) ? depth <= SNAP_ARRAY_DEPTH : depth < SNAP_OBJECT_DEPTH && isPlainObject(v));
  if (!split) {
    const text = intern(memoText(v, inArray));
    yield;
    return text;
  }
  const b = { arr: Array.isArray(v), keys: null, ids: null, kids: [] };
  if (b.arr) {
    b.ids = v.map(elementId);
    for (const x of v) b.kids.push(yield* buildNode(x, intern, depth + 1, true));
  } else {
    b.keys = [];
    for (const k of Object.keys(v)) {
      const x = v[k];
      if (x === undefined || typeof x === 'function' || typeof x === 'symbol') continue;
      b.kids.push(yield* buildNode(x, intern, depth + 1, false));
      b.keys.push(k);
    }
  }
  let size = 0;
  for (const k of b.kids) {
    if (typeof k !== 'string') return b;
    size += k.length;
  }
  return size < SNAP_LEAF_CHARS ? intern(joinBranch(b)) : b;
}

function snapBuild(v, intern = (text) => text) {
  mirrorRoom = SNAP_MIRROR_ROOM;
  const walk = buildNode(v, intern, 0, false);
  for (;;) {
    const r = walk.next();
    if (r.done) return r.value;
  }
}

// The same, awaiting turn() between leaves (v must not change meanwhile); the
// mirrors of its large parts are made at once, their cost spread with the rest
// (whatever snapshot is taken between two turns).
async function snapBuildInTurns(v, turn, intern = (text) => text) {
  const walk = buildNode(v, intern, 0, false);
  for (;;) {
    mirrorRoom = Infinity;
    const r = walk.next();
    if (r.done) return r.value;
    await turn();
  }
}

// The texts of a node in order: joined, its JSON.
function snapParts(node, out = []) {
  if (typeof node === 'string') { out.push(node); return out; }
  out.push(node.arr ? '[' : '{');
  node.kids.forEach((k, i) => {
    out.push((i ? ',' : '') + (node.arr ? '' : JSON.stringify(node.keys[i]) + ':'));
    snapParts(k, out);
  });
  out.push(node.arr ? ']' : '}');
  return out;
}

function snapSame(a, b) {
  if (a === b) return true;
  if (typeof a === 'string' || typeof b === 'string' || !a || !b || a.arr !== b.arr) return false;
  if (a.kids.length !== b.kids.length) return false;
  for (let i = 0; i < a.kids.length; i++) {
    if (!a.arr && a.keys[i] !== b.keys[i]) return false;
    if (!snapSame(a.kids[i], b.kids[i])) return false;
  }
  return true;
}

function snapText(node) {
  return typeof node === 'string' ? node : snapParts(node).join('');
}

function snapLeaves(node, fn) {
  if (typeof node === 'string') { fn(node); return; }
  for (const k of (node && node.kids) || []) snapLeaves(k, fn);
}

// The value `target` describes, taking from `live` (which `current` describes)
// every part the two say alike, so that only what differs is parsed. Each live
// part is taken once at most: two equal parts never become one object. `ready`
// holds texts read beforehand (snapReadInTurns): each value is taken once.
function snapRestore(target, current, live, ready) {
  if (current !== undefined && snapSame(target, current)) return live;
  if (typeof target === 'string') return readLeaf(target, ready);
  const matched = current && typeof current !== 'string' && current.arr === target.arr
    && live !== null && typeof live === 'object';
  if (!matched) return restoreFresh(target, ready);
  return target.arr ? restoreArray(target, current, live, ready) : restoreObject(target, current, live, ready);
}

function readLeaf(text, ready) {
  const held = ready && ready.get(text);
  return held && held.length ? held.pop() : JSON.parse(text);
}

// A branch with nothing live to take from, read part by part: what JSON.parse of its
// text gives.
function restoreFresh(target, ready) {
  if (target.arr) return target.kids.map((t) => snapRestore(t, undefined, undefined, ready));
  const out = {};
  target.keys.forEach((k, i) => {
    Object.defineProperty(out, k, { value: snapRestore(target.kids[i], undefined, undefined, ready), enumerable: true, writable: true, configurable: true });
  });
  return out;
}

function restoreArray(target, current, live, ready) {
  const byId = new Map();
  current.ids.forEach((id, j) => { if (id !== undefined && !byId.has(id)) byId.set(id, j); });
  const used = new Set();
  const pick = (i) => {
    const id = target.ids[i];
    const j = id !== undefined ? byId.get(id) : (current.ids[i] === undefined ? i : undefined);
    if (j === undefined || used.has(j) || j >= current.kids.length) return undefined;
    used.add(j);
    return j;
  };
  return target.kids.map((t, i) => {
    const j = pick(i);
    return j === undefined ? snapRestore(t, undefined, undefined, ready) : snapRestore(t, current.kids[j], live[j], ready);
  });
}

function restoreObject(target, current, live, ready) {
  const out = Object.getPrototypeOf(live) === null ? Object.create(null) : {};
  target.keys.forEach((k, i) => {
    const j = current.keys[i] === k ? i : current.keys.indexOf(k);
    const v = j >= 0 ? snapRestore(target.kids[i], current.kids[j], live[k], ready) : snapRestore(target.kids[i], undefined, undefined, ready);
    Object.defineProperty(out, k, { value: v, enumerable: true, writable: true, configurable: true });
  });
  return out;
}

// The large texts of `target` that `current` does not hold, with their count of
// characters: what a restore would parse at length.
function snapLargeReads(target, current) {
  const held = new Set();
  snapLeaves(current, (text) => held.add(text));
  const texts = [];
  let chars = 0;
  snapLeaves(target, (text) => {
    if (text.length < SNAP_MEMO_CHARS || held.has(text)) return;
    texts.push(text);
    chars += text.length;
  });
  return { texts, chars };
}

// Parses texts ahead of a restore, awaiting turn(done, of) between them; each value
// keeps its text and mirror, so that the next snapshot compares it instead of
// printing it again.
async function snapReadInTurns(texts, turn) {
  const ready = new Map();
  for (let i = 0; i < texts.length; i++) {
    const text = texts[i];
    const value = JSON.parse(text);
    if (value !== null && typeof value === 'object') leafMemo.set(value, { text, mirror: mirrorOf(value) });
    if (!ready.has(text)) ready.set(text, []);
    ready.get(text).push(value);
    await turn(i + 1, texts.length);
  }
  return ready;
}
