// Drawing the timeline: ruler, rows of key diamonds (scrolled under the ruler), playhead.
'use strict';

// The usual steps while their labels stay apart; a longer animation takes coarser ones,
// so the ruler never draws more marks than it has pixels, whatever the duration.
var RULER_STEPS = [0.25, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600];
var RULER_MIN_PX = 24;

// Seconds between labelled marks over `span` pixels; null when there is nothing to draw.
function rulerStep(d, span) {
  if (!(d > 0 && Number.isFinite(d) && span > 0)) return null;
  const usual = d <= 2 ? 0.25 : d <= 6 ? 0.5 : 1;
  const step = RULER_STEPS.find((s) => s >= usual && s / d * span >= RULER_MIN_PX);
  return step || d;
}

// Frame ticks closer than two pixels would only paint a band.
function frameTicksShown(d, span) {
  return d > 0 && span / (d * FPS) >= 2;
}

var TL_COLORS = ['--bg', '--panel', '--panel-2', '--line', '--muted', '--fg', '--accent', '--key', '--f-ui', '--f-mono'];

// The theme is read once per drawing: a switch of theme shows at the next one.
function tlTheme() {
  const C = {};
  for (const n of TL_COLORS) C[n] = cssVar(n);
  return C;
}

function renderTL() {
  const cv = $id('tl');
  if (!cv) return;
  const r = resizeCanvas(cv);
  const W = cv.clientWidth, H = cv.clientHeight;
  const ctx = cv.getContext('2d');
  ctx.setTransform(r, 0, 0, r, 0, 0);
  const C = tlTheme();
  const a = curAnim();
  const d = a.duration;
  ctx.fillStyle = C['--panel'];
  ctx.fillRect(0, 0, W, H);
  ctx.fillStyle = C['--panel-2'];
  ctx.fillRect(0, 0, W, RULER);
  const span = W - LBL - 20;
  const step = rulerStep(d, span);
  ctx.font = '11px ' + C['--f-mono'];
  ctx.textBaseline = 'middle';
  for (let i = 0; step && i * step <= d + 1e-6; i++) {
    const t = i * step, x = tlX(t, W);
    ctx.fillStyle = C['--line'];
    ctx.fillRect(x, RULER - 6, 1, 6);
    ctx.fillStyle = C['--muted'];
    ctx.fillText(Number.isInteger(t) ? String(t) : t.toFixed(2), x + 2, 10);
  }
  ctx.fillStyle = C['--line'];
  if (frameTicksShown(d, span)) for (let f = 0; f <= d * FPS + 1e-6; f++) ctx.fillRect(tlX(f / FPS, W), RULER - 2, 1, 2);
  const rows = tlRows();
  fitScroll(rows, H);
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, RULER, W, H - RULER);
  ctx.clip();
  for (let i = Math.floor(tlScroll / ROW); i < rows.length && RULER + i * ROW - tlScroll < H; i++) {
    drawRow(ctx, a, rows[i], RULER + i * ROW - tlScroll, W, C);
  }
  ctx.restore();
  const bar = scrollBar(rows.length, W, H);
  if (bar) drawScrollBar(ctx, bar, C);
  if (!rows.length) {
    ctx.font = '12px ' + C['--f-ui'];
    ctx.fillStyle = C['--muted'];
    ctx.fillText(T("Aucune clé. Passe en mode Animation et bouge un os, ou demande une animation à l'IA."), LBL + 12, RULER + 20);
  }
  ctx.fillStyle = C['--line'];
  ctx.fillRect(LBL, 0, 1, H);
  const px = tlX(V.time, W);
  ctx.fillStyle = C['--accent'];
  ctx.fillRect(px - 1, 0, 2, H);
  ctx.beginPath();
  ctx.moveTo(px - 6, 0);
  ctx.lineTo(px + 6, 0);
  ctx.lineTo(px, 8);
  ctx.closePath();
  ctx.fill();
}

// The text itself when it fits in `max` pixels, else its longest start followed by "…".
function fitText(ctx, text, max) {
  if (ctx.measureText(text).width <= max) return text;
  let lo = 0, hi = text.length;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (ctx.measureText(text.slice(0, mid) + '…').width <= max) lo = mid; else hi = mid - 1;
  }
  return text.slice(0, lo) + '…';
}

