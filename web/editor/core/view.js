// What is selected, the playhead and the animation shown change only here, so
// what follows each change is decided once: a new animation starts at 0 with no
// key selected, and the page shows the change through ON_VIEW (core/hooks.js).
'use strict';

// sel: { kind, id }, { kind: 'event', t } or null.
function select(sel) {
  V.sel = sel || null;
  runHooks(ON_VIEW, 'sel');
}

function seek(t) {
  V.time = t;
  runHooks(ON_VIEW, 'time');
}

// Animation i (an index in S.anims) from its start, at t when given.
function showAnim(i, t = 0) {
  V.anim = i;
  V.time = t;
  clearKeySel();
  runHooks(ON_VIEW, 'anim');
}

// After the document is replaced (its caller refreshes the page): the selection
// and animation kept where they still exist, or the view reset.
function keepLiveSelection() {
  const sel = V.sel;
  const keep = sel && ((sel.kind === 'bone' && boneById(sel.id)) || (sel.kind === 'slot' && slotById(sel.id)));
  if (!keep) V.sel = null;
  if (!(V.anim < S.anims.length)) V.anim = 0;
}

function resetView() {
  V.sel = null;
  V.anim = 0;
  V.time = 0;
}
