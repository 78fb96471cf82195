// Escape and a click on the backdrop close the help and the key dialogs, through their
// own "Fermer" button, so a key field is emptied exactly as that button does.
'use strict';

var DISMISSABLE = [['help', 'bHelpClose'], ['keyModal', 'bKeyClose'], ['claudeKeyModal', 'bClaudeKeyClose']];

function openDismissable() {
  return DISMISSABLE.find(([id]) => !$id(id).hidden);
}

function onDialogEscape(e) {
  if (e.key !== 'Escape') return;
  const open = openDismissable();
  if (!open) return;
  e.preventDefault();
  $id(open[1]).click();
}

// A press that starts in the card and ends on the backdrop (a text selection) keeps it open.
function bindBackdrop(id, closeId) {
  const modal = $id(id);
  let fromBackdrop = false;
  modal.addEventListener('pointerdown', (e) => { fromBackdrop = e.target === modal; });
  modal.addEventListener('click', (e) => {
    if (fromBackdrop && e.target === modal) $id(closeId).click();
    fromBackdrop = false;
  });
}

function bindDialogs() {
  window.addEventListener('keydown', onDialogEscape);
  for (const [id, closeId] of DISMISSABLE) bindBackdrop(id, closeId);
}
