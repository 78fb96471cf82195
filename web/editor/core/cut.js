// Cutting one picture into one piece per bone: the pixel layout (labels,
// islands, overlap masks) on flat typed arrays, and the swap of the source
// piece for the new ones in the model. No DOM: the pixels come from the caller.
'use strict';

var CUT_ALPHA = 8;        // alpha above this counts as drawn
var CUT_MIN_PIXELS = 30;  // smaller parts make no piece
var CUT_DIAG = 1.414;
var CUT_FAR = 1e9;

// Each pixel drawn gets the index of the nearest segment (+1; 0 = not drawn),
// measured from its centre taken into the world by Wm (image centred frame).
function cutLabels(alpha, w, h, Wm, segs) {
  const labels = new Uint16Array(w * h);
  const n = segs.length;
  const ax = new Float64Array(n), ay = new Float64Array(n), dx = new Float64Array(n), dy = new Float64Array(n), il = new Float64Array(n);
  segs.forEach((g, k) => {
    ax[k] = g[0]; ay[k] = g[1]; dx[k] = g[2] - g[0]; dy[k] = g[3] - g[1];
    const l2 = dx[k] * dx[k] + dy[k] * dy[k];
    il[k] = l2 > 0 ? 1 / l2 : 0;
  });
  const drawn = CUT_ALPHA;
  for (let v = 0; v < h; v++) {
    const Y = h / 2 - v - 0.5;
    for (let u = 0; u < w; u++) {
      const p = v * w + u;
      if (alpha[p] <= drawn) continue;
      const X = u + 0.5 - w / 2;
      const x = Wm[0] * X + Wm[2] * Y + Wm[4], y = Wm[1] * X + Wm[3] * Y + Wm[5];
      let best = 0, bestD = Infinity;
      for (let k = 0; k < n; k++) {
        const px = x - ax[k], py = y - ay[k];
        let t = (px * dx[k] + py * dy[k]) * il[k];
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const ex = px - t * dx[k], ey = py - t * dy[k];
        const d = ex * ex + ey * ey;
        if (d < bestD) { bestD = d; best = k; }
      }
      labels[p] = best + 1;
    }
  }
  return labels;
}

// The 4-neighbours of pixel p inside the picture.
function eachNeighbour(p, w, h, fn) {
  const u = p % w;
  if (u > 0) fn(p - 1);
  if (u < w - 1) fn(p + 1);
  if (p >= w) fn(p - w);
  if (p < w * (h - 1)) fn(p + w);
}

// 4-connected components of equal label, in row-major order of their first
// pixel; each component's pixels lie together in `pix` from start[c] to start[c + 1].
function cutComponents(labels, w, h) {
  const comp = new Int32Array(w * h).fill(-1);
  const pix = new Int32Array(w * h);
  const start = [0], label = [];
  const stack = new Int32Array(w * h);
  const last = w * (h - 1);
  let filled = 0;
  for (let p0 = 0; p0 < labels.length; p0++) {
    if (!labels[p0] || comp[p0] >= 0) continue;
    const c = label.length, L = labels[p0];
    label.push(L);
    let top = 0;
    stack[top++] = p0;
    comp[p0] = c;
    while (top) {
      const p = stack[--top];
      pix[filled++] = p;
      const u = p % w;
      if (u > 0 && comp[p - 1] < 0 && labels[p - 1] === L) { comp[p - 1] = c; stack[top++] = p - 1; }
      if (u < w - 1 && comp[p + 1] < 0 && labels[p + 1] === L) { comp[p + 1] = c; stack[top++] = p + 1; }
      if (p >= w && comp[p - w] < 0 && labels[p - w] === L) { comp[p - w] = c; stack[top++] = p - w; }
      if (p < last && comp[p + w] < 0 && labels[p + w] === L) { comp[p + w] = c; stack[top++] = p + w; }
    }
    start.push(filled);
  }
  return { comp, pix, start, label };
}

