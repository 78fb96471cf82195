// Control images: a contact sheet of an animation with its problems circled,
// and the setup pose with the rig problems circled and numbered. The choice of
// frames and the mapping of points are pure; the drawing goes through offscreen.
'use strict';

var QA_CELL = 320;

// Frame times: the problems' own first (up to half the frames), then an even
// spread, then the spread shifted by half a step; none closer than duration/(3n).
function qaSheetTimes(dur, itemTimes, n) {
  const gap = dur / (3 * n), out = [];
  const free = (t) => out.every((c) => Math.abs(c - t) >= gap);
  const add = (t, upTo) => { if (out.length < upTo && free(t)) out.push(t); };
  for (const t of itemTimes) add(t, Math.ceil(n / 2));
  for (let i = 0; i < n; i++) add(dur * i / n, n);
  for (let i = 0; i < n; i++) add(dur * (i + 0.5) / n, n);
  return out.sort((a, b) => a - b).slice(0, n);
}

// Where a world point lands in a w × h render framed on B with a margin and a top band.
function qaFramePoint(B, w, h, pad, top, x, y) {
  const z = Math.min((w - 2 * pad) / ((B.x1 - B.x0) || 1), (h - 2 * pad - top) / ((B.y1 - B.y0) || 1));
  return [w / 2 + (x - (B.x0 + B.x1) / 2) * z, (h + top) / 2 - (y - (B.y0 + B.y1) / 2) * z];
}

function qaRing(ctx, it, x, y, radius) {
  ctx.strokeStyle = ctx.fillStyle = it.sev === 'err' ? '#e00000' : '#ff8a00';
  ctx.lineWidth = 3;
  ctx.beginPath();
  ctx.arc(x, y, radius, 0, 2 * Math.PI);
  ctx.stroke();
}

function qaHasPoint(it) {
  return Array.isArray(it.at) && Number.isFinite(it.at[0]) && Number.isFinite(it.at[1]);
}

function qaSheet(an, items, n) {
  const A = S.anims[an];
  if (!A) return null;
  n = Math.max(1, Math.floor(n) || 8);
  const mine = (items || []).filter((it) => it && it.anim === an && typeof it.t === 'number');
  const times = qaSheetTimes(A.duration, mine.map((it) => it.t), n);
  const B = animBounds(an, 24);
  const sheet = newCanvas(4 * QA_CELL, Math.ceil(n / 4) * QA_CELL);
  const ctx = sheet.getContext('2d');
  times.forEach((t, i) => {
    const cell = offscreen(computePose(true, t, { anim: A }), QA_CELL, QA_CELL,
      { bounds: B, bones: true, axis: true, pad: 18, top: 22, caption: A.name + '  t = ' + t.toFixed(2) + ' s' });
    const cx = cell.getContext('2d');
    for (const it of mine) {
      if (Math.abs(it.t - t) > 0.001 || !qaHasPoint(it)) continue;
      const [x, y] = qaFramePoint(B, QA_CELL, QA_CELL, 18, 22, it.at[0], it.at[1]);
      qaRing(cx, it, x, y, 14);
    }
    const x = (i % 4) * QA_CELL, y = Math.floor(i / 4) * QA_CELL;
    ctx.drawImage(cell, x, y);
    ctx.strokeStyle = '#888';
    ctx.lineWidth = 1;
    ctx.strokeRect(x + 0.5, y + 0.5, QA_CELL - 1, QA_CELL - 1);
  });
  return sheet;
}

function qaPoseImage(items, w) {
  w = Math.max(1, Math.floor(w) || 1000);
  const P = computePose(false, 0);
  const cv = offscreen(P, w, w, { bones: true, labels: true, axis: true, grid: true });
  const B = sceneBounds(P);
  const ctx = cv.getContext('2d');
  const rig = (items || []).filter((it) => it && (it.anim === null || it.anim === undefined) && qaHasPoint(it));
  rig.forEach((it, i) => {
    const [x, y] = qaFramePoint(B, w, w, 40, 0, it.at[0], it.at[1]);
    qaRing(ctx, it, x, y, 16);
    ctx.font = 'bold 14px sans-serif';
    ctx.textBaseline = 'alphabetic';
    ctx.fillText(String(i + 1), x + 16, y - 12);
  });
  return cv;
}
