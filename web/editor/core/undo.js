// Snapshot undo and redo: one snapshot per gesture or command.
'use strict';

var undoS = [];
var redoS = [];
const UNDO_MAX = 80;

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

// Another project starts with no history: its steps and the sounds only they
// kept are let go.
function clearHistory() {
  undoS = [];
  redoS = [];
  pruneBlobs();
}

function pushUndo() {
  modelChanged();
  undoS.push(snapshot());
  const dropped = undoS.length > UNDO_MAX || redoS.length > 0;
  if (undoS.length > UNDO_MAX) undoS.splice(0, undoS.length - UNDO_MAX);
  redoS = [];
  if (dropped) pruneBlobs();
}

// Takes back the last step when its command changed nothing, with the redo
// steps that step had dropped.
function takeBackUndo(redo) {
  undoS.pop();
  redoS = redo;
}

// A command that failed changes nothing: the state its step kept comes back (what it
// changed before failing included) and the step goes, unless steps were taken since.
function dropFailedStep(snap) {
  if (undoS[undoS.length - 1] !== snap) return;
  undoS.pop();
  if (snapshot() !== snap) restore(snap);
}

// The counter never goes down: ids handed out since the snapshot stay taken.
function restore(text) {
  const snap = JSON.parse(text);
  for (const e of objectsOf(snap.S && snap.S.events)) {
    const data = typeof e.audioData === 'string' ? textByToken.get(e.audioData) : undefined;
    if (data !== undefined) e.audioData = data;
  }
  const next = Number.isFinite(snap.uid) && snap.uid > uid ? snap.uid : uid;
  replaceDocument(snap.S, { reason: 'undo', uid: next, keepView: true, mixes: true });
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
