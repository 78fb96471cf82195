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
  R.layer = null;
  R.box = null;
  R.op = null;
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  gl.viewport(0, 0, W, H);
  for (const P of [R.masked, R.plain]) {
    gl.useProgram(P.prog);
    gl.uniform2f(P.u.uSize, W, H);
  }
  glUnclip(R);
  const c = bg || [0, 0, 0, 0];
  gl.clearColor(c[0] * c[3], c[1] * c[3], c[2] * c[3], c[3]);
  gl.clear(gl.COLOR_BUFFER_BIT);
}

// Ends the frame; false when a piece could not be drawn, so the caller draws
// the frame another way.
function glEnd(R) {
  glTrim(R);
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

// Draws n vertices of R.verts (x, y in canvas pixels, u, v) with a texture
// { t, w, h } and the shader's K and Q.
function glDraw(R, n, tex, k, q) {
  const gl = R.gl;
  gl.bindTexture(gl.TEXTURE_2D, tex.t);
  const u = R.P.u;
  gl.uniform2f(u.uTexSize, tex.w, tex.h);
  gl.uniform4f(u.uK, k[0], k[1], k[2], k[3]);
  gl.uniform3f(u.uQ, q[0], q[1], q[2]);
  gl.bufferData(gl.ARRAY_BUFFER, R.verts.subarray(0, 4 * n), gl.STREAM_DRAW);
  gl.drawArrays(gl.TRIANGLES, 0, n);
}

function glRoom(R, n) {
  if (R.verts.length < 4 * n) R.verts = new Float32Array(Math.max(4 * n, 2 * R.verts.length));
  return R.verts;
}

var GL_NO_Q = [0, 0, 0];

// A picture mapped onto triangles: cv holds canvas positions, uv texture
// coordinates 0..1 of the picture, both as x, y pairs; col the piece's colour
// and opacity.
function glPiece(R, im, cv, uv, tris, col, op) {
  const tex = glTextureOf(R, im.img, im.w, im.h);
  if (!tex) { R.failed = true; return; }
  const n = tris.length - tris.length % 3, V = glRoom(R, n);
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (let i = 0; i < n; i++) {
    const j = 2 * tris[i], x = cv[j], y = cv[j + 1];
    V[4 * i] = x; V[4 * i + 1] = y; V[4 * i + 2] = uv[j]; V[4 * i + 3] = uv[j + 1];
    if (x < x0) x0 = x; if (x > x1) x1 = x;
    if (y < y0) y0 = y; if (y > y1) y1 = y;
  }
  if (!n) return;
  if (R.layer) glGrowBox(R, x0, y0, x1, y1);
  const clamp = (v) => Math.min(1, Math.max(0, v));
  const a = clamp(col[3]);
  glBlend(R, op);
  glDraw(R, n, tex, [a * clamp(col[0]), a * clamp(col[1]), a * clamp(col[2]), a], GL_NO_Q);
  if (op !== 'multiply') return;
  glBlend(R, 'multiply-rest');
  R.gl.drawArrays(R.gl.TRIANGLES, 0, n);
}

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

// Two triangles over x0..x1 × y0..y1 from vertex o of V on; uv(x, y) is the
// texture point of each corner.
function glQuad(V, o, x0, y0, x1, y1, uv) {
  for (const [x, y] of [[x0, y0], [x1, y0], [x1, y1], [x0, y0], [x1, y1], [x0, y1]]) {
    const [u, v] = uv(x, y);
    V[4 * o] = x; V[4 * o + 1] = y; V[4 * o + 2] = u; V[4 * o + 3] = v;
    o++;
  }
}

var GL_MID = () => [0.5, 0.5];

// Flat rectangles in one draw: rects holds x, y, w, h of each; col is
// [r, g, b, a].
function glRects(R, rects, col) {
  const n = 6 * Math.floor(rects.length / 4), V = glRoom(R, n);
  for (let r = 0; 6 * r < n; r++) {
    const x = rects[4 * r], y = rects[4 * r + 1];
    glQuad(V, 6 * r, x, y, x + rects[4 * r + 2], y + rects[4 * r + 3], GL_MID);
  }
  if (!n) return;
  glBlend(R, 'source-over');
  glDraw(R, n, R.white, [col[0] * col[3], col[1] * col[3], col[2] * col[3], col[3]], GL_NO_Q);
}

// ---- masks: the polygon is filled by a 2D canvas over its box, so its edge
// is smoothed exactly as the canvas clips, and that coverage goes to the
// mask texture; pieces drawn under it take their alpha from it, within the
// box only.

function glClip(R, pts) {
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
  R.P = R.plain;
  R.gl.useProgram(R.P.prog);
  R.gl.disable(R.gl.SCISSOR_TEST);
}

// ---- layers: an onion image is its pose drawn alone into a layer of the
// canvas's size, then laid on the canvas tinted and faded.

function glLayerBegin(R) {
  const gl = R.gl, W = R.cv.width, H = R.cv.height;
  let L = R.layerFb;
  if (!L || L.w !== W || L.h !== H) L = R.layerFb = glLayerTarget(R, L, W, H);
  R.layer = L;
  R.box = null;
  gl.bindFramebuffer(gl.FRAMEBUFFER, L.fb);
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
}

// color [r, g, b] mixed in by mix, the whole faded by fade.
function glLayerEnd(R, color, mix, fade) {
  const gl = R.gl, L = R.layer, W = R.cv.width, H = R.cv.height;
  R.layer = null;
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  const b = R.box;
  if (!b) return;
  const x0 = Math.max(0, Math.floor(b[0]) - 1), y0 = Math.max(0, Math.floor(b[1]) - 1);
  const x1 = Math.min(W, Math.ceil(b[2]) + 1), y1 = Math.min(H, Math.ceil(b[3]) + 1);
  if (x1 <= x0 || y1 <= y0) return;
  // the layer's rows run bottom-up
  glQuad(glRoom(R, 6), 0, x0, y0, x1, y1, (x, y) => [x / W, 1 - y / H]);
  glBlend(R, 'source-over');
  const k = fade * (1 - mix);
  glDraw(R, 6, L.tex, [k, k, k, fade], [fade * mix * color[0], fade * mix * color[1], fade * mix * color[2]]);
}

function glGrowBox(R, x0, y0, x1, y1) {
  const b = R.box;
  if (!b) { R.box = [x0, y0, x1, y1]; return; }
  if (x0 < b[0]) b[0] = x0; if (y0 < b[1]) b[1] = y0;
  if (x1 > b[2]) b[2] = x1; if (y1 > b[3]) b[3] = y1;
}

// A target of the canvas's size, drawn into a texture.
function glLayerTarget(R, old, W, H) {
  const gl = R.gl;
  if (old) { gl.deleteFramebuffer(old.fb); gl.deleteTexture(old.tex.t); }
  const L = { w: W, h: H, tex: { t: glTexture(gl, W, H, null), w: W, h: H }, fb: gl.createFramebuffer() };
  gl.bindFramebuffer(gl.FRAMEBUFFER, L.fb);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, L.tex.t, 0);
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  return L;
}
