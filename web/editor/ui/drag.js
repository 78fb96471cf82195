// One way to drag, for the stage, the timeline and the curve editor: one drag in
// progress, its undo step taken at its first real move (a click leaves none),
// its moves shown once a frame however many come, and one end for release,
// cancelled pointer and lost capture.
//
// A drag record: where it started ('stage', 'timeline', 'curve'); at, the press
// point, when moves are told from it; undo, when it edits the document (its
// step), with ahead, its snapshot when taken before (undoAhead); view, when it only
// changes the view; release(d), run at its end.
'use strict';

var drag = null;  // the drag in progress, or null

// Drag d (or none) starts on surface where; its press ended any left over
// before it (dragEnd) so that the press sees that one's release.
function beginDrag(d, where) {
  if (d) d.where = where;
  drag = d || null;
}

// The drag in progress when it started on surface where, else null.
function dragOn(where) {
  return drag && drag.where === where ? drag : null;
}

// Drag d edits with edit(): false while pointer point p has not left its press point;
// its undo step at the first real move. Every move of a drag that edits the document
// goes through here, and the model's count moves after it.
function dragStep(d, p, edit) {
  if (!d.moved) {
    if (p && d.at && d.at[0] === p[0] && d.at[1] === p[1]) return false;
    d.moved = true;
    if (d.undo) pushUndo({ later: true, ahead: d.ahead });
  }
  edit();
  if (d.undo) modelChanged();
  return true;
}

// The stage and the panels that follow a drag show its last move.
function dragShow() { refreshSoon(OWE_LIGHT); }

function dragEnd() {
  const d = drag;
  if (!d) return;
  drag = null;
  if (d.view) { req(); return; }
  if (d.release) d.release(d);
  refreshAll();
}
