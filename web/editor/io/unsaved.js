// Whether the project holds changes not saved to a file, and the question asked
// before leaving the page over them.
'use strict';

var savedPrint = '';

// Everything the project file keeps; computed only when a question may be asked.
// A picture whose PNG is not made yet was never saved.
function projectPrint() {
  const pictures = Object.keys(images).map((k) => k + ':' + (hasPictureSrc(images[k]) ? images[k].src.length : '?')).join('|');
  const r = ref ? [ref.src.length, ref.opacity, ref.scale, ref.x, ref.y].join(':') : '';
  return JSON.stringify(S) + '\n' + pictures + '\n' + r;
}

function markSaved(print) {
  savedPrint = print === undefined ? projectPrint() : print;
  watchUnsaved();
}

function hasUnsavedChanges() {
  return projectPrint() !== savedPrint;
}

function onBeforeUnload(e) {
  if (!hasUnsavedChanges()) return;
  e.preventDefault();
  e.returnValue = '';
}

// The desktop window asks itself before it closes over unsaved work (WebKit asks the
// page's beforeunload only after a user's input in it, which a page driven by a script
// never had): the page tells it the state a moment after each change that may alter it.
var hostUnsaved = null, hostUnsavedTimer = 0;

function tellHostUnsaved() {
  hostUnsavedTimer = 0;
  const now = hasUnsavedChanges();
  if (now === hostUnsaved) return;
  hostUnsaved = now;
  document.dispatchEvent(new CustomEvent('tarnwick-unsaved', { detail: now ? '1' : '0' }));
}

function watchUnsaved() {
  if (typeof TW_DESKTOP === 'undefined' || !TW_DESKTOP) return;
  clearTimeout(hostUnsavedTimer);
  hostUnsavedTimer = setTimeout(tellHostUnsaved, 400);
}

function bindUnsaved() {
  window.addEventListener('beforeunload', onBeforeUnload);
  PANEL_REFRESHERS.push(watchUnsaved);
  ON_REPLACE.push(watchUnsaved);
}
