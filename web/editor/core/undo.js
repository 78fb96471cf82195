// Snapshot undo and redo: one snapshot per gesture or command.
'use strict';

var undoS = [];
var redoS = [];
const UNDO_MAX = 80;
// Characters of snapshot text the history holds at most (a text shared by
// several steps counts once).
let UNDO_CHARS = 256 * 1024 * 1024;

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

// Snapshots take a token for each event sound, and the history's own text for
// each part it already holds.
function snapshot() {
  const events = Array.isArray(S.events) ? S.events : [];
  const kept = events.map((e) => e && e.audioData);
  events.forEach((e, i) => {
    if (typeof kept[i] === 'string' && kept[i].length >= BLOB_MIN) e.audioData = blobToken(kept[i]);
  });
  try {
    return snapBuild({ S, uid }, heldText);
  } finally {
    events.forEach((e, i) => { if (kept[i] !== undefined) e.audioData = kept[i]; });
  }
}

// What the history holds: each text once, however many steps share it.
const heldTexts = new Map();
let heldChars = 0;
let trimSaid = false;

function heldText(text) {
  const held = heldTexts.get(text);
  return held ? held.text : text;
}

function hold(snap, by) {
  snapLeaves(snap, (text) => {
    const held = heldTexts.get(text) || { text, n: 0 };
    if (!held.n && by > 0) heldChars += text.length;
    held.n += by;
    if (held.n > 0) heldTexts.set(text, held);
    else if (heldTexts.delete(text)) heldChars -= text.length;
  });
}

// Sounds no snapshot names any more are let go.
function pruneBlobs() {
  if (!textByToken.size) return;
  const named = new Set();
  for (const text of heldTexts.keys()) {
    for (const m of text.matchAll(/"(tw-blob:\d+)"/g)) named.add(m[1]);
  }
  for (const [token, text] of textByToken) {
    if (!named.has(token)) {
      textByToken.delete(token);
      blobByText.delete(text);
    }
  }
}

function dropRedo() {
  for (const s of redoS) hold(s, -1);
  redoS = [];
}

// Another project starts with no history: its steps and the sounds only they
// kept are let go.
function clearHistory() {
  undoS = [];
  redoS = [];
  heldTexts.clear();
  heldChars = 0;
  trimSaid = false;
  pruneBlobs();
}

// The oldest steps go past UNDO_MAX, or past UNDO_CHARS while more than one is
// left; the first time memory drops a step, the user is told once.
function trimHistory() {
  let dropped = false, overChars = false;
  while (undoS.length > UNDO_MAX || (heldChars > UNDO_CHARS && undoS.length > 1)) {
    overChars = overChars || undoS.length <= UNDO_MAX;
    hold(undoS.shift(), -1);
    dropped = true;
  }
  if (overChars && !trimSaid) {
    trimSaid = true;
    runHooks(ON_UNDO_TRIM);
  }
  return dropped;
}

// One step, before a change. The counter moves here, unless the caller moves it once
// its change is made (later: a command, a drag), so that what is kept by the counter
// is made again once, not twice. A snapshot taken ahead (undoAhead) serves while the
// model is the one it was taken of.
function pushUndo({ later = false, ahead = null } = {}) {
  const snap = ahead && ahead.doc === S && ahead.rev === modelRevNow() ? ahead.snap : snapshot();
  if (!later) modelChanged();
  undoS.push(snap);
  hold(snap, 1);
  const dropped = redoS.length > 0;
  dropRedo();
  if (trimHistory() || dropped) pruneBlobs();
}

// The snapshot a gesture's step will take, taken before its first change (a drag of
// many keys takes it at the press, a turn of its own, so that its first move only moves).
function undoAhead() {
  return { rev: modelRevNow(), doc: S, snap: snapshot() };
}

// Takes back the last step when its command changed nothing, with the redo
// steps that step had dropped.
function takeBackUndo(redo) {
  hold(undoS.pop(), -1);
  dropRedo();
  redoS = redo;
  for (const s of redoS) hold(s, 1);
}

