// Image corrections on RGBA arrays, in place: background removal, fringe
// cleaning and removal of stray bits. The page layer reads and writes the canvases.
'use strict';

// The background flooded from the border goes; a pixel touching it keeps a soft rim.
function qaDetourPixels(d, w, h) {
  const bg = qaBgColor(d, w, h);
  const seen = qaFloodBg(d, w, h, bg, 48);
  const n = w * h;
  for (let p = 0; p < n; p++) {
    if (seen[p]) { d[4 * p + 3] = 0; continue; }
    const x = p % w;
    const touches = (x > 0 && seen[p - 1]) || (x < w - 1 && seen[p + 1]) || (p >= w && seen[p - w]) || (p < n - w && seen[p + w]);
    if (!touches) continue;
    const dd = qaColorDiff(d, 4 * p, bg);
    if (dd < 96) d[4 * p + 3] = Math.round(d[4 * p + 3] * Math.min(1, (dd - 48) / 48 + 0.25));
  }
  return d;
}

// Solid: one pixel inside the border, it and its four neighbours fully opaque.
function qaSolidMask(src, w, h) {
  const solid = new Uint8Array(w * h);
  for (let y = 1; y < h - 1; y++) {
    for (let x = 1; x < w - 1; x++) {
      const p = y * w + x;
      if (src[4 * p + 3] === 255 && src[4 * (p - 1) + 3] === 255 && src[4 * (p + 1) + 3] === 255 &&
        src[4 * (p - w) + 3] === 255 && src[4 * (p + w) + 3] === 255) solid[p] = 1;
    }
  }
  return solid;
}

function qaFringeEdge(src, w, h, x, y) {
  const p = y * w + x, a = src[4 * p + 3];
  if (a === 0) return false;
  if (a < 255) return true;
  return (x > 0 && src[4 * (p - 1) + 3] < ALPHA_FRINGE_GAP) || (x < w - 1 && src[4 * (p + 1) + 3] < ALPHA_FRINGE_GAP) ||
    (y > 0 && src[4 * (p - w) + 3] < ALPHA_FRINGE_GAP) || (y < h - 1 && src[4 * (p + w) + 3] < ALPHA_FRINGE_GAP);
}

// Edge pixels take the colour of the solid body near them (13 × 13 window).
function qaDefringePixels(d, w, h) {
  const src = d.slice();
  const solid = qaSolidMask(src, w, h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (!qaFringeEdge(src, w, h, x, y)) continue;
      const i = 4 * (y * w + x);
      if (src[i + 3] < ALPHA_FRINGE_KEEP) { d[i + 3] = 0; continue; }
      let n = 0, r = 0, g = 0, b = 0;
      for (let yy = Math.max(0, y - 6); yy <= Math.min(h - 1, y + 6); yy++) {
        for (let xx = Math.max(0, x - 6); xx <= Math.min(w - 1, x + 6); xx++) {
          const q = yy * w + xx;
          if (!solid[q]) continue;
          n++; r += src[4 * q]; g += src[4 * q + 1]; b += src[4 * q + 2];
        }
      }
      if (n) {
        d[i] = Math.round(r / n); d[i + 1] = Math.round(g / n); d[i + 2] = Math.round(b / n);
      } else if (src[i + 3] < ALPHA_SOLID) {
        d[i + 3] = 0;
      }
    }
  }
  return d;
}

function qaDebrisPixels(d, w, h) {
  const { label, sizes } = qaIslands(alphaOfRGBA(d), w, h, ALPHA_HAZE);
  const lim = qaIslandLimit(sizes);
  for (let p = 0; p < w * h; p++) {
    const a = d[4 * p + 3];
    if ((a >= 1 && a <= ALPHA_HAZE) || (label[p] && sizes[label[p]] < lim)) d[4 * p + 3] = 0;
  }
  return d;
}
