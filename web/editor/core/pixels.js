// Pixel helpers on RGBA bytes and per-pixel masks, shared by the picture work
// (white backgrounds, drawing to rig, slot symbols). No DOM.
'use strict';

// The alpha thresholds of the picture work, each chosen on purpose. A rig
// drawing owns its pixels above ALPHA_DRAWN, faint strokes included; boxes and
// joints count those above ALPHA_SEEN; colour is read from ALPHA_SOLID up
// (below it a pixel lets the background through); from ALPHA_OPAQUE up a
// pixel hides what lies behind it.
var ALPHA_DRAWN = 8;
var ALPHA_SEEN = 16;
var ALPHA_SOLID = 200;
var ALPHA_OPAQUE = 250;

// The cut-out checks and corrections. Background removers leave a few levels of
// noise where they cleared: up to ALPHA_CLEAR a pixel counts as cleared. Up to
// ALPHA_HAZE it is the faint haze they leave round a figure, which makes no island
// and which the stray-bit cleaning clears. An opaque pixel beside one below
// ALPHA_FRINGE_GAP lies on the edge; an edge pixel below ALPHA_FRINGE_KEEP is too
// thin to recolour and goes.
var ALPHA_CLEAR = 5;
var ALPHA_HAZE = 32;
var ALPHA_FRINGE_GAP = 10;
var ALPHA_FRINGE_KEEP = 56;

function alphaOfRGBA(px) {
  const a = new Uint8Array(px.length >> 2);
  for (let i = 0, j = 3; i < a.length; i++, j += 4) a[i] = px[j];
  return a;
}

function drawnAt(d, p) { return d[4 * p + 3] > ALPHA_DRAWN; }
function seenAt(d, p) { return d[4 * p + 3] > ALPHA_SEEN; }

// A box ({ x0, y0, x1, y1 }) that holds nothing yet; growBox widens it.
function emptyBox() {
  return { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
}

function growBox(box, x, y) {
  if (x < box.x0) box.x0 = x;
  if (x > box.x1) box.x1 = x;
  if (y < box.y0) box.y0 = y;
  if (y > box.y1) box.y1 = y;
  return box;
}

// box grown to the pixels of d (W x H) with alpha above ALPHA_SEEN, the
// picture standing at dx, dy.
function growAlphaBox(d, W, H, box, dx = 0, dy = 0) {
  for (let p = 0; p < W * H; p++) {
    if (seenAt(d, p)) growBox(box, (p % W) + dx, Math.floor(p / W) + dy);
  }
  return box;
}

// The box of the pixels with alpha above ALPHA_SEEN, or null when there are none.
function alphaBox(d, W, H) {
  const box = growAlphaBox(d, W, H, emptyBox());
  return box.x1 >= box.x0 ? box : null;
}

function neighbours4(p, W, N, fn) {
  const x = p % W;
  if (x > 0) fn(p - 1);
  if (x < W - 1) fn(p + 1);
  if (p >= W) fn(p - W);
  if (p < N - W) fn(p + W);
}

// Marks with id every pixel of a W x H picture reachable from the seeds through
// 4-neighbours that pass accept(p), skipping pixels already marked; each(p), when
// given, sees every pixel marked. Each pixel goes on the stack at most once.
var FLOOD_STACK = new Int32Array(0);

function flood4(W, H, seeds, accept, mark, id = 1, each = null) {
  const N = W * H;
  if (FLOOD_STACK.length < N) FLOOD_STACK = new Int32Array(N);
  const stack = FLOOD_STACK;
  let top = 0;
  for (const s of seeds) if (!mark[s]) { mark[s] = id; stack[top++] = s; }
  const push = (q) => { if (!mark[q] && accept(q)) { mark[q] = id; stack[top++] = q; } };
  while (top) {
    const p = stack[--top];
    if (each) each(p);
    neighbours4(p, W, N, push);
  }
  return mark;
}