// A command that failed changes nothing: the state its step kept comes back (what it
// changed before failing included) and the step goes, unless steps were taken since.
function dropFailedStep(snap) {
  if (undoS[undoS.length - 1] !== snap) return;
  hold(undoS.pop(), -1);
  const now = snapshot();
  if (!snapSame(now, snap)) restore(snap, now);
}

// The counter never goes down: ids handed out since the snapshot stay taken.
function restore(snap, current, ready) {
  const back = snapRestore(snap, current, { S, uid }, ready);
  for (const e of objectsOf(back.S && back.S.events)) {
    const data = typeof e.audioData === 'string' ? textByToken.get(e.audioData) : undefined;
    if (data !== undefined) e.audioData = data;
  }
  const next = Number.isFinite(back.uid) && back.uid > uid ? back.uid : uid;
  replaceDocument(back.S, { reason: 'undo', uid: next, keepView: true, mixes: true });
}

// A step that would parse more than this many characters reads its large parts in
// turns first, the page held meanwhile (ON_UNDO_BUSY): no task stops it for long.
const UNDO_TURN_CHARS = 4 * 1024 * 1024;
const UNDO_TURN_MS = 40;
let undoBusy = null;

// Moves the document one step from one stack to the other; a large one answers a
// promise, and undo or redo asked meanwhile answers that same promise.
function step(from, to) {
  const current = snapshot();
  const reads = snapLargeReads(from[from.length - 1], current);
  if (reads.chars < UNDO_TURN_CHARS) return move(from, to, current);
  const rev = modelRev, doc = S;
  runHooks(ON_UNDO_BUSY, { done: 0, of: reads.texts.length });
  undoTurnAt = performance.now();
  undoBusy = snapReadInTurns(reads.texts, undoTurn)
    .then((ready) => move(from, to, modelRev === rev && S === doc ? current : snapshot(), ready))
    .finally(() => { undoBusy = null; runHooks(ON_UNDO_BUSY, null); });
  return undoBusy;
}

let undoTurnAt = 0;
async function undoTurn(done, of) {
  if (performance.now() - undoTurnAt < UNDO_TURN_MS) return;
  runHooks(ON_UNDO_BUSY, { done, of });
  await new Promise((r) => setTimeout(r, 0));
  undoTurnAt = performance.now();
}

function move(from, to, current, ready) {
  const snap = from.pop();
  to.push(current);
  hold(current, 1);
  restore(snap, current, ready);
  hold(snap, -1);
}

function undo() {
  if (undoBusy || !undoS.length) return undoBusy || undefined;
  return afterWarm(() => step(undoS, redoS));
}

function redo() {
  if (undoBusy || !redoS.length) return undoBusy || undefined;
  return afterWarm(() => step(redoS, undoS));
}

// A large change (a paste, a drag of many keys) leaves its parts for the next snapshot
// to print again at once: they are printed ahead in turns from the next turn on, their
// texts and mirrors kept, and dropped as soon as the model changes meanwhile. An undo
// or redo asked meanwhile waits for them, the page held.
let warming = null;
function warmSnapshots() {
  const w = new Promise((r) => setTimeout(r, 0)).then(() => {
    const rev = modelRev, doc = S;
    let at = performance.now();
    return snapBuildInTurns({ S, uid }, async () => {
      if (performance.now() - at < UNDO_TURN_MS) return;
      await new Promise((r) => setTimeout(r, 0));
      if (modelRev !== rev || S !== doc) throw new Error('changed meanwhile');
      at = performance.now();
    });
  }).catch(() => {}).finally(() => { if (warming === w) warming = null; });
  warming = w;
  return w;
}

function afterWarm(go) {
  if (!warming) return go();
  runHooks(ON_UNDO_BUSY, { done: 0, of: 1 });
  undoBusy = warming.then(() => {
    undoBusy = null;
    runHooks(ON_UNDO_BUSY, null);
    return go();
  });
  return undoBusy;
}
