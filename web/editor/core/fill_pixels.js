// Piece completion on RGBA arrays: the working layout, the edge ring, the green
// key and the merge of the fill model's answer with the piece. No DOM.
'use strict';

const FILL_OPAQUE = 16;           // alpha above this counts as drawn
const FILL_VIEW = { w: 700, h: 420, scale: 3 };
const FILL_TAIL = '. Keep exactly the same art style, colors, line work and lighting as the existing drawing.'
  + ' Fill everything else with a plain flat pure green (#00FF00) background.';

// The working canvas: the picture with a margin of m pixels on every side, shown
// at scale sc within the dialog's box.
function fillLayout(w, h, factor) {
  const m = Math.round(Math.max(w, h) * (Number(factor) || 0));
  const W = w + 2 * m, H = h + 2 * m;
  const sc = Math.min(FILL_VIEW.w / W, FILL_VIEW.h / H, FILL_VIEW.scale);
  return { m, W, H, sc, cw: Math.round(W * sc), ch: Math.round(H * sc) };
}

// A brush disc in mask pixels for a pointer at (cx, cy) over a canvas shown in
// the box {left, top, width, height}: the brush is measured in display pixels.
function fillDisc(cx, cy, box, cw, ch, sc, brush) {
  const x = (cx - box.left) * (cw / box.width) / sc;
  const y = (cy - box.top) * (ch / box.height) / sc;
  return { x, y, r: Number(brush) / sc };
}

// Capped so that distances fit the 16-bit working array.
function fillRingRadius(w, h) {
  return Math.min(65000, Math.max(4, Math.round(Math.max(w, h) * 0.08)));
}

// The ring that "Prolonger les bords" paints: every pixel of the working canvas
// that is not drawn and lies within r of a drawn one. `alpha` holds the piece
// (w × h) with `stride` bytes a pixel, its alpha last (4 for RGBA, 1 for an alpha
// map); the piece sits at (m, m). Linear in the pixels: each pixel's distance
// along its column to the nearest drawn pixel (a pass down, then one up), then
// per row the union of the spans that each pixel's disc covers on it. Only the
// piece widened by r can hold the ring. Returns the ring as horizontal runs in
// working pixels: x, y, length, flattened.
function fillRing(alpha, stride, w, h, m, r) {
  const e = Math.min(r, m);
  const RW = w + 2 * e, RH = h + 2 * e, far = r + 1;
  const up = ringUp(alpha, stride, w, h, e, RW, RH, far);
  // span[g]: how far along a row reaches the disc of a pixel g rows from a drawn one
  const span = new Int32Array(far + 1);
  for (let g = 0; g <= r; g++) span[g] = Math.floor(Math.sqrt(r * r - g * g));
  span[far] = -1;
  const dn = new Uint16Array(RW), reach = new Int32Array(RW);
  for (let X = 0; X < RW; X++) { dn[X] = far; reach[X] = -1; }
  const runs = [];
  for (let Y = RH - 1; Y >= 0; Y--) {
    const row = Y * RW;
    // reach[a]: the farthest end of the spans that start at a
    for (let X = 0; X < RW; X++) {
      const u = up[row + X], below = dn[X] + 1;
      const d = u === 0 ? 0 : below < far ? below : far;
      dn[X] = d;
      const s = span[u < d ? u : d];
      if (s < 0) continue;
      const a = X > s ? X - s : 0;
      if (X + s > reach[a]) reach[a] = X + s;
    }
    ringRuns(up, row, reach, RW, m - e, m - e + Y, runs);
  }
  return runs;
}

// The covered pixels of a row, drawn ones aside, appended to runs; reach is
// left empty for the next row.
function ringRuns(up, row, reach, RW, x0, y, runs) {
  let end = -1, start = -1;
  for (let q = 0; q < RW; q++) {
    if (reach[q] > end) end = reach[q];
    reach[q] = -1;
    if (end >= q && up[row + q] !== 0) {
      if (start < 0) start = q;
    } else if (start >= 0) {
      runs.push(x0 + start, y, q - start);
      start = -1;
    }
  }
  if (start >= 0) runs.push(x0 + start, y, RW - start);
}

// Distance up each column to the nearest drawn pixel, capped at far.
function ringUp(alpha, stride, w, h, e, RW, RH, far) {
  const up = new Uint16Array(RW * RH);
  for (let X = 0; X < RW; X++) up[X] = far;
  for (let Y = 0; Y < RH; Y++) {
    const row = Y * RW, y = Y - e;
    if (y < 0 || y >= h) { ringFollow(up, row, row + RW, RW, far); continue; }
    ringFollow(up, row, row + e, RW, far);
    const src = y * w * stride + stride - 1;
    for (let x = 0; x < w; x++) {
      const i = row + e + x, d = Y > 0 ? up[i - RW] + 1 : far;
      up[i] = alpha[src + x * stride] > FILL_OPAQUE ? 0 : d < far ? d : far;
    }
    ringFollow(up, row + e + w, row + RW, RW, far);
  }
  return up;
}

// Undrawn pixels i0 to i1 of a row: one more than the pixel above (the first row
// was set beforehand).
function ringFollow(up, i0, i1, RW, far) {
  if (i0 < RW) return;
  for (let i = i0; i < i1; i++) {
    const d = up[i - RW] + 1;
    up[i] = d < far ? d : far;
  }
}

// Green key of one returned pixel: the model paints the background flat green.
// Returns [r, g, b, a] with a the alpha it keeps (of 255).
function fillKey(R, G, B, A) {
  const top = Math.max(R, B);
  const g = G - top;
  if (g > 90) return [R, G, B, 0];
  if (g > 30) return [R, top, B, Math.round(255 * (90 - g) / 60)];
  return [R, G, B, A];
}

// out (the returned picture, W × H RGBA) becomes the completed picture: the piece
// where the mask was not painted, the keyed answer where it was, unless the
// piece's own pixel is more opaque there (painting never erodes what was drawn).
function fillMerge(src, out, mask) {
  for (let i = 0; i < out.length; i += 4) {
    if (mask[i] <= 127) {
      out[i] = src[i]; out[i + 1] = src[i + 1]; out[i + 2] = src[i + 2]; out[i + 3] = src[i + 3];
      continue;
    }
    const k = fillKey(out[i], out[i + 1], out[i + 2], out[i + 3]);
    if (src[i + 3] > 0 && src[i + 3] > k[3]) {
      out[i] = src[i]; out[i + 1] = src[i + 1]; out[i + 2] = src[i + 2]; out[i + 3] = src[i + 3];
      continue;
    }
    out[i] = k[0]; out[i + 1] = k[1]; out[i + 2] = k[2]; out[i + 3] = k[3];
  }
  return out;
}

function fillMaskPainted(mask) {
  for (let i = 0; i < mask.length; i += 4) if (mask[i] > 127) return true;
  return false;
}

function fillPrompt(text) {
  return String(text == null ? '' : text).trim() + FILL_TAIL;
}

// "<image>_ia", then "_2", "_3"… while `taken(name)`.
function fillImageName(imageName, taken) {
  const base = cleanName(imageName) + '_ia';
  if (!taken(base)) return base;
  for (let i = 2; ; i++) if (!taken(base + '_' + i)) return base + '_' + i;
}