// Every component but the largest of its label takes the label bordering it most.
function mergeIslands(labels, w, h) {
  const { pix, start, label } = cutComponents(labels, w, h);
  const size = (c) => start[c + 1] - start[c];
  const keep = new Map();
  label.forEach((L, c) => { if (!keep.has(L) || size(c) > size(keep.get(L))) keep.set(L, c); });
  for (let c = 0; c < label.length; c++) {
    if (keep.get(label[c]) === c) continue;
    const own = labels[pix[start[c]]];
    const count = new Map();
    const see = (q) => {
      const L = labels[q];
      if (L && L !== own) count.set(L, (count.get(L) || 0) + 1);
    };
    for (let k = start[c]; k < start[c + 1]; k++) eachNeighbour(pix[k], w, h, see);
    let best = own, bestN = 0;
    for (const [L, n] of count) if (n > bestN || (n === bestN && L < best)) { best = L; bestN = n; }
    if (best === own) continue;
    for (let k = start[c]; k < start[c + 1]; k++) labels[pix[k]] = best;
  }
}

// The bounding box of each label's pixels (index = label), null for none.
function labelBoxes(labels, w, h, n) {
  const box = Array.from({ length: n + 1 }, () => null);
  for (let v = 0; v < h; v++) {
    for (let u = 0; u < w; u++) {
      const L = labels[v * w + u];
      if (!L) continue;
      const b = box[L] || (box[L] = { x0: u, y0: v, x1: u, y1: v });
      if (u < b.x0) b.x0 = u;
      if (u > b.x1) b.x1 = u;
      b.y1 = v;
    }
  }
  return box;
}

// Chamfer distance to label L's pixels inside the box (bw × bh at bx, by), in
// a buffer with a one-pixel border that stays far, so the passes need no bounds tests.
function chamfer(labels, w, L, bx, by, bw, bh) {
  const pw = bw + 2, far = CUT_FAR, diag = CUT_DIAG;
  const d = new Float32Array(pw * (bh + 2)).fill(far);
  for (let v = 0; v < bh; v++) {
    const src = (by + v) * w + bx, dst = (v + 1) * pw + 1;
    for (let u = 0; u < bw; u++) if (labels[src + u] === L) d[dst + u] = 0;
  }
  for (let v = 1; v <= bh; v++) {
    for (let i = v * pw + 1, e = i + bw; i < e; i++) {
      let c = d[i];
      const up = i - pw;
      if (d[i - 1] + 1 < c) c = d[i - 1] + 1;
      if (d[up] + 1 < c) c = d[up] + 1;
      if (d[up - 1] + diag < c) c = d[up - 1] + diag;
      if (d[up + 1] + diag < c) c = d[up + 1] + diag;
      d[i] = c;
    }
  }
  for (let v = bh; v >= 1; v--) {
    for (let i = v * pw + bw, e = v * pw; i > e; i--) {
      let c = d[i];
      const dn = i + pw;
      if (d[i + 1] + 1 < c) c = d[i + 1] + 1;
      if (d[dn] + 1 < c) c = d[dn] + 1;
      if (d[dn + 1] + diag < c) c = d[dn + 1] + diag;
      if (d[dn - 1] + diag < c) c = d[dn - 1] + diag;
      d[i] = c;
    }
  }
  return d;
}

