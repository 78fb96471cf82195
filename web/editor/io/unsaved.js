// Whether the project holds changes not saved to a file, and the questions asked
// before such changes could be lost: leaving the page, opening another project.
'use strict';

var savedPrint = '';

// Everything the project file keeps; computed only when a question may be asked.
function projectPrint() {
  const pictures = Object.keys(images).map((k) => k + ':' + images[k].src.length).join('|');
  const r = ref ? [ref.src.length, ref.opacity, ref.scale, ref.x, ref.y].join(':') : '';
  return JSON.stringify(S) + '\n' + pictures + '\n' + r;
}

function markSaved(print) {
  savedPrint = print === undefined ? projectPrint() : print;
}

function hasUnsavedChanges() {
  return projectPrint() !== savedPrint;
}

// True when nothing would be lost, or when the user agrees to lose it.
function mayReplaceProject() {
  return !hasUnsavedChanges() || window.confirm(LG(
    'Le projet a des modifications qui ne sont pas enregistrées dans un fichier. Ouvrir un autre projet les remplacera. Continuer ?',
    'The project has changes that are not saved to a file. Opening another project will replace them. Continue?'));
}

function onBeforeUnload(e) {
  if (!hasUnsavedChanges()) return;
  e.preventDefault();
  e.returnValue = '';
}

function bindUnsaved() {
  window.addEventListener('beforeunload', onBeforeUnload);
}
