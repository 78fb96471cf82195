// The status notice, for results and refusals: a line at the foot of the stage, where it
// covers no control (the tools, the HUD and the timeline bar stay clear) and lets a
// press through to the stage.
'use strict';

const TOAST_MS = 3600;
var toastEl = null;
var toastTimer = 0;

function toast(msg) {
  if (!toastEl) {
    toastEl = document.createElement('div');
    toastEl.className = 'toast';
    toastEl.setAttribute('role', 'status');
    (document.getElementById('stageWrap') || document.body).appendChild(toastEl);
  }
  toastEl.textContent = msg;
  toastEl.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { toastEl.hidden = true; }, TOAST_MS);
}
