// A white background made transparent, in place on RGBA bytes: pictures drawn
// by the image models often come on white instead of transparency. No DOM.
'use strict';

// Near-white and nearly grey: the smallest channel at least 226, the spread at most 24.
function whiteLike(d, i) {
  const r = d[i], g = d[i + 1], b = d[i + 2];
  const lo = Math.min(r, g, b), hi = Math.max(r, g, b);
  return lo >= 226 && hi - lo <= 24;
}

// A picture whose pixels are more than 5 % see-through already has its background.
function hasOwnTransparency(d, n) {
  let clear = 0;
  for (let p = 0; p < n; p++) if (d[4 * p + 3] < ALPHA_SOLID) clear++;
  return clear > 0.05 * n;
}

// Every white-like pixel reachable from the borders through white-like pixels.
function floodFromBorders(d, W, H) {
  const white = (p) => whiteLike(d, 4 * p), border = [];
  for (let x = 0; x < W; x++) border.push(x, (H - 1) * W + x);
  for (let y = 0; y < H; y++) border.push(y * W, y * W + W - 1);
  return flood4(W, H, border.filter(white), white, new Uint8Array(W * H));
}

function genAlphaFromWhite(d, W, H) {
  const n = W * H;
  if (!n || hasOwnTransparency(d, n)) return;
  const flood = floodFromBorders(d, W, H);
  // The rim is read against the flood alone, so clearing never spreads further.
  for (let p = 0; p < n; p++) {
    if (flood[p]) continue;
    const x = p % W;
    const touches = (x > 0 && flood[p - 1]) || (x < W - 1 && flood[p + 1]) || (p >= W && flood[p - W]) || (p < n - W && flood[p + W]);
    const m = Math.min(d[4 * p], d[4 * p + 1], d[4 * p + 2]);
    if (touches && m > 180) d[4 * p + 3] = Math.round(255 * Math.min(1, (255 - m) / 75));
  }
  for (let p = 0; p < n; p++) if (flood[p]) d[4 * p + 3] = 0;
}
