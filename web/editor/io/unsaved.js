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
  if (!hasUnsavedChanges()) return;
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

function tellHostUnsaved() {
  hostUnsavedTimer = 0;
  const key = modelRev + '|' + refPrint();
  if (key === hostToldKey) return;
  hostToldKey = key;
  const now = hasUnsavedChanges();
  if (now === hostUnsaved) return;
  hostUnsaved = now;
  document.dispatchEvent(new CustomEvent('tarnwick-unsaved', { detail: now ? '1' : '0' }));
}

function watchUnsaved() {
  if (!TW_DESKTOP) return;
  clearTimeout(hostUnsavedTimer);
  hostUnsavedTimer = setTimeout(tellHostUnsaved, 400);
}

function bindUnsaved() {
  window.addEventListener('beforeunload', onBeforeUnload);
  PANEL_REFRESHERS.push(watchUnsaved);
  ON_REPLACE.push(() => { hostToldKey = ''; watchUnsaved(); });
}
