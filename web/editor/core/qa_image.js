// Cut-out verdicts on RGBA arrays (4 bytes a pixel, rows from the top): solid
// background left in, light or green halo, stray islands. Flood fills and island
// labelling use typed arrays and explicit stacks, so large pictures never recurse.
'use strict';

function qaLum(d, i) {
  return (0.3 * d[i] + 0.59 * d[i + 1] + 0.11 * d[i + 2]) / 255;
}

// A light rim around a darker body: the solid pixels around are darker by more than 0.25.
function qaDarkInside(d, w, h, x, y, lum) {
  let n = 0, sum = 0;
  for (let yy = Math.max(0, y - 4); yy <= Math.min(h - 1, y + 4); yy++) {
    for (let xx = Math.max(0, x - 4); xx <= Math.min(w - 1, x + 4); xx++) {
      const i = 4 * (yy * w + xx);
      if (d[i + 3] >= ALPHA_OPAQUE) { n++; sum += qaLum(d, i); }
    }
  }
  return n > 4 && sum / n < lum - 0.25;
}

// Work arrays kept between pictures: judging many large pictures makes no garbage.
var qaScratch = { n: 0, label: null, stack: null, seen: null };

function qaBuffers(n) {
  if (qaScratch.n < n) qaScratch = { n, label: new Int32Array(n), stack: new Int32Array(n), seen: new Uint8Array(n) };
  return qaScratch;
}

// 4-connected components of pixels whose alpha (a: one byte a pixel) is above
// `above`. Returns the label of each pixel (0: none; valid until the next call)
// and the size of each label (index 1..).
function qaIslands(a, w, h, above) {
  const n = w * h;
  const { label, stack } = qaBuffers(n);
  label.fill(0, 0, n);
  const sizes = [0];
  for (let start = 0; start < n; start++) {
    if (label[start] !== 0 || a[start] <= above) continue;
    const id = sizes.length;
    let top = 0, size = 0;
    label[start] = id;
    stack[top++] = start;
    while (top > 0) {
      const p = stack[--top], x = p % w;
      size++;
      let q = p - 1;
      if (x > 0 && label[q] === 0 && a[q] > above) { label[q] = id; stack[top++] = q; }
      q = p + 1;
      if (x < w - 1 && label[q] === 0 && a[q] > above) { label[q] = id; stack[top++] = q; }
      q = p - w;
      if (q >= 0 && label[q] === 0 && a[q] > above) { label[q] = id; stack[top++] = q; }
      q = p + w;
      if (q < n && label[q] === 0 && a[q] > above) { label[q] = id; stack[top++] = q; }
    }
    sizes.push(size);
  }
  return { label, sizes };
}

// Islands smaller than lim = max(16, 0.4 % of the largest) are stray bits.
function qaIslandLimit(sizes) {
  let main = 0;
  for (let i = 1; i < sizes.length; i++) if (sizes[i] > main) main = sizes[i];
  return Math.max(16, 0.004 * main);
}

// The background colour: of the corners and edge middles sorted by r + g + b, the fifth.
function qaBgColor(d, w, h) {
  const hw = Math.floor(w / 2), hh = Math.floor(h / 2);
  const at = [[0, 0], [w - 1, 0], [0, h - 1], [w - 1, h - 1], [hw, 0], [hw, h - 1], [0, hh], [w - 1, hh]];
  const cols = at.map(([x, y]) => { const i = 4 * (y * w + x); return [d[i], d[i + 1], d[i + 2]]; });
  cols.sort((a, b) => (a[0] + a[1] + a[2]) - (b[0] + b[1] + b[2]));
  return cols[4];
}

function qaColorDiff(d, i, c) {
  return Math.max(Math.abs(d[i] - c[0]), Math.abs(d[i + 1] - c[1]), Math.abs(d[i + 2] - c[2]));
}

