// Shell helpers: storage, status notice, dialogs, first-run help.
'use strict';

// Browser storage may be blocked or full: reads then give nothing, writes are dropped.
function lsGet(key) {
  try { return localStorage.getItem(key); } catch (e) { return null; }
}
function lsSet(key, value) {
  try { localStorage.setItem(key, value); return true; } catch (e) { return false; }
}

function $id(id) { return document.getElementById(id); }
function setText(id, text) {
  const el = $id(id);
  if (el) el.textContent = text;
}

// A dialog is shown by clearing its hidden attribute and closed by setting it.
function showModal(id) { $id(id).hidden = false; }
function hideModal(id) { $id(id).hidden = true; }

const TOAST_MS = 3600;
var toastEl = null;
var toastTimer = 0;

function toast(msg) {
  if (!toastEl) {
    toastEl = document.createElement('div');
    toastEl.className = 'toast';
    toastEl.setAttribute('role', 'status');
    document.body.appendChild(toastEl);
  }
  toastEl.textContent = msg;
  toastEl.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { toastEl.hidden = true; }, TOAST_MS);
}

// Shown once, at the first start; a storage failure skips it.
function firstRunHelp() {
  if (lsGet('tw_help_seen') === '1') return;
  if (lsSet('tw_help_seen', '1')) showModal('help');
}
