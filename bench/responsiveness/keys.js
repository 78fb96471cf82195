// Page-side set-ups of the key steps that both benches run (Chromium and the window).
'use strict';

// In the page: the first animation made twice as long (room for the keys to move
// right), every key selected, and the viewport point of a key of the first keyed row
// with the point 40 px to its right, where a drag of the group goes.
function groupDragPoints() {
  const a = curAnim();
  a.duration *= 2;
  refreshAll();
  selectAllKeys();
  const rows = tlRows();
  const i = rows.findIndex((row) => itemKeyTimes(a, row.kind, row.id).length > 0);
  revealRow(i, rows.length, $id('tl').getBoundingClientRect().height);
  renderTL();
  const r = $id('tl').getBoundingClientRect();
  const times = itemKeyTimes(a, rows[i].kind, rows[i].id);
  const x = r.left + tlX(times[Math.floor(times.length / 4)], r.width);
  const y = r.top + RULER + i * ROW - tlScroll + ROW / 2;
  return [[Math.round(x), Math.round(y)], [Math.round(x) + 40, Math.round(y)]];
}

// In the page: whether the first animation's bones hold n keys.
function keyCountIs(n) {
  let held = 0;
  for (const b of Object.values(S.anims[0].bones)) held += (b.rotate || []).length;
  return held === n;
}

module.exports = { groupDragPoints, keyCountIs };