// Pixels reached from the border across colours within `tol` of c: 1 in the
// result (valid until the next call).
function qaFloodBg(d, w, h, c, tol) {
  const n = w * h;
  const { seen, stack } = qaBuffers(n);
  seen.fill(0, 0, n);
  let top = 0;
  const near = (p) => qaColorDiff(d, 4 * p, c) <= tol;
  const push = (p) => { if (seen[p] === 0 && near(p)) { seen[p] = 1; stack[top++] = p; } };
  for (let x = 0; x < w; x++) { push(x); push(n - w + x); }
  for (let y = 1; y < h - 1; y++) { push(y * w); push(y * w + w - 1); }
  while (top > 0) {
    const p = stack[--top], x = p % w;
    if (x > 0) push(p - 1);
    if (x < w - 1) push(p + 1);
    if (p >= w) push(p - w);
    if (p < n - w) push(p + w);
  }
  return seen;
}

function qaIsEdge(a, w, h, x, y) {
  const p = y * w + x;
  if (a[p] <= ALPHA_CLEAR) return false;
  if (x === 0 || y === 0 || x === w - 1 || y === h - 1) return true;
  return a[p - 1] <= ALPHA_CLEAR || a[p + 1] <= ALPHA_CLEAR || a[p - w] <= ALPHA_CLEAR || a[p + w] <= ALPHA_CLEAR;
}

function qaHaloShare(d, a, w, h) {
  let edges = 0, halo = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (!qaIsEdge(a, w, h, x, y)) continue;
      edges++;
      const i = 4 * (y * w + x);
      const lum = qaLum(d, i);
      const green = d[i + 1] > d[i] + 45 && d[i + 1] > d[i + 2] + 45 && d[i + 3] < ALPHA_OPAQUE;
      if ((lum > 0.8 && qaDarkInside(d, w, h, x, y, lum)) || green) halo++;
    }
  }
  return edges > 40 ? halo / edges : 0;
}

function qaBgShare(d, a, w, h) {
  const n = w * h;
  let trans = 0;
  for (let p = 0; p < n; p++) if (a[p] <= ALPHA_CLEAR) trans++;
  if (!(trans / n < 0.01 && n > 2500)) return 0;
  const seen = qaFloodBg(d, w, h, qaBgColor(d, w, h), 48);
  let flooded = 0;
  for (let p = 0; p < n; p++) flooded += seen[p];
  return flooded / n;
}

// The box of the pixels that are not fully transparent, from the alpha map.
function qaInkBox(a, w, h) {
  if (!a) return [0, 0, w, h];
  let x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (let y = 0; y < h; y++) {
    const row = y * w;
    let l = 0, r = w - 1;
    while (l < w && a[row + l] === 0) l++;
    if (l === w) continue;
    while (a[row + r] === 0) r--;
    if (l < x0) x0 = l;
    if (r > x1) x1 = r;
    if (y0 > y) y0 = y;
    y1 = y;
  }
  return x1 < 0 ? [0, 0, 0, 0] : [x0, y0, x1 + 1, y1 + 1];
}

// The RGBA pixels of a w × h picture whose alpha map is a (or null), of which only
// the inked box is read, by read(x, y, bw, bh): fully transparent pixels read as four
// zeros anyway.
function qaInkPixels(a, w, h, read) {
  const [x0, y0, x1, y1] = qaInkBox(a, w, h);
  const d = new Uint8ClampedArray(4 * w * h);
  if (x1 <= x0 || y1 <= y0) return d;
  const part = read(x0, y0, x1 - x0, y1 - y0);
  if (x0 === 0 && y0 === 0 && x1 === w && y1 === h) return part;
  const bw = 4 * (x1 - x0);
  for (let y = y0; y < y1; y++) d.set(part.subarray((y - y0) * bw, (y - y0 + 1) * bw), 4 * (y * w + x0));
  return d;
}

// `a`, the alpha bytes of d, when the caller has them already.
function qaVerdict(d, w, h, a) {
  a = a || alphaOfRGBA(d);
  const { sizes } = qaIslands(a, w, h, ALPHA_HAZE);
  const lim = qaIslandLimit(sizes);
  let debris = 0, parts = 0;
  for (let i = 1; i < sizes.length; i++) { if (sizes[i] < lim) debris++; else parts++; }
  return { w, h, notCut: qaBgShare(d, a, w, h) > 0.3, haloFrac: qaHaloShare(d, a, w, h), debris, parts };
}
