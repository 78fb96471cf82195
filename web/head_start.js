// Work the browser can start while the editor's scripts still load.
// - Opening the storage: its first use waits on the browser's own process, which
//   a loaded machine makes slow, and the start-up reads the language from it.
// - Asking for the Latin faces (their range starts at U+0-FF, with or without
//   leading zeros): they arrive and are decoded while the scripts compile, so the
//   first layout sets the editor in them, with no second layout when they swap
//   in; the page's load still waits for them. The pages' own symbols too (their range
//   holds U+2713): the timeline's canvas draws some of them, and a canvas is not drawn
//   again when a face arrives.
(function (root) {
  'use strict';
  try { root.localStorage.getItem('tw_lang'); } catch (e) { /* blocked: the editor does without */ }
  root.document.fonts.forEach((face) => {
    if (face.status === 'unloaded' && /U\+0+-0*FF\b|U\+2713\b/i.test(face.unicodeRange)) face.load().catch(() => { /* the fallback font stands in */ });
  });
})(globalThis);
