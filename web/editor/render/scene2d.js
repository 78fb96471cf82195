// Drawing one pose: pieces in draw order with masks, through WebGL (o.gl) or the
// 2D context, textured triangles and tinted copies.
'use strict';

var BLENDOP = { normal: 'source-over', additive: 'lighter', multiply: 'multiply', screen: 'screen' };
var tintCache = new Map();
var TINT_MAX = 300;            // copies kept before the oldest goes
var TINT_PIXELS = 32 * 1024 * 1024;   // and the pixels they may hold together
var tintSrc = new WeakMap();   // tinted copy -> the picture it was made from
function drawScene(ctx, view, pose, o) {
  o = o || {};
  const { z, px, py } = view;
  const toC = (W, x, y) => [px + (W[0] * x + W[2] * y + W[4]) * z, py - (W[1] * x + W[3] * y + W[5]) * z];
  const isSel = (s) => !!(o.sel && o.sel.kind === 'slot' && o.sel.id === s.id);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  if (o.ref && ref && ref.img) drawRef(ctx, view, o.gl);
  const overlays = [];
  let clipOn = false, failed = false;
  const endClip = () => {
    if (!clipOn) return;
    if (o.gl) glUnclip(o.gl); else ctx.restore();
    clipOn = false;
  };
  // The frame each kind draws into; clip(pts) starts the mask in force.
  const d = {
    ctx, view, pose, o, toC, isSel, overlays,
    clip: (pts) => { if (o.gl) glClip(o.gl, pts); else clipTo(ctx, pts); clipOn = true; },
  };
  walkMasks(pose, (s, att, mask, ends) => {
    if (failed || (failed = !!(o.gl && o.gl.failed))) return;   // the frame is drawn another way
    const K = attKind(att);
    if (K && pieceDrawn(pose, s, att)) K.draw(d, s, att, mask === s);
    // Skipped pieces end a clip too: a mask always stops where it says.
    if (ends) endClip();
  });
  endClip();
  if (o.gl && o.gl.failed) return;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  for (const ov of overlays) drawOverlay(ctx, view, ov, toC);
  if (o.bones) drawBones(ctx, view, pose, o);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}

function clipTo(ctx, pts) {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  polyPath(ctx, pts, true);
  ctx.clip();
}

function drawRef(ctx, view, R) {
  const w = ref.w * ref.scale * view.z, h = ref.h * ref.scale * view.z;
  const x = view.px + (ref.x - ref.w * ref.scale / 2) * view.z, y = view.py - (ref.y + ref.h * ref.scale) * view.z;
  if (R) {
    glRegion(R, ref, [[x, y], [x + w, y], [x + w, y + h], [x, y + h]], [1, 1, 1, ref.opacity], 'source-over');
    return;
  }
  ctx.save();
  ctx.globalAlpha = ref.opacity;
  ctx.drawImage(ref.img, x, y, w, h);
  ctx.restore();
}

ATT_KINDS.clipping.draw = (d, s, att, starts) => {
  const W = d.pose.world[s.bone] || M.I;
  const pts = (att.pts || []).map((p) => d.toC(W, p.x, p.y));
  if (starts) d.clip(pts);
  if (d.o.outline) d.overlays.push({ draw: drawMaskOverlay, pts, sel: d.isSel(s) });
};

ATT_KINDS.path.draw = (d, s, att) => {
  const poly = d.o.outline ? pathPolyline(d.pose, s, att) : null;
  if (poly) d.overlays.push({ draw: drawPathOverlay, s, att, W: d.pose.world[s.bone] || M.I, poly, sel: d.isSel(s) });
};

// Pieces go to the WebGL renderer o.gl when there is one, else through the
// context. Their tint and blend, or null when they draw nothing.
function pieceLook(d, s, att) {
  const im = imageOf(att.image);
  if (!im || !im.img) return null;
  const col = d.pose.color[s.id] || [1, 1, 1, 1];
  if (!(col[3] > 0.002)) return null;
  return { im, col, op: BLENDOP[s.blend] || 'source-over' };
}

