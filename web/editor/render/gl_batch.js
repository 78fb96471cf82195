// The WebGL frame's batch: pieces become indexed vertices in one buffer, and
// draw calls that each cover a run of pieces sharing a texture and a blend
// mode. The batch goes to the card in one upload whenever the state around it
// changes (a mask, an onion layer, the end of the frame).
'use strict';

var GL_VERTEX = 14;   // floats per vertex (gl_context.js lays them out)

function glNewBatch() {
  return { v: new Float32Array(GL_VERTEX * 4096), nv: 0, ix: new Uint32Array(8192), ni: 0, calls: [], per: new Float64Array(512) };
}

// The draw call the next piece joins: the last one when it has the texture
// and the blend mode (multiply, drawn in two passes, never shares one), mixes
// the same flat colour, and has the program or one drawing both the same:
// the plain program draws a piece that could only sample as that would, and
// a call the fewer costs the software renderer more than sampling saves.
function glCallFor(R, P, tex, op, q) {
  const B = R.batch, c = B.calls[B.calls.length - 1];
  if (c && c.tex.t === tex.t && c.op === op && op !== 'multiply' && c.q === q) {
    if (c.P === P) return c;
    if ((c.P === R.sample && P === R.plain) || (c.P === R.plain && P === R.sample)) {
      c.P = R.plain;
      return c;
    }
  }
  const fresh = { P, op, q, tex, first: B.ni, count: 0 };
  B.calls.push(fresh);
  return fresh;
}

function glGrow(B, nv, ni) {
  if (B.v.length < GL_VERTEX * (B.nv + nv)) {
    const v = new Float32Array(Math.max(GL_VERTEX * (B.nv + nv), 2 * B.v.length));
    v.set(B.v.subarray(0, GL_VERTEX * B.nv));
    B.v = v;
  }
  if (B.ix.length < B.ni + ni) {
    const ix = new Uint32Array(Math.max(B.ni + ni, 2 * B.ix.length));
    ix.set(B.ix.subarray(0, B.ni));
    B.ix = ix;
  }
  if (B.per.length < 2 * nv) B.per = new Float64Array(4 * nv);
}

// Adds triangles tris over vertices at canvas positions cv with texel
// positions tx (x, y pairs) of a texture { t, w, h, r }, with premultiplied
// colour k and flat colour q ([r, g, b] or null). mesh, for a picture's:
// shown, the triangles drawn (the edge fades still come from all of tris, so
// leaving out triangles changes no other pixel); clear, the picture's
// transparent border (glClearBorder). Returns the canvas box of the vertices
// drawn, [x0, y0, x1, y1], or null when nothing is.
function glAdd(R, tex, cv, tx, tris, k, op, q, mesh = {}) {
  const { shown = tris, clear = null } = mesh;
  const B = R.batch, all = tris.length - tris.length % 3, n = shown.length - shown.length % 3, nv = cv.length >> 1;
  if (!n) return null;
  glGrow(B, nv, n);
  const per = glPixelsPerTexel(B.per, cv, tx, tris, all, nv, tex.r);
  // a layer laid texel for pixel needs neither filtering nor edge smoothing
  const P = tex.exact ? R.blit : R.P === R.plain && clear && glFadeFree(per, tx, tex.r, nv, clear) ? R.sample : R.P;
  const call = glCallFor(R, P, tex, op, q);
  const base = B.nv, V = B.v, r = tex.r;
  for (let i = 0, o = GL_VERTEX * base; i < nv; i++, o += GL_VERTEX) {
    V[o] = cv[2 * i]; V[o + 1] = cv[2 * i + 1]; V[o + 2] = tx[2 * i]; V[o + 3] = tx[2 * i + 1];
    V[o + 4] = per[2 * i]; V[o + 5] = per[2 * i + 1];
    V[o + 6] = k[0]; V[o + 7] = k[1]; V[o + 8] = k[2]; V[o + 9] = k[3];
    V[o + 10] = r[0]; V[o + 11] = r[1]; V[o + 12] = r[2]; V[o + 13] = r[3];
  }
  const box = emptyBox();
  for (let i = 0; i < n; i++) {
    const j = shown[i];
    B.ix[B.ni + i] = base + j;
    growBox(box, cv[2 * j], cv[2 * j + 1]);
  }
  if (R.tiles && R.layer) glMarkTiles(R.tiles, cv, shown, n);
  B.nv += nv;
  B.ni += n;
  call.count += n;
  return [box.x0, box.y0, box.x1, box.y1];
}

// Whether the edge fade changes no pixel of a piece: its texels all on the
// picture (box r of the texture), so the clamped read is a plain one, and the
// fade at every vertex, half a screen pixel in texels with the half texel
// filtering reads past it, within the picture's transparent border (clear).
function glFadeFree(per, tx, r, nv, clear) {
  for (let i = 0; i < nv; i++) {
    const x = tx[2 * i], y = tx[2 * i + 1];
    if (!(x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3])) return false;
    if (0.5 / per[2 * i] + 0.5 >= clear[0] || 0.5 / per[2 * i + 1] + 0.5 >= clear[1]) return false;
  }
  return true;
}

// Sets the tiles (GL_TILE pixels square, rows of tiles.cols) that the boxes
// of n indices' triangles touch, a pixel grown.
var GL_TILE = 32;

