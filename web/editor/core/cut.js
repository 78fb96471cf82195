// Cutting one picture into one piece per bone: the pixel layout (labels,
// islands, overlap masks) on flat typed arrays, and the swap of the source
// piece for the new ones in the model. No DOM: the pixels come from the caller.
'use strict';

var CUT_ALPHA = 8;        // alpha above this counts as drawn
var CUT_MIN_PIXELS = 30;  // smaller parts make no piece
var CUT_DIAG = 1.414;
var CUT_FAR = 1e9;
var CUT_BLOCKS = [32, 8];  // block sides: a block near one segment only is labelled whole

// The segments as flat arrays: start, direction and 1 / squared length.
function cutSegArrays(segs) {
  const n = segs.length;
  const S = { n, ax: new Float64Array(n), ay: new Float64Array(n), dx: new Float64Array(n), dy: new Float64Array(n), il: new Float64Array(n) };
  segs.forEach((g, k) => {
    S.ax[k] = g[0]; S.ay[k] = g[1]; S.dx[k] = g[2] - g[0]; S.dy[k] = g[3] - g[1];
    const l2 = S.dx[k] * S.dx[k] + S.dy[k] * S.dy[k];
    S.il[k] = l2 > 0 ? 1 / l2 : 0;
  });
  return S;
}

// Each pixel drawn gets the index of the nearest segment (+1; 0 = not drawn),
// measured from its centre taken into the world by Wm (image centred frame). Each
// block's pixels only weigh the segments that can be nearest to one of them.
function cutLabels(alpha, w, h, Wm, segs) {
  const S = cutSegArrays(segs);
  const A = { alpha, labels: new Uint16Array(w * h), w, h, Wm, S, scale: Math.hypot(Wm[0], Wm[1], Wm[2], Wm[3]), near: new Int32Array(S.n), dist: new Float64Array(S.n) };
  const B = CUT_BLOCKS[0];
  for (let v0 = 0; v0 < h; v0 += B) {
    for (let u0 = 0; u0 < w; u0 += B) labelArea(A, u0, v0, Math.min(w, u0 + B), Math.min(h, v0 + B), 0);
  }
  return A.labels;
}

function labelArea(A, u0, v0, u1, v1, level) {
  const count = blockCandidates(A, u0, v0, u1, v1);
  if (count === 1) {
    const { alpha, labels, w } = A, drawn = CUT_ALPHA, L = A.near[0] + 1;
    for (let v = v0; v < v1; v++) for (let p = v * w + u0, e = v * w + u1; p < e; p++) if (alpha[p] > drawn) labels[p] = L;
    return;
  }
  const B = CUT_BLOCKS[level + 1];
  if (!B) { labelPixels(A, u0, v0, u1, v1, count); return; }
  for (let v = v0; v < v1; v += B) {
    for (let u = u0; u < u1; u += B) labelArea(A, u, v, Math.min(u1, u + B), Math.min(v1, v + B), level + 1);
  }
}

// The segments that can be nearest to a pixel of the block, in order, into A.near:
// a distance moves no more than the point, so one farther from the block's centre
// than the nearest by more than the block's size in the world never is. Their count.
function blockCandidates(A, u0, v0, u1, v1) {
  const { S, Wm, w, h, near, dist } = A;
  const X = (u0 + u1) / 2 - w / 2, Y = h / 2 - (v0 + v1) / 2;
  const x = Wm[0] * X + Wm[2] * Y + Wm[4], y = Wm[1] * X + Wm[3] * Y + Wm[5];
  let d1 = Infinity;
  for (let k = 0; k < S.n; k++) {
    const px = x - S.ax[k], py = y - S.ay[k];
    let t = (px * S.dx[k] + py * S.dy[k]) * S.il[k];
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const ex = px - t * S.dx[k], ey = py - t * S.dy[k];
    dist[k] = Math.sqrt(ex * ex + ey * ey);
    if (dist[k] < d1) d1 = dist[k];
  }
  const far = d1 + Math.hypot(u1 - u0 - 1, v1 - v0 - 1) * A.scale + 1e-6 * (1 + d1);
  let n = 0;
  for (let k = 0; k < S.n; k++) if (dist[k] <= far) near[n++] = k;
  return n;
}

// Pixel by pixel among the block's first `count` candidates; the first wins a tie.
function labelPixels(A, u0, v0, u1, v1, count) {
  const { alpha, labels, w, h, Wm, near } = A, { ax, ay, dx, dy, il } = A.S, drawn = CUT_ALPHA;
  for (let v = v0; v < v1; v++) {
    const Y = h / 2 - v - 0.5;
    for (let u = u0; u < u1; u++) {
      const p = v * w + u;
      if (alpha[p] <= drawn) continue;
      const X = u + 0.5 - w / 2;
      const x = Wm[0] * X + Wm[2] * Y + Wm[4], y = Wm[1] * X + Wm[3] * Y + Wm[5];
      let best = 0, bestD = Infinity;
      for (let i = 0; i < count; i++) {
        const k = near[i], px = x - ax[k], py = y - ay[k];
        let t = (px * dx[k] + py * dy[k]) * il[k];
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const ex = px - t * dx[k], ey = py - t * dy[k];
        const d = ex * ex + ey * ey;
        if (d < bestD) { bestD = d; best = k; }
      }
      labels[p] = best + 1;
    }
  }
}

