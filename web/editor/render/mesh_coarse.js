// The stage without WebGL draws textured triangles one at a time, microseconds
// each: a frame draws at most MESH_2D_TRIS of a mesh's own. A mesh past what is
// left of that is drawn through a coarse grid laid over its picture, each grid
// point carried by the mesh triangle under it (or, just off the mesh, by the
// nearest one), so the piece still bends with its mesh.
'use strict';

var MESH_2D_TRIS = 8000;
var MESH_COARSE = 40;            // grid cells a side: 3200 triangles at most
var coarseGrids = new WeakMap(); // triangle list -> its grid, while the uvs are the same

// Barycentric weights of (u, v) in triangle t, or null when it has no area.
function uvWeights(uv, tris, t, u, v) {
  const a = 2 * tris[t], b = 2 * tris[t + 1], c = 2 * tris[t + 2];
  const x1 = uv[b] - uv[a], y1 = uv[b + 1] - uv[a + 1], x2 = uv[c] - uv[a], y2 = uv[c + 1] - uv[a + 1];
  const d = x1 * y2 - x2 * y1;
  if (Math.abs(d) < 1e-12) return null;
  const px = u - uv[a], py = v - uv[a + 1];
  const wb = (px * y2 - x2 * py) / d, wc = (x1 * py - px * y1) / d;
  return [1 - wb - wc, wb, wc];
}

// Triangles listed under every cell of an n × n grid over the uv box they touch.
function uvBuckets(uv, tris, box, n) {
  const cells = Array.from({ length: n * n }, () => []);
  const at = (x, x0, x1) => Math.max(0, Math.min(n - 1, Math.floor((x - x0) / (x1 - x0 || 1) * n)));
  for (let t = 0; t + 2 < tris.length; t += 3) {
    const us = [0, 1, 2].map((k) => uv[2 * tris[t + k]]), vs = [0, 1, 2].map((k) => uv[2 * tris[t + k] + 1]);
    const i0 = at(Math.min(...us), box.u0, box.u1), i1 = at(Math.max(...us), box.u0, box.u1);
    const j0 = at(Math.min(...vs), box.v0, box.v1), j1 = at(Math.max(...vs), box.v0, box.v1);
    for (let j = j0; j <= j1; j++) for (let i = i0; i <= i1; i++) cells[j * n + i].push(t);
  }
  return { cells, at };
}

// Each grid point: the three vertices and weights that carry it (NaN when no
// triangle is near), and whether it lies on the mesh.
function coarseGrid(uv, tris) {
  const kept = coarseGrids.get(tris);
  if (kept && kept.uv === uv) return kept;
  const n = MESH_COARSE, box = { u0: Infinity, v0: Infinity, u1: -Infinity, v1: -Infinity };
  for (let i = 0; i + 1 < uv.length; i += 2) {
    box.u0 = Math.min(box.u0, uv[i]); box.u1 = Math.max(box.u1, uv[i]);
    box.v0 = Math.min(box.v0, uv[i + 1]); box.v1 = Math.max(box.v1, uv[i + 1]);
  }
  const { cells, at } = uvBuckets(uv, tris, box, n);
  const m = n + 1, idx = new Int32Array(3 * m * m), wt = new Float64Array(3 * m * m).fill(NaN), on = new Uint8Array(m * m);
  const pts = new Float64Array(2 * m * m);
  for (let j = 0; j < m; j++) {
    for (let i = 0; i < m; i++) {
      const p = j * m + i, u = box.u0 + (box.u1 - box.u0) * i / n, v = box.v0 + (box.v1 - box.v0) * j / n;
      pts[2 * p] = u; pts[2 * p + 1] = v;
      let best = -Infinity;
      for (const t of cells[at(v, box.v0, box.v1) * n + at(u, box.u0, box.u1)]) {
        const w = uvWeights(uv, tris, t, u, v);
        const worst = w ? Math.min(...w) : -Infinity;
        if (worst <= best) continue;
        best = worst;
        for (let k = 0; k < 3; k++) { idx[3 * p + k] = tris[t + k]; wt[3 * p + k] = w[k]; }
      }
      on[p] = best >= -1e-9 ? 1 : 0;
    }
  }
  const grid = { uv, n, idx, wt, on, pts, xy: new Float64Array(2 * m * m) };
  coarseGrids.set(tris, grid);
  return grid;
}

// The grid's two triangles a cell, for the cells that touch the mesh.
function drawMeshCoarse(ctx, pic, cv, uv, tris, im) {
  const g = coarseGrid(uv, tris), m = g.n + 1, { idx, wt, xy, pts, on } = g;
  for (let p = 0; p < m * m; p++) {
    let x = 0, y = 0;
    for (let k = 0; k < 3; k++) { const v = 2 * idx[3 * p + k]; x += wt[3 * p + k] * cv[v]; y += wt[3 * p + k] * cv[v + 1]; }
    xy[2 * p] = x; xy[2 * p + 1] = y;
  }
  const tri = (a, b, c) => {
    if (!(Number.isFinite(xy[2 * a]) && Number.isFinite(xy[2 * b]) && Number.isFinite(xy[2 * c]))) return;
    drawTri(ctx, pic, xy[2 * a], xy[2 * a + 1], xy[2 * b], xy[2 * b + 1], xy[2 * c], xy[2 * c + 1],
      pts[2 * a] * im.w, pts[2 * a + 1] * im.h, pts[2 * b] * im.w, pts[2 * b + 1] * im.h, pts[2 * c] * im.w, pts[2 * c + 1] * im.h);
  };
  for (let j = 0; j < g.n; j++) {
    for (let i = 0; i < g.n; i++) {
      const a = j * m + i, b = a + 1, c = a + m, d = c + 1;
      if (!(on[a] || on[b] || on[c] || on[d])) continue;
      tri(a, b, c);
      tri(b, d, c);
    }
  }
}

// A selected mesh past the frame's triangles shows its outline alone: its edges
// that only one triangle has, as vertex pairs.
var meshOutlines = new WeakMap();
function meshOutline(tris) {
  let out = meshOutlines.get(tris);
  if (out) return out;
  const count = new Map();
  const key = (a, b) => (a < b ? a * 1048576 + b : b * 1048576 + a);
  for (let t = 0; t + 2 < tris.length; t += 3) {
    for (let k = 0; k < 3; k++) {
      const e = key(tris[t + k], tris[t + (k + 1) % 3]);
      count.set(e, (count.get(e) || 0) + 1);
    }
  }
  const pairs = [];
  for (const [e, n] of count) if (n === 1) pairs.push(Math.floor(e / 1048576), e % 1048576);
  out = Int32Array.from(pairs);
  meshOutlines.set(tris, out);
  return out;
}
