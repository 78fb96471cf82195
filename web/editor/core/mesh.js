// Grid meshes made from a piece's picture, and back to a plain picture. No DOM;
// callers take the undo snapshot and refresh.
'use strict';

var MESH_GRID_MAX = 16;

function gridSide(n) {
  const v = Math.trunc(Number(n));
  return Number.isFinite(v) ? Math.min(MESH_GRID_MAX, Math.max(1, v)) : 1;
}

// Grid points (i, j) in mesh order: the outline clockwise from the top-left
// corner, then the inner points row by row.
function gridOrder(cols, rows) {
  const pts = [];
  for (let i = 0; i <= cols; i++) pts.push([i, 0]);
  for (let j = 1; j <= rows; j++) pts.push([cols, j]);
  for (let i = cols - 1; i >= 0; i--) pts.push([i, rows]);
  for (let j = rows - 1; j >= 1; j--) pts.push([0, j]);
  for (let j = 1; j < rows; j++) for (let i = 1; i < cols; i++) pts.push([i, j]);
  return pts;
}

// The grid points in mesh order and idx[j][i], the vertex index of point (i, j).
function gridIndex(cols, rows) {
  const order = gridOrder(cols, rows);
  const idx = [];
  for (let j = 0; j <= rows; j++) idx.push(new Array(cols + 1));
  order.forEach(([i, j], k) => { idx[j][i] = k; });
  return { order, idx, hull: 2 * (cols + rows) };
}

function makeMesh(slot, attName, cols, rows) {
  const att = own(slot && slot.atts, attName);
  if (!attIs(att, 'picture')) return;
  const im = imageOf(att.image);
  if (!im) return;
  cols = gridSide(cols);
  rows = gridSide(rows);
  // A mesh made again keeps its vertices' frame and the region it came from.
  const again = attIs(att, 'deformable');
  const region = again ? att.region || null : regionPlacement(att);
  const T = again ? M.I : M.trs(region.x, region.y, region.rotation, region.scaleX, region.scaleY);
  const { order, idx, hull } = gridIndex(cols, rows);
  const uvs = [], verts = [];
  for (const [i, j] of order) {
    const u = i / cols, v = j / rows;
    const p = M.ap(T, (u - 0.5) * im.w, (0.5 - v) * im.h);
    uvs.push(r3(u), r3(v));
    verts.push(r3(p.x), r3(p.y));
  }
  const tris = [];
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) {
      const a = idx[j][i], b = idx[j][i + 1], c = idx[j + 1][i + 1], d = idx[j + 1][i];
      tris.push(a, b, c, a, c, d);
    }
  }
  slot.atts[attName] = ATT_KINDS.mesh.make(att.image, { cols, rows, uvs, tris, hull }, verts, null, region ? Object.assign({}, region) : null);
}

// Vertex edits and weights are dropped; the picture goes back where the mesh was made from.
function meshToRegion(slot, attName) {
  const att = own(slot && slot.atts, attName);
  if (!attIs(att, 'deformable')) return;
  slot.atts[attName] = ATT_KINDS.region.make(att.image, att.region);
}

PIECE_OPS.makeMesh = makeMesh;
PIECE_OPS.meshToRegion = meshToRegion;