// Row runs of one non-zero label, in row-major order: run r is row y[r] from x0[r]
// to x1[r] (excluded), label lab[r]; the runs of row v are first[v] to first[v + 1].
function labelRuns(labels, w, h) {
  let n = 0;
  for (let v = 0; v < h; v++) {
    for (let p = v * w, e = p + w, prev = 0; p < e; p++) {
      const L = labels[p];
      if (L && L !== prev) n++;
      prev = L;
    }
  }
  const R = { n, y: new Int32Array(n), x0: new Int32Array(n), x1: new Int32Array(n), lab: new Uint16Array(n), first: new Int32Array(h + 1) };
  let r = 0;
  for (let v = 0; v < h; v++) {
    R.first[v] = r;
    const row = v * w;
    for (let u = 0; u < w;) {
      const L = labels[row + u];
      let e = u + 1;
      while (e < w && labels[row + e] === L) e++;
      if (L) { R.y[r] = v; R.x0[r] = u; R.x1[r] = e; R.lab[r] = L; r++; }
      u = e;
    }
  }
  R.first[h] = r;
  return R;
}

// 4-connected components of equal label: each run's component is named by its
// first run, so components come in row-major order of their first pixel.
function runRoots(R, h) {
  const parent = new Int32Array(R.n);
  for (let r = 0; r < R.n; r++) parent[r] = r;
  const find = (r) => {
    while (parent[r] !== r) r = parent[r] = parent[parent[r]];
    return r;
  };
  for (let v = 1; v < h; v++) {
    let i = R.first[v - 1], j = R.first[v];
    const ie = R.first[v], je = R.first[v + 1];
    while (i < ie && j < je) {
      if (R.x0[i] < R.x1[j] && R.x0[j] < R.x1[i] && R.lab[i] === R.lab[j]) {
        const a = find(i), b = find(j);
        if (a < b) parent[b] = a; else parent[a] = b;
      }
      if (R.x1[i] < R.x1[j]) i++; else j++;
    }
  }
  for (let r = 0; r < R.n; r++) parent[r] = find(r);
  return parent;
}

// How many 4-neighbours of run r's pixels bear each label other than 0 and `own`.
function countAround(labels, w, h, R, r, own, count) {
  const row = R.y[r] * w, x0 = R.x0[r], x1 = R.x1[r];
  const see = (p) => { const L = labels[p]; if (L && L !== own) count[L]++; };
  if (x0 > 0) see(row + x0 - 1);
  if (x1 < w) see(row + x1);
  if (R.y[r] > 0) for (let p = row - w + x0, e = row - w + x1; p < e; p++) see(p);
  if (R.y[r] < h - 1) for (let p = row + w + x0, e = row + w + x1; p < e; p++) see(p);
}

// Every component but the largest of its label (the first of equals) takes the label
// bordering it most (the lowest of equals), in order, each seeing the ones before.
function mergeIslands(labels, w, h) {
  const R = labelRuns(labels, w, h);
  const root = runRoots(R, h);
  const size = new Float64Array(R.n);
  let top = 0;
  for (let r = 0; r < R.n; r++) { size[root[r]] += R.x1[r] - R.x0[r]; if (R.lab[r] > top) top = R.lab[r]; }
  const keep = new Int32Array(top + 1).fill(-1);
  for (let c = 0; c < R.n; c++) if (root[c] === c && (keep[R.lab[c]] < 0 || size[c] > size[keep[R.lab[c]]])) keep[R.lab[c]] = c;
  const next = new Int32Array(R.n).fill(-1), head = new Int32Array(R.n).fill(-1);
  for (let r = R.n - 1; r >= 0; r--) { next[r] = head[root[r]]; head[root[r]] = r; }
  const count = new Int32Array(top + 1);
  for (let c = 0; c < R.n; c++) {
    if (root[c] !== c || keep[R.lab[c]] === c) continue;
    const own = R.lab[c];
    count.fill(0);
    for (let r = head[c]; r >= 0; r = next[r]) countAround(labels, w, h, R, r, own, count);
    let best = own, most = 0;
    for (let L = 1; L <= top; L++) if (count[L] > most) { best = L; most = count[L]; }
    if (best === own) continue;
    for (let r = head[c]; r >= 0; r = next[r]) labels.fill(best, R.y[r] * w + R.x0[r], R.y[r] * w + R.x1[r]);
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
  const inked = { x0: bw, y0: bh, x1: -1, y1: -1 };
  let count = 0;
  for (let v = 0; v < bh; v++) {
    const src = (by + v) * w + bx, dist = (v + 1) * (bw + 2) + 1;
    for (let u = 0; u < bw; u++) {
      if (!labels[src + u] || d[dist + u] > m) continue;
      full[v * bw + u] = 1;
      count++;
      growBox(inked, u, v);
    }
  }
  if (!count) return null;
  const { x0, y0, x1, y1 } = inked;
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
  return ATT_KINDS.region.make(image, decTo3(L));
}

// The source piece gives way to the new ones at its place in the draw order;
// everything that named it goes with it or follows the new pieces.
function replaceSlot(src, made) {
  const i = S.slots.indexOf(src);
  if (i < 0) return;
  S.slots.splice(i, 1, ...made);
  const ids = made.map((s) => s.id);
  const last = ids[ids.length - 1];
  dropItemTracks('slot', src.id);
  for (const a of S.anims) {
    for (const k of a.drawOrder || []) {
      const at = Array.isArray(k.order) ? k.order.indexOf(src.id) : -1;
      if (at >= 0) k.order.splice(at, 1, ...ids);
    }
  }
  for (const sk of S.skins) delete sk.atts[src.id];
  for (const s of S.slots) {
    for (const att of Object.values(s.atts || {})) if (attIs(att, 'clips') && att.end === src.id) att.end = last;
  }
}
