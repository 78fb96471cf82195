// WebGL frames: pieces, blending, masks and onion layers.
'use strict';

// Sizes the canvas to W × H and clears it to bg ([r, g, b, a], 0..1) or to
// transparent.
function glBegin(R, W, H, bg) {
  const { gl, cv } = R;
  if (cv.width !== W) cv.width = W;
  if (cv.height !== H) cv.height = H;
  R.frame++;
  R.now = performance.now();
  R.failed = false;
  R.uploading = false;
  R.checking = false;
  R.layer = null;
  R.box = null;
  R.op = null;
  R.batch.nv = 0; R.batch.ni = 0; R.batch.calls = [];
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  gl.viewport(0, 0, W, H);
  for (const P of [R.masked, R.blit, R.sample, R.plain]) {
    gl.useProgram(P.prog);
    gl.uniform2f(P.u.uSize, W, H);
  }
  glUnclip(R);
  const c = bg || [0, 0, 0, 0];
  gl.clearColor(c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]);
  gl.clear(gl.COLOR_BUFFER_BIT);
}

// Ends the frame; false when a piece could not be drawn, so the caller draws
// the frame another way. Pictures still going to the card, or whose upload the card
// has not answered yet, ask for the next.
function glEnd(R) {
  if (!R.failed) glFlush(R);
  glTrim(R);
  if (R.uploading || R.checking) req();
  return !R.failed;
}

// Each canvas composite mode as blend factors on premultiplied colours:
// colour source, colour destination, alpha source, alpha destination.
// Multiply, s·(1 − Ad) + d·(1 − As) + s·d, takes two passes: the first keeps
// the destination's alpha for the second.
function glBlendFactors(gl, op) {
  const over = [gl.ONE, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA];
  return {
    'source-over': over,
    lighter: [gl.ONE, gl.ONE, gl.ONE, gl.ONE],
    multiply: [gl.DST_COLOR, gl.ONE_MINUS_SRC_ALPHA, gl.ZERO, gl.ONE],
    'multiply-rest': [gl.ONE_MINUS_DST_ALPHA, gl.ONE, gl.ONE, gl.ONE_MINUS_SRC_ALPHA],
    screen: [gl.ONE, gl.ONE_MINUS_SRC_COLOR, gl.ONE, gl.ONE_MINUS_SRC_ALPHA],
  }[op] || over;
}

function glBlend(R, op) {
  if (R.op === op) return;
  R.op = op;
  const f = glBlendFactors(R.gl, op);
  R.gl.blendFuncSeparate(f[0], f[1], f[2], f[3]);
}

// A picture mapped onto triangles: cv holds canvas positions, uv texture
// coordinates 0..1 of the picture, both as x, y pairs; col the piece's colour
// and opacity; mesh, a mesh's, whose triangles over transparent texels only
// are left out (glShownTris, once the picture is on the card: its upload
// comes first in the frame's time).
function glPiece(R, im, cv, uv, tris, col, op, mesh) {
  const tex = glTextureOf(R, im.img, im.w, im.h);
  if (tex === GL_UPLOADING) return;   // shown once whole, as a picture not loaded yet
  if (!tex) { R.failed = true; return; }
  const shown = mesh ? glShownTris(im, uv, tris, R) : undefined;
  const [x0, y0, x1, y1] = tex.r, tx = new Array(uv.length);
  for (let i = 0; i < uv.length; i += 2) { tx[i] = x0 + uv[i] * (x1 - x0); tx[i + 1] = y0 + uv[i + 1] * (y1 - y0); }
  const clamp = (v) => Math.min(1, Math.max(0, v));
  const a = clamp(col[3]);
  const k = [a * clamp(col[0]), a * clamp(col[1]), a * clamp(col[2]), a];
  const box = glAdd(R, tex, cv, tx, tris, k, op, null, { shown, clear: glClearBorder(im) });
  if (box && R.layer) glGrowBox(R, box[0], box[1], box[2], box[3]);
}

var REGION_TRIS = [0, 1, 2, 0, 2, 3];

