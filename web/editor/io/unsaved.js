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
}

function hasUnsavedChanges() {
  return projectPrint() !== savedPrint;
}

function onBeforeUnload(e) {
  if (!hasUnsavedChanges()) return;
  e.preventDefault();
  e.returnValue = '';
}

function bindUnsaved() {
  window.addEventListener('beforeunload', onBeforeUnload);
}
