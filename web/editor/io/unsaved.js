// Whether the project holds changes not saved to a file, and the question asked
// before leaving the page over them.
'use strict';

var savedPrint = null;

// Everything the project file keeps; computed only when a question may be asked.
// A picture whose PNG is not made yet was never saved. `state`: the state's
// snapshot when it is already made (core/snapshots.js: its unchanged parts are
// not printed again, so a large project compares in a few milliseconds).
function projectPrint(state = snapBuild(S, heldText)) {
  const pictures = savedPictureKeys().map((k) => k + ':' + (hasPictureSrc(images[k]) ? images[k].src.length : '?')).join('|');
  return { state, pictures, ref: refPrint() };
}

function samePrint(a, b) {
  return !!a && !!b && a.pictures === b.pictures && a.ref === b.ref && snapSame(a.state, b.state);
}

function refPrint() {
  return ref ? [ref.src.length, ref.opacity, ref.scale, ref.x, ref.y].join(':') : '';
}

function markSaved(print) {
  savedPrint = print === undefined ? projectPrint() : print;
  hostToldKey = '';
  watchUnsaved();
}

function hasUnsavedChanges() {
  return !samePrint(projectPrint(), savedPrint);
}

function onBeforeUnload(e) {
  if (!exportRunning && !hasUnsavedChanges()) return;
  e.preventDefault();
  e.returnValue = '';
}

// The desktop window asks itself before it closes over unsaved work (WebKit asks the
// page's beforeunload only after a user's input in it, which a page driven by a script
// never had): the page tells it the state a moment after each change that may alter it.
// A refresh that changed no model (a selection) compares nothing: the comparison prints
// the whole project, half a second for a large one.
// The reference picture is saved with the project but moves no model revision.
var hostUnsaved = null, hostUnsavedTimer = 0, hostToldKey = '';

function unsavedKey() { return modelRevNow() + '|' + refPrint(); }

function tellHostUnsaved() {
  hostUnsavedTimer = 0;
  const key = unsavedKey();
  if (key === hostToldKey) return;
  hostToldKey = key;
  tellHost(hasUnsavedChanges());
}

function tellHost(unsaved) {
  if (unsaved === hostUnsaved) return;
  hostUnsaved = unsaved;
  document.dispatchEvent(new CustomEvent('tarnwick-unsaved', { detail: unsaved ? '1' : '0' }));
}

// A change the window has not heard of counts as unsaved at once, until the comparison
// says otherwise: a close in that moment asks rather than loses it.
function watchUnsaved() {
  if (!TW_DESKTOP) return;
  if (unsavedKey() !== hostToldKey) tellHost(true);
  clearTimeout(hostUnsavedTimer);
  hostUnsavedTimer = setTimeout(tellHostUnsaved, 400);
}

// The export running, as a sentence naming it ('' when none): leaving the page or
// closing the window asks over it as over unsaved work.
var exportRunning = '';

function setExportRunning(sentence) {
  exportRunning = sentence;
  if (TW_DESKTOP) document.dispatchEvent(new CustomEvent('tarnwick-busy', { detail: sentence }));
}

function bindUnsaved() {
  window.addEventListener('beforeunload', onBeforeUnload);
  PANEL_REFRESHERS.push(watchUnsaved);
  ON_REPLACE.push(() => { hostToldKey = ''; watchUnsaved(); });
}
