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

function regionPlacement(att) {
  return { x: att.x ?? 0, y: att.y ?? 0, rotation: att.rotation ?? 0, scaleX: att.scaleX ?? 1, scaleY: att.scaleY ?? 1 };
}

function makeMesh(slot, attName, cols, rows) {
  const att = own(slot && slot.atts, attName);
  if (!att || (att.type !== 'region' && att.type !== 'mesh')) return;
  const im = imageOf(att.image);
  if (!im) return;
  cols = gridSide(cols);
  rows = gridSide(rows);
  const region = att.type === 'region' ? regionPlacement(att) : att.region || null;
  const T = att.type === 'region' ? M.trs(region.x, region.y, region.rotation, region.scaleX, region.scaleY) : M.I;
  const pts = gridOrder(cols, rows);
  const index = new Map(pts.map(([i, j], k) => [i + ',' + j, k]));
  const uvs = [], verts = [];
  for (const [i, j] of pts) {
    const u = i / cols, v = j / rows;
    const p = M.ap(T, (u - 0.5) * im.w, (0.5 - v) * im.h);
    uvs.push(r3(u), r3(v));
    verts.push(r3(p.x), r3(p.y));
  }
  const at = (i, j) => index.get(i + ',' + j);
  const tris = [];
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) {
      const a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      tris.push(a, b, c, a, c, d);
    }
  }
  slot.atts[attName] = {
    type: 'mesh', image: att.image, cols, rows, uvs, tris, hull: 2 * (cols + rows), verts, weights: null,
    region: region ? Object.assign({}, region) : null,
  };
}

// Vertex edits and weights are dropped; the picture goes back where the mesh was made from.
function meshToRegion(slot, attName) {
  const att = own(slot && slot.atts, attName);
  if (!att || att.type !== 'mesh') return;
  slot.atts[attName] = Object.assign({ type: 'region', image: att.image }, regionPlacement(att.region || {}));
}

PIECE_OPS.makeMesh = makeMesh;
PIECE_OPS.meshToRegion = meshToRegion;