ATT_KINDS.mesh.draw = (d, s, att) => {
  const look = pieceLook(d, s, att);
  if (!look) return;
  const { im, col, op } = look, { o } = d, { z, px, py } = d.view;
  const vw = meshWorld(s, att, d.pose);
  const cv = new Array(vw.length);
  for (let i = 0; i < vw.length; i += 2) { cv[i] = px + vw[i] * z; cv[i + 1] = py - vw[i + 1] * z; }
  const uv = att.uvs || [], tris = att.tris || [];
  if (o.gl) {
    glPiece(o.gl, im, cv, uv, tris, col, op, true);
  } else {
    // o.tris2d: the triangles the frame may still draw one by one, when it counts them
    const coarse = !!o.tris2d && tris.length / 3 > o.tris2d.left;
    if (o.tris2d && !coarse) o.tris2d.left -= tris.length / 3;
    drawMesh(d.ctx, tintedImg(att.image, im, col), col, op, cv, uv, tris, im, coarse);
  }
  if (o.meshLines && d.isSel(s)) d.overlays.push({ draw: drawMeshOverlay, s, att, cv, tris });
};

ATT_KINDS.region.draw = (d, s, att) => {
  const look = pieceLook(d, s, att);
  if (!look) return;
  const { im, col, op } = look, { o, view, pose } = d, { z, px, py } = view;
  const corners = regionCorners(s, att, pose).map(([x, y]) => [px + x * z, py - y * z]);
  if (o.gl) glRegion(o.gl, im, corners, col, op);
  else drawRegion(d.ctx, tintedImg(att.image, im, col), col, op, regionWorld(s, att, pose), view, im);
  if (o.outline && d.isSel(s)) d.overlays.push({ draw: drawRegionOverlay, pts: corners });
};

function drawMesh(ctx, pic, col, op, cv, uv, tris, im, coarse) {
  ctx.save();
  ctx.globalAlpha *= col[3];
  ctx.globalCompositeOperation = op;
  if (coarse) drawMeshCoarse(ctx, pic, cv, uv, tris, im);
  else drawMeshTris(ctx, pic, cv, uv, tris, im);
  ctx.restore();
}

function drawMeshTris(ctx, pic, cv, uv, tris, im) {
  for (let t = 0; t + 2 < tris.length; t += 3) {
    const i0 = 2 * tris[t], i1 = 2 * tris[t + 1], i2 = 2 * tris[t + 2];
    drawTri(ctx, pic, cv[i0], cv[i0 + 1], cv[i1], cv[i1 + 1], cv[i2], cv[i2 + 1],
      uv[i0] * im.w, uv[i0 + 1] * im.h, uv[i1] * im.w, uv[i1 + 1] * im.h, uv[i2] * im.w, uv[i2 + 1] * im.h);
  }
}

function drawRegion(ctx, pic, col, op, W, view, im) {
  const { z, px, py } = view;
  ctx.save();
  ctx.globalAlpha *= col[3];
  ctx.globalCompositeOperation = op;
  ctx.setTransform(W[0] * z, -W[1] * z, -W[2] * z, W[3] * z, px + W[4] * z, py - W[5] * z);
  ctx.drawImage(pic, -im.w / 2, -im.h / 2);
  ctx.restore();
}

// One textured triangle: the picture mapped so that each texture point lands on
// its corner, filled over the triangle grown a little so neighbours overlap and
// no seam shows. Every edge moves out by TRI_GROW: pushing the corners away
// from the centroid instead moves long edges of flat triangles far less and
// leaves faint seams along the diagonals. The fill is the picture as a
// pattern, which costs far less than a clip per triangle. The context is left
// with the identity transform.
var TRI_GROW = 0.8;
var patternCache = new WeakMap();

// A pattern copies its source when made: only pictures whose pixels never
// change (decoded images and bitmaps, tinted copies) keep theirs.
function patternOf(ctx, img) {
  let p = patternCache.get(img);
  if (p) return p;
  p = ctx.createPattern(img, 'no-repeat');
  if (tintSrc.has(img) || img instanceof HTMLImageElement || img instanceof ImageBitmap) patternCache.set(img, p);
  return p;
}