// A picture on the quad of its corners c (top-left, top-right, bottom-right,
// bottom-left, canvas pixels), each side pushed a pixel out so that the
// shader can smooth the edge. gx, gy: the share of each side's length that
// moves the sides across them by one pixel, however sheared the quad.
function glRegion(R, im, c, col, op) {
  const e1 = [c[1][0] - c[0][0], c[1][1] - c[0][1]], e3 = [c[3][0] - c[0][0], c[3][1] - c[0][1]];
  const area = Math.abs(e1[0] * e3[1] - e1[1] * e3[0]);
  if (!(area > 1e-9)) return;
  const gx = Math.hypot(e3[0], e3[1]) / area, gy = Math.hypot(e1[0], e1[1]) / area;
  const cv = [], uv = [];
  [[-1, -1], [1, -1], [1, 1], [-1, 1]].forEach(([sx, sy], i) => {
    cv.push(c[i][0] + (sx * e1[0] * gx + sy * e3[0] * gy), c[i][1] + (sx * e1[1] * gx + sy * e3[1] * gy));
    uv.push((sx + 1) / 2 + sx * gx, (sy + 1) / 2 + sy * gy);
  });
  glPiece(R, im, cv, uv, REGION_TRIS, col, op);
}

// Flat rectangles: rects holds x, y, w, h of each; col is [r, g, b, a].
function glRects(R, rects, col) {
  const n = Math.floor(rects.length / 4), cv = new Array(8 * n), tx = new Array(8 * n).fill(0.5), tris = new Array(6 * n);
  for (let r = 0; r < n; r++) {
    const x = rects[4 * r], y = rects[4 * r + 1], x1 = x + rects[4 * r + 2], y1 = y + rects[4 * r + 3];
    cv[8 * r] = x; cv[8 * r + 1] = y; cv[8 * r + 2] = x1; cv[8 * r + 3] = y;
    cv[8 * r + 4] = x1; cv[8 * r + 5] = y1; cv[8 * r + 6] = x; cv[8 * r + 7] = y1;
    for (let k = 0; k < 6; k++) tris[6 * r + k] = 4 * r + REGION_TRIS[k];
  }
  glAdd(R, R.white, cv, tx, tris, [col[0] * col[3], col[1] * col[3], col[2] * col[3], col[3]], 'source-over', null);
}

// ---- masks: the polygon is filled by a 2D canvas over its box, so its edge
// is smoothed exactly as the canvas clips, and that coverage goes to the
// mask texture; pieces drawn under it take their alpha from it, within the
// box only.

function glClip(R, pts) {
  glFlush(R);
  const gl = R.gl, W = R.cv.width, H = R.cv.height;
  let x0 = W, y0 = H, x1 = 0, y1 = 0;
  for (const [x, y] of pts) {
    x0 = Math.min(x0, Math.floor(x)); y0 = Math.min(y0, Math.floor(y));
    x1 = Math.max(x1, Math.ceil(x)); y1 = Math.max(y1, Math.ceil(y));
  }
  x0 = Math.max(0, x0); y0 = Math.max(0, y0); x1 = Math.min(W, x1); y1 = Math.min(H, y1);
  const w = Math.max(0, x1 - x0), h = Math.max(0, y1 - y0);
  gl.enable(gl.SCISSOR_TEST);
  gl.scissor(x0, H - y0 - h, w, h);
  if (!w || !h) return;   // nothing of it on the canvas: everything under it is hidden
  if (!R.maskCx) R.maskCx = newCanvas(1, 1).getContext('2d');
  const cx = R.maskCx;
  if (cx.canvas.width !== w) cx.canvas.width = w;
  if (cx.canvas.height !== h) cx.canvas.height = h;
  cx.setTransform(1, 0, 0, 1, 0, 0);
  cx.clearRect(0, 0, w, h);
  cx.setTransform(1, 0, 0, 1, -x0, -y0);
  cx.fillStyle = '#fff';
  polyPath(cx, pts, true);
  cx.fill();
  gl.activeTexture(gl.TEXTURE1);
  gl.bindTexture(gl.TEXTURE_2D, R.mask);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, cx.canvas);
  gl.activeTexture(gl.TEXTURE0);
  R.P = R.masked;
  gl.useProgram(R.P.prog);
  gl.uniform2f(R.P.u.uMaskAt, x0, y0);
}

function glUnclip(R) {
  glFlush(R);
  R.P = R.plain;
  R.gl.useProgram(R.P.prog);
  R.gl.disable(R.gl.SCISSOR_TEST);
}

