// Starts what waits on the browser's other processes while the editor's script
// still loads. The storage: its first use is slow on a loaded machine, and the
// start-up reads the language choice from it. The fonts: the editor stays hidden
// until its start-up, so no layout asks for them before; asked here they arrive
// for the first drawing, and the page's load waits for them as it did.
(function (root) {
  'use strict';
  try { root.localStorage.getItem('tw_lang'); } catch (e) { /* blocked: the editor does without */ }
  var fonts = root.document && root.document.fonts;
  if (!fonts || typeof fonts.forEach !== 'function') return;
  // The faces of the Latin letters: the others load only for a text that needs them.
  fonts.forEach(function (face) {
    if (face.status === 'unloaded' && /U\+0-FF\b/i.test(face.unicodeRange)) face.load().catch(function () { /* the fallback font stands in */ });
  });
})(globalThis);
