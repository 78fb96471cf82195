// Timeline rows scroll under the ruler, which stays in place: the wheel, a scroll
// bar on the rows' right edge, and the selection's row brought into view.
'use strict';

var SCROLL_W = 8;
var tlScroll = 0;   // pixels of rows scrolled up under the ruler
let tlSeenSel = ''; // the selection whose row was last brought into view

function rowsView(H) { return Math.max(0, H - RULER); }
function rowsMax(n, H) { return Math.max(0, n * ROW - rowsView(H)); }
function setScroll(v, n, H) { tlScroll = Math.max(0, Math.min(rowsMax(n, H), v)); }

// The row number under canvas y, -1 on the ruler.
function rowAt(y) {
  return y > RULER ? Math.floor((y - RULER + tlScroll) / ROW) : -1;
}

// The bar over the rows' height and its thumb; null while every row shows.
function scrollBar(n, W, H) {
  const max = rowsMax(n, H), track = rowsView(H);
  if (!(max > 0)) return null;
  const h = Math.min(track, Math.max(16, track * track / (n * ROW)));
  return { x: W - SCROLL_W, top: RULER + (track - h) * tlScroll / max, h, track, max };
}

// Scrolls the least that shows row i whole.
function revealRow(i, n, H) {
  const top = i * ROW, view = rowsView(H);
  if (top < tlScroll) setScroll(top, n, H);
  else if (top + ROW > tlScroll + view) setScroll(top + ROW - view, n, H);
}

// The selection in the current animation: either changing brings its row into view.
function selRef() {
  const s = V.sel;
  return s ? V.anim + '|' + s.kind + '|' + (s.id || '') : '';
}

// Before a drawing: the offset kept within the rows, and the row of a selection
// made elsewhere (stage, tree, a script, another animation) brought into view once.
function fitScroll(rows, H) {
  setScroll(tlScroll, rows.length, H);
  const ref = selRef();
  if (ref === tlSeenSel) return;
  tlSeenSel = ref;
  const i = rows.findIndex(rowIsSel);
  if (i >= 0) revealRow(i, rows.length, H);
}

// A selection made on the timeline's own rows leaves them where the pointer is.
function selSeenHere() { tlSeenSel = selRef(); }

function tlWheel(e) {
  const H = e.currentTarget.clientHeight, n = tlRows().length;
  if (!rowsMax(n, H) || !e.deltaY) return;
  e.preventDefault();
  const unit = e.deltaMode === 1 ? ROW : e.deltaMode === 2 ? rowsView(H) : 1;
  setScroll(tlScroll + e.deltaY * unit, n, H);
  req();
}

// A press on the bar: off the thumb, the thumb jumps under the pointer; then it follows.
function barPress(bar, n, y, H) {
  const free = bar.track - bar.h, k = free > 0 ? bar.max / free : 0;
  if (y < bar.top || y > bar.top + bar.h) setScroll((y - RULER - bar.h / 2) * k, n, H);
  req();
  return { kind: 'bar', y0: y, s0: tlScroll, k, view: true };
}

function barMove(d, y, H) {
  setScroll(d.s0 + (y - d.y0) * d.k, tlRows().length, H);
  req();
}

function drawScrollBar(ctx, bar, C) {
  ctx.fillStyle = C['--panel-2'];
  ctx.fillRect(bar.x, RULER, SCROLL_W, bar.track);
  ctx.fillStyle = C['--muted'];
  ctx.fillRect(bar.x + 1, bar.top + 1, SCROLL_W - 2, bar.h - 2);
}