function glMarkTiles(tiles, cv, ix, n) {
  const cols = tiles.cols, rows = tiles.length / cols;
  for (let i = 0; i + 2 < n; i += 3) {
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (let k = 0; k < 3; k++) {
      const j = 2 * ix[i + k], x = cv[j], y = cv[j + 1];
      if (x < x0) x0 = x; if (x > x1) x1 = x;
      if (y < y0) y0 = y; if (y > y1) y1 = y;
    }
    const c0 = Math.max(0, Math.floor((x0 - 1) / GL_TILE)), c1 = Math.min(cols - 1, Math.floor((x1 + 1) / GL_TILE));
    const r0 = Math.max(0, Math.floor((y0 - 1) / GL_TILE)), r1 = Math.min(rows - 1, Math.floor((y1 + 1) / GL_TILE));
    for (let r = r0; r <= r1; r++) if (c0 <= c1) tiles.fill(1, r * cols + c0, r * cols + c1 + 1);
  }
}

// An empty set of tiles over the canvas, for glMarkTiles.
function glNoTiles(R) {
  const cols = Math.ceil(R.cv.width / GL_TILE), t = new Uint8Array(cols * Math.ceil(R.cv.height / GL_TILE));
  t.cols = cols;
  return t;
}

// Per vertex, the screen pixels per texel along each picture axis, the
// inverse of how fast the texel position changes across the screen: constant
// over a triangle, and for a vertex the least over the triangles it belongs
// to (its widest fade). Only triangles with a side on or past the picture's
// border (r, in texels) along that axis give it: the fade stands for that
// border, and a triangle inside the picture, squashed flat by its bones,
// would otherwise fade its neighbours' opaque pixels far from any border.
// Flat triangles say nothing; a vertex of none keeps a sharp edge.
function glPixelsPerTexel(per, cv, tx, tris, n, nv, r) {
  per.fill(1e6, 0, 2 * nv);
  for (let i = 0; i < n; i += 3) {
    const a = tris[i], b = tris[i + 1], c = tris[i + 2];
    const onX = glSideOnBorder(tx, 0, a, b, c, r[0], r[2]), onY = glSideOnBorder(tx, 1, a, b, c, r[1], r[3]);
    if (!onX && !onY) continue;
    const dx1 = cv[2 * b] - cv[2 * a], dy1 = cv[2 * b + 1] - cv[2 * a + 1];
    const dx2 = cv[2 * c] - cv[2 * a], dy2 = cv[2 * c + 1] - cv[2 * a + 1];
    const det = dx1 * dy2 - dx2 * dy1;
    if (!(Math.abs(det) > 1e-12)) continue;
    const du1 = tx[2 * b] - tx[2 * a], dv1 = tx[2 * b + 1] - tx[2 * a + 1];
    const du2 = tx[2 * c] - tx[2 * a], dv2 = tx[2 * c + 1] - tx[2 * a + 1];
    // rows of the texel-per-pixel map, as the shader's derivatives were
    const ex = glLength(du1 * dy2 - du2 * dy1, du2 * dx1 - du1 * dx2) / Math.abs(det);
    const ey = glLength(dv1 * dy2 - dv2 * dy1, dv2 * dx1 - dv1 * dx2) / Math.abs(det);
    if (onX) glLeast(per, 0, a, b, c, 1 / Math.max(ex, 1e-6));
    if (onY) glLeast(per, 1, a, b, c, 1 / Math.max(ey, 1e-6));
  }
  return per;
}

// Math.hypot without its guard against overflow, which these sizes never
// reach: it is several times slower, on every border triangle of every frame.
function glLength(x, y) {
  return Math.sqrt(x * x + y * y);
}

// per along axis o (0: x, 1: y) at vertices a, b, c lowered to v.
function glLeast(per, o, a, b, c, v) {
  if (v < per[2 * a + o]) per[2 * a + o] = v;
  if (v < per[2 * b + o]) per[2 * b + o] = v;
  if (v < per[2 * c + o]) per[2 * c + o] = v;
}

// Whether a side of triangle a, b, c lies within half a texel of, or past,
// the border lo or hi along axis k (0: x, 1: y) of the texel positions tx.
// Counts rather than closures: this runs for every triangle of every frame.
function glSideOnBorder(tx, k, a, b, c, lo, hi) {
  const p = tx[2 * a + k], q = tx[2 * b + k], s = tx[2 * c + k], l = lo + 0.5, h = hi - 0.5;
  return (p <= l) + (q <= l) + (s <= l) >= 2 || (p >= h) + (q >= h) + (s >= h) >= 2;
}

// Sends the batch and draws it; the batch is empty afterwards.
function glFlush(R) {
  const B = R.batch, gl = R.gl;
  if (!B.calls.length) return;
  gl.bufferData(gl.ARRAY_BUFFER, B.v.subarray(0, GL_VERTEX * B.nv), gl.STREAM_DRAW);
  gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, B.ix.subarray(0, B.ni), gl.STREAM_DRAW);
  let P = R.P;
  for (const c of B.calls) {
    if (c.P !== P) gl.useProgram((P = c.P).prog);
    const u = P.u;
    gl.bindTexture(gl.TEXTURE_2D, c.tex.t);
    gl.uniform2f(u.uTexSize, c.tex.w, c.tex.h);
    const q = c.q || GL_NO_Q;
    gl.uniform3f(u.uQ, q[0], q[1], q[2]);
    glBlend(R, c.op);
    gl.drawElements(gl.TRIANGLES, c.count, gl.UNSIGNED_INT, 4 * c.first);
    if (c.op !== 'multiply') continue;
    glBlend(R, 'multiply-rest');
    gl.drawElements(gl.TRIANGLES, c.count, gl.UNSIGNED_INT, 4 * c.first);
  }
  if (P !== R.P) gl.useProgram(R.P.prog);
  B.nv = 0; B.ni = 0; B.calls = [];
}

var GL_NO_Q = [0, 0, 0];