// One bone's piece: every drawn pixel within m of its own pixels, cropped to
// the mask's own box; null when it has no pixels.
function cutPiece(labels, w, h, L, box, m) {
  if (!box) return null;
  const bx = Math.max(0, box.x0 - m), by = Math.max(0, box.y0 - m);
  const bw = Math.min(w - 1, box.x1 + m) - bx + 1, bh = Math.min(h - 1, box.y1 + m) - by + 1;
  const d = chamfer(labels, w, L, bx, by, bw, bh);
  const full = new Uint8Array(bw * bh);
  let x0 = bw, y0 = bh, x1 = -1, y1 = -1, count = 0;
  for (let v = 0; v < bh; v++) {
    const src = (by + v) * w + bx, dist = (v + 1) * (bw + 2) + 1;
    for (let u = 0; u < bw; u++) {
      if (!labels[src + u] || d[dist + u] > m) continue;
      full[v * bw + u] = 1;
      count++;
      if (u < x0) x0 = u;
      if (u > x1) x1 = u;
      if (v < y0) y0 = v;
      y1 = v;
    }
  }
  if (!count) return null;
  const pw = x1 - x0 + 1, ph = y1 - y0 + 1;
  const mask = new Uint8Array(pw * ph);
  for (let v = 0; v < ph; v++) mask.set(full.subarray((y0 + v) * bw + x0, (y0 + v) * bw + x0 + pw), v * pw);
  return { x0: bx + x0, y0: by + y0, w: pw, h: ph, mask, count };
}

// The pieces of a picture, in segment order: {seg: index, x0, y0, w, h, mask, count}.
// Parts under CUT_MIN_PIXELS are left out.
function cutLayout(alpha, w, h, Wm, segs, margin) {
  const labels = cutLabels(alpha, w, h, Wm, segs);
  mergeIslands(labels, w, h);
  const m = Math.max(0, Math.round(Number(margin) || 0));
  const boxes = labelBoxes(labels, w, h, segs.length);
  const out = [];
  for (let k = 0; k < segs.length; k++) {
    const p = cutPiece(labels, w, h, k + 1, boxes[k + 1], m);
    if (p && p.count >= CUT_MIN_PIXELS) out.push(Object.assign({ seg: k }, p));
  }
  return out;
}

// The RGBA pixels of a piece, (w + 2) × (h + 2): the masked source pixels in a
// clear border, so the piece's outer edge is filtered as it was inside the
// whole picture; the centre stays where it was.
function cutPixels(rgba, w, piece) {
  const { mask, x0, y0 } = piece, pw = piece.w, ow = pw + 2;
  const out = new Uint8ClampedArray(ow * (piece.h + 2) * 4);
  const src = new Uint32Array(rgba.buffer, rgba.byteOffset, rgba.length >> 2), dst = new Uint32Array(out.buffer);
  for (let v = 0; v < piece.h; v++) {
    const row = (y0 + v) * w + x0, at = v * pw, to = (v + 1) * ow + 1;
    for (let u = 0; u < pw; u++) if (mask[at + u]) dst[to + u] = src[row + u];
  }
  return out;
}

// The region that shows a piece where it lay in the source picture (W × H,
// placed in the world by Wm), in the frame of a bone whose world is BW.
function cutRegion(piece, W, H, Wm, BW, image) {
  const cx = piece.x0 + piece.w / 2 - W / 2, cy = H / 2 - (piece.y0 + piece.h / 2);
  const L = M.mul(M.inv(BW), M.mul(Wm, [1, 0, 0, 1, cx, cy]));
  return Object.assign({ type: 'region', image }, decTo3(L));
}

// The source piece gives way to the new ones at its place in the draw order;
// everything that named it goes with it or follows the new pieces.
function replaceSlot(src, made) {
  const i = S.slots.indexOf(src);
  if (i < 0) return;
  S.slots.splice(i, 1, ...made);
  const ids = made.map((s) => s.id);
  const last = ids[ids.length - 1];
  for (const a of S.anims) {
    delete a.slots[src.id];
    delete a.deform[src.id];
    delete a.color[src.id];
    for (const k of a.drawOrder || []) {
      const at = Array.isArray(k.order) ? k.order.indexOf(src.id) : -1;
      if (at >= 0) k.order.splice(at, 1, ...ids);
    }
  }
  for (const sk of S.skins) delete sk.atts[src.id];
  for (const s of S.slots) {
    for (const att of Object.values(s.atts || {})) if (att && att.type === 'clipping' && att.end === src.id) att.end = last;
  }
}