// Each drawn row's key times, kept while the model's change counter, the animation
// and the row's key count stay the same: a timeline redrawn for a selection or the
// playhead does not read a long animation's keys again.
var drawnTimes = { rev: -1, anim: null, rows: new Map() };

function drawnKeyTimes(a, row) {
  if (drawnTimes.rev !== modelRev || drawnTimes.anim !== a) drawnTimes = { rev: modelRev, anim: a, rows: new Map() };
  const name = row.kind + '|' + row.id;
  let n = 0;
  for (const l of itemTracks(a, row.kind, row.id)) n += l.length;
  const kept = drawnTimes.rows.get(name);
  if (kept && kept.n === n) return kept.times;
  const times = itemKeyTimes(a, row.kind, row.id);
  drawnTimes.rows.set(name, { n, times });
  return times;
}

function drawRow(ctx, a, row, y, W, C) {
  const sel = rowIsSel(row);
  if (sel) {
    ctx.fillStyle = C['--panel-2'];
    ctx.fillRect(0, y, W, ROW);
  }
  ctx.fillStyle = C['--line'];
  ctx.fillRect(0, y + ROW - 1, W, 1);
  ctx.font = (sel ? '600 ' : '') + '12px ' + C['--f-ui'];
  ctx.fillStyle = sel ? C['--accent'] : C['--fg'];
  ctx.textBaseline = 'middle';
  // a long name ends with an ellipsis before the label column's edge
  ctx.fillText(fitText(ctx, ROW_ICON[row.kind] + shownName(row.name), LBL - 16), 10, y + ROW / 2);
  const cy = y + ROW / 2;
  // Keys within a quarter pixel of the one drawn before them (a long animation's dense
  // keys) would only draw the same diamond again; diamonds alike that touch are drawn
  // as their union, one polygon (a fill per diamond made a long animation's first
  // frame take a tenth of a second).
  let xs = [], lastOn = false;
  const flush = () => {
    if (!xs.length) return;
    diamondUnion(ctx, xs, cy);
    ctx.fillStyle = lastOn ? C['--accent'] : C['--key'];
    ctx.fill();
    if (lastOn) {
      ctx.strokeStyle = C['--fg'];
      ctx.lineWidth = 1.5;
      ctx.stroke();
    }
    xs = [];
  };
  const picked = rowKeyPicked(row.kind, row.id);
  for (const t of drawnKeyTimes(a, row)) {
    const x = tlX(t, W);
    const on = picked(t);
    const prev = xs.length ? xs[xs.length - 1] : -Infinity;
    if (x - prev < 0.25 && on === lastOn) continue;
    if (on !== lastOn || x - prev >= 2 * KEY_R) flush();
    lastOn = on;
    xs.push(x);
  }
  flush();
}

// Key diamonds' half width.
var KEY_R = 6;

// Dips shallower than a pixel between two diamonds are left out: the top stays flat.
var KEY_DIP_MIN = 2;

// The outline of diamonds centred at `xs` (rising, each within a diamond's width of
// the one before), within a pixel: along the top from the first's left corner,
// dipping between two where their edges cross, then back along the bottom. A long
// animation's keys make thousands of tiny dips that cost far more to paint than to see.
function diamondUnion(ctx, xs, cy) {
  const n = xs.length, R = KEY_R;
  const gap = (i) => xs[i + 1] - xs[i];
  const dips = (i) => i >= 0 && i + 1 < n && gap(i) >= KEY_DIP_MIN;
  const peak = (i) => i === 0 || i === n - 1 || dips(i - 1) || dips(i);
  ctx.beginPath();
  ctx.moveTo(xs[0] - R, cy);
  for (let i = 0; i < n; i++) {
    if (peak(i)) ctx.lineTo(xs[i], cy - R);
    if (dips(i)) ctx.lineTo(xs[i] + gap(i) / 2, cy - R + gap(i) / 2);
  }
  ctx.lineTo(xs[n - 1] + R, cy);
  for (let i = n - 1; i >= 0; i--) {
    if (peak(i)) ctx.lineTo(xs[i], cy + R);
    if (dips(i - 1)) ctx.lineTo(xs[i] - gap(i - 1) / 2, cy + R - gap(i - 1) / 2);
  }
  ctx.closePath();
}

AFTER_FRAME.push(renderTL);
