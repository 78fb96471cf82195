// The editor's dialogs: each is a <dialog> shown with showModal(), so the page behind
// it is inert (no click, Tab or focus reaches it) and the editor's shortcuts wait
// (`dialogOpen`). Escape and a click on the backdrop do what the dialog's own
// dismissing button ([data-dismiss]) does: a key field is emptied exactly as that
// button does, and a running step that keeps its dialog keeps it against them too.
// Closing gives the focus back to the control that opened the dialog.
'use strict';

const openDialogs = [];
const dialogOpeners = new WeakMap();
const wiredDialogs = new WeakSet();

function dialogOpen() { return openDialogs.length > 0; }

function dismissDialog(d) {
  const b = d.querySelector('[data-dismiss]');
  if (b && !b.disabled) b.click();
}

// A press that starts in the card and ends on the backdrop (a text selection) keeps it open.
function wireDialog(d) {
  if (wiredDialogs.has(d)) return;
  wiredDialogs.add(d);
  let fromBackdrop = false;
  d.addEventListener('pointerdown', (e) => { fromBackdrop = e.target === d; });
  d.addEventListener('click', (e) => {
    if (fromBackdrop && e.target === d) dismissDialog(d);
    fromBackdrop = false;
  });
  d.addEventListener('cancel', (e) => {
    e.preventDefault();
    dismissDialog(d);
  });
  d.addEventListener('close', () => dialogClosed(d));
}

function openModal(d) {
  if (d.open) return;
  wireDialog(d);
  dialogOpeners.set(d, document.activeElement);
  d.hidden = false;
  d.showModal();
  openDialogs.push(d);
}

// The browser's close event comes a task after close(): a dialog opened again by then
// stays open.
function dialogClosed(d) {
  if (d.open) return;
  d.hidden = true;
  const i = openDialogs.indexOf(d);
  if (i < 0) return;
  openDialogs.splice(i, 1);
  const back = dialogOpeners.get(d);
  if (back && back.isConnected && back.focus) back.focus();
}

function closeModal(d) {
  if (d.open) d.close();
  dialogClosed(d);
}

function showModal(id) { openModal($id(id)); }
function hideModal(id) { closeModal($id(id)); }

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

// Tab past the last control comes back to the first (Shift+Tab the other way), where
// the browser would move on to its own bar.
function wrapTab(d, e) {
  const all = [...d.querySelectorAll(FOCUSABLE)].filter((c) => !c.disabled && c.getClientRects().length);
  if (!all.length) return;
  const at = all.indexOf(document.activeElement);
  const next = e.shiftKey ? (at <= 0 ? all.length - 1 : -1) : (at < 0 || at === all.length - 1 ? 0 : -1);
  if (next < 0) return;
  e.preventDefault();
  all[next].focus();
}

// Escape goes to the top dialog's dismissing button wherever the focus is; taken
// before the browser's own close, which could shut a dialog that a step keeps.
function onDialogKey(e) {
  const top = openDialogs[openDialogs.length - 1];
  if (!top) return;
  if (e.key === 'Tab') wrapTab(top, e);
  if (e.key !== 'Escape') return;
  e.preventDefault();
  e.stopPropagation();
  dismissDialog(top);
}

function dialogButton(text, primary, onClick) {
  const b = el('button', primary ? 'btn primary' : 'btn', text);
  b.type = 'button';
  b.addEventListener('click', onClick);
  return b;
}

// The editor's own question, in the page's language: `choices` are { value, label },
// the first the safe one, focused at the opening (Enter takes it) and the answer of
// Escape and the backdrop. Resolves to the chosen value. The desktop host asks its
// questions through it too.
function askUser(text, choices, title) {
  return new Promise((resolve) => {
    const d = el('dialog', 'modal decModal');
    const answer = (v) => { closeModal(d); d.remove(); resolve(v); };
    const row = el('div', 'row end decBtns');
    const buttons = choices.map((c, i) => dialogButton(c.label, i === choices.length - 1 && choices.length > 1, () => answer(c.value)));
    buttons[0].dataset.dismiss = '';
    row.append(...buttons);
    const card = el('div', 'card decBox');
    if (title) card.append(el('h2', 'decTitle', title));
    card.append(el('p', 'decText', text), row);
    d.append(card);
    document.body.append(d);
    openModal(d);
    buttons[0].focus();
  });
}

function bindDialogs() {
  window.addEventListener('keydown', onDialogKey, true);
}