// ---- layers: an onion image is its pose drawn alone into a layer of the
// canvas's size, then laid tinted and faded onto another layer (the onion
// skin's, which the stage keeps) or onto the canvas.

function glLayerBegin(R) {
  const L = R.layerFb = glLayerSized(R, R.layerFb);
  R.layer = L;
  R.box = null;
  glClearLayer(R, L);
}

// Clears layer L and leaves it bound (what was batched goes where it was bound).
function glClearLayer(R, L) {
  glFlush(R);
  const gl = R.gl;
  gl.bindFramebuffer(gl.FRAMEBUFFER, L.fb);
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
}

// Ends the layer and lays it on `into` (a layer, or the canvas when null):
// color [r, g, b] mixed in by mix, the whole faded by fade. Returns the box
// it covered there, or null.
function glLayerEnd(R, color, mix, fade, into) {
  glFlush(R);
  const L = R.layer;
  R.layer = null;
  R.gl.bindFramebuffer(R.gl.FRAMEBUFFER, into ? into.fb : null);
  const k = fade * (1 - mix);
  return glLayerOnto(R, L, R.box, [k, k, k, fade], [fade * mix * color[0], fade * mix * color[1], fade * mix * color[2]]);
}

// Lays layer L over box b (grown to whole pixels) on the bound target.
function glLayerOnto(R, L, b, k, q) {
  if (!b) return null;
  const W = R.cv.width, H = R.cv.height;
  const x0 = Math.max(0, Math.floor(b[0]) - 1), y0 = Math.max(0, Math.floor(b[1]) - 1);
  const x1 = Math.min(W, Math.ceil(b[2]) + 1), y1 = Math.min(H, Math.ceil(b[3]) + 1);
  if (x1 <= x0 || y1 <= y0) return null;
  // the layer's rows run bottom-up
  const cv = [x0, y0, x1, y0, x1, y1, x0, y1], tx = [x0, H - y0, x1, H - y0, x1, H - y1, x0, H - y1];
  glAdd(R, L.tex, cv, tx, REGION_TRIS, k, 'source-over', q);
  glFlush(R);
  return [x0, y0, x1, y1];
}

function glGrowBox(R, x0, y0, x1, y1) {
  const b = R.box;
  if (!b) { R.box = [x0, y0, x1, y1]; return; }
  if (x0 < b[0]) b[0] = x0; if (y0 < b[1]) b[1] = y0;
  if (x1 > b[2]) b[2] = x1; if (y1 > b[3]) b[3] = y1;
}

// Lays layer L on the bound target over the tiles of `tiles` that are set
// (glMarkTiles), in one draw: a copy of the whole canvas would cost as much as
// drawing every piece again.
function glLayerTiles(R, L, tiles, k) {
  const W = R.cv.width, H = R.cv.height, cols = tiles.cols, cv = [], tx = [], tris = [];
  for (let i = 0; i < tiles.length; i++) {
    if (!tiles[i] || (i % cols && tiles[i - 1])) continue;
    let e = i;
    while ((e + 1) % cols && tiles[e + 1]) e++;   // a run along the row
    const y = Math.floor(i / cols) * GL_TILE, x0 = (i % cols) * GL_TILE, x1 = Math.min(W, (e % cols + 1) * GL_TILE);
    const y1 = Math.min(H, y + GL_TILE), n = cv.length / 2;
    cv.push(x0, y, x1, y, x1, y1, x0, y1);
    tx.push(x0, H - y, x1, H - y, x1, H - y1, x0, H - y1);
    for (const j of REGION_TRIS) tris.push(n + j);
  }
  glAdd(R, L.tex, cv, tx, tris, k, 'source-over', null);
}

// Layer L when it has the canvas's size, else a new target of that size
// drawn into a texture (L let go).
function glLayerSized(R, L) {
  const gl = R.gl, W = R.cv.width, H = R.cv.height;
  if (L && L.w === W && L.h === H) return L;
  if (L) { gl.deleteFramebuffer(L.fb); gl.deleteTexture(L.tex.t); }
  const T = { w: W, h: H, tex: Object.assign(glWhole(glTexture(gl, W, H, null), W, H), { exact: true }), fb: gl.createFramebuffer() };
  gl.bindFramebuffer(gl.FRAMEBUFFER, T.fb);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, T.tex.t, 0);
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  return T;
}