function drawTri(ctx, img, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2) {
  const d = (u1 - u0) * (v2 - v0) - (u2 - u0) * (v1 - v0);
  if (Math.abs(d) < 1e-9) return;
  const A = ((x1 - x0) * (v2 - v0) - (x2 - x0) * (v1 - v0)) / d;
  const B = ((x2 - x0) * (u1 - u0) - (x1 - x0) * (u2 - u0)) / d;
  const C = ((y1 - y0) * (v2 - v0) - (y2 - y0) * (v1 - v0)) / d;
  const D = ((y2 - y0) * (u1 - u0) - (y1 - y0) * (u2 - u0)) / d;
  const E = x0 - A * u0 - B * v0, F = y0 - C * u0 - D * v0;
  const det = A * D - B * C;
  if (Math.abs(det) < 1e-12) return;   // the triangle has no area on the canvas
  // the grown corners, taken back into picture pixels
  const g = grownTri(x0, y0, x1, y1, x2, y2);
  ctx.setTransform(A, C, B, D, E, F);
  ctx.fillStyle = patternOf(ctx, img);
  ctx.beginPath();
  for (let i = 0; i < 6; i += 2) {
    const X = g[i] - E, Y = g[i + 1] - F;
    const U = (D * X - B * Y) / det, W = (A * Y - C * X) / det;
    if (i) ctx.lineTo(U, W); else ctx.moveTo(U, W);
  }
  ctx.closePath();
  ctx.fill();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}

// The triangle with each edge moved outwards by TRI_GROW (mitred corners, a
// sharp corner moving at most four times that), as six numbers in a buffer
// that the next call overwrites.
var grownBuf = new Float64Array(6);

function grownTri(x0, y0, x1, y1, x2, y2) {
  const sgn = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0) > 0 ? 1 : -1;
  // outward normals of the edges 0→1, 1→2 and 2→0
  let L = Math.hypot(x1 - x0, y1 - y0) || 1;
  const ax = sgn * (y1 - y0) / L, ay = -sgn * (x1 - x0) / L;
  L = Math.hypot(x2 - x1, y2 - y1) || 1;
  const bx = sgn * (y2 - y1) / L, by = -sgn * (x2 - x1) / L;
  L = Math.hypot(x0 - x2, y0 - y2) || 1;
  const cx = sgn * (y0 - y2) / L, cy = -sgn * (x0 - x2) / L;
  growCorner(0, x0, y0, cx, cy, ax, ay);
  growCorner(1, x1, y1, ax, ay, bx, by);
  growCorner(2, x2, y2, bx, by, cx, cy);
  return grownBuf;
}

// Corner i where the edge of normal (px, py) meets the edge of normal (qx, qy).
function growCorner(i, x, y, px, py, qx, qy) {
  const k = TRI_GROW / Math.max(0.25, 1 + px * qx + py * qy);
  let dx = (px + qx) * k, dy = (py + qy) * k;
  const L = Math.hypot(dx, dy), cap = 4 * TRI_GROW;
  if (L > cap) { dx *= cap / L; dy *= cap / L; }
  grownBuf[2 * i] = x + dx;
  grownBuf[2 * i + 1] = y + dy;
}

function polyPath(ctx, pts, closed) {
  ctx.beginPath();
  pts.forEach((p, i) => (i ? ctx.lineTo(p[0], p[1]) : ctx.moveTo(p[0], p[1])));
  if (closed) ctx.closePath();
}

// The tinted copy of a picture for a colour (41 levels a channel). A copy is
// only reused for the very picture it was made from, so pixels replaced under
// the same key never show stale.
function tintedImg(key, entry, col) {
  if (col[0] > 0.995 && col[1] > 0.995 && col[2] > 0.995) return entry.img;
  const ck = key + '|' + [col[0], col[1], col[2]].map((v) => Math.round(40 * v)).join(',');
  const hit = tintCache.get(ck);
  if (hit && tintSrc.get(hit) === entry.img) return hit;
  if (hit) tintCache.delete(ck);
  const cv = newCanvas(entry.w, entry.h);
  const cx = cv.getContext('2d');
  cx.drawImage(entry.img, 0, 0);
  cx.globalCompositeOperation = 'multiply';
  cx.fillStyle = 'rgb(' + [col[0], col[1], col[2]].map((v) => Math.round(255 * Math.min(1, Math.max(0, v)))).join(',') + ')';
  cx.fillRect(0, 0, entry.w, entry.h);
  cx.globalCompositeOperation = 'destination-in';
  cx.drawImage(entry.img, 0, 0);
  let pixels = 0;
  for (const c of tintCache.values()) pixels += c.width * c.height;
  for (const [k, c] of tintCache) {
    if (tintCache.size <= TINT_MAX && pixels + entry.w * entry.h <= TINT_PIXELS) break;
    pixels -= c.width * c.height;
    tintCache.delete(k);
  }
  tintSrc.set(cv, entry.img);
  tintCache.set(ck, cv);
  return cv;
}

PIXEL_CACHES.push(() => tintCache.clear());
