// Replacing the whole document: undo and redo, project open, the scripting object and
// the generators all come through replaceDocument, so each of them tidies the state,
// keeps the id counter above every id and leaves no stale selection, physics or pixels.
'use strict';

// What every project that comes in goes through, S being it (a file or a drop staged,
// the scripting object, a restore): completed and mended (ensureModel), each animation
// tidied (tidyAnim). Answers how many animations had their duration raised.
function tidyDocument() {
  ensureModel();
  return S.anims.filter(tidyAnim).length;
}

// how: reason ('undo', 'open', or the generator's name); uid, a counter to start
// from (completing the model raises it above every id in use); keepView, the
// selection and animation kept where they still exist (else reset); mixes,
// blend records of the replaced document to carry over (undo keeps them);
// pictures, when the image registry changed with it.
function replaceDocument(state, how = {}) {
  const old = S;
  setDocument(state, how.uid);
  tidyDocument();
  if (how.mixes) carryMixes(old && old.mixes);
  if (how.keepView) keepLiveSelection();
  else resetView();
  clearKeySel();
  physReset();
  if (how.pictures) runHooks(PIXEL_CACHES);
  runHooks(ON_REPLACE, Object.assign({ old }, how));
}
