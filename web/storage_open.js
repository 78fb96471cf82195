// Opens the browser storage while the editor's script still loads: its first
// use waits on the browser's own process, which a loaded machine makes slow, and
// the start-up reads the language choice from it.
(function (root) {
  'use strict';
  try { root.localStorage.getItem('tw_lang'); } catch (e) { /* blocked: the editor does without */ }
})(globalThis);
