// The stage's pieces drawn by WebGL into a canvas of their own under the stage
// canvas, which keeps the overlays. Drawing textured triangles through the 2D
// context costs microseconds each whatever their size; a large meshed
// character is thousands of them every frame. Off-screen renders keep the 2D
// context, and so does the stage when WebGL cannot draw a frame.
// This file: the context, its programs and its textures.
'use strict';

// One vertex: canvas x, y; texel x, y in its texture; the screen pixels per
// texel along each picture axis; the piece's colour K; the box of its picture
// in the texture (a texture page holds several), in texels.
var GL_VS = `#version 300 es
layout(location = 0) in vec4 aV;
layout(location = 1) in vec2 aE;
layout(location = 2) in vec4 aK;
layout(location = 3) in vec4 aR;
uniform vec2 uSize;
out vec2 vT;
out vec2 vE;
out vec4 vK;
flat out vec4 vR;
void main() {
  vT = aV.zw; vE = aE; vK = aK; vR = aR;
  gl_Position = vec4(aV.x * 2.0 / uSize.x - 1.0, 1.0 - aV.y * 2.0 / uSize.y, 0.0, 1.0);
}`;

// Premultiplied texels: colour = c·K + alpha·Q, alpha·K.a. K carries tint and
// opacity per vertex; Q mixes in a flat colour (the onion skin's). The
// picture's own border is smoothed over one screen pixel, whatever the zoom,
// as the 2D canvas does: the texture is read clamped inside the picture and
// faded by how far the pixel lies from its border in screen pixels, from the
// pixels per texel that the vertices carry (their triangles', so nothing is
// derived per fragment), and never past the picture's own box in its
// texture. A region's quad, grown past the picture, fades out
// there; a mesh is not grown: only the inner half of that fade shows along a
// mesh outline on the border, and an outline cutting through opaque pixels is
// not smoothed. Pieces under a mask go through a second program, built with
// MASKED, that also takes the mask's coverage at the pixel (the scissor keeps
// to its box). Layers laid texel for pixel go through a third program, BLIT,
// that only fetches, and pieces whose fade changes no pixel (glFadeFree)
// through SAMPLE, that only samples: the software renderer pays for every
// step on every pixel (but more for a draw call, so such a piece joins a
// plain call on its texture, glCallFor). One texture a draw: choosing among several per
// fragment costs it more than the draw calls it saves, so small pictures
// share texture pages instead (gl_pages.js).
var GL_FS = `
precision highp float;
uniform sampler2D uTex;
uniform vec2 uTexSize;
uniform vec3 uQ;
uniform vec2 uSize;
uniform sampler2D uMask;
uniform vec2 uMaskAt;
in vec2 vT;
in vec2 vE;
in vec4 vK;
flat in vec4 vR;
out vec4 o;
void main() {
#if defined(BLIT)
  vec4 c = texelFetch(uTex, ivec2(vT), 0);
#elif defined(SAMPLE)
  vec4 c = texture(uTex, vT / uTexSize);
#else
  vec2 cov = clamp(min(vT - vR.xy, vR.zw - vT) * vE + 0.5, 0.0, 1.0);
  vec4 c = texture(uTex, clamp(vT, vR.xy + 0.5, vR.zw - 0.5) / uTexSize) * (cov.x * cov.y);
#endif
#ifdef MASKED
  c *= texelFetch(uMask, ivec2(vec2(gl_FragCoord.x, uSize.y - gl_FragCoord.y) - uMaskAt), 0).a;
#endif
  o = vec4(c.rgb * vK.rgb + c.a * uQ, c.a * vK.a);
}`;

var GL_TEX_BUDGET = 96 * 1024 * 1024;   // texels kept on the card
var GL_TEX_IDLE = 10000;                // ms a texture may go undrawn
var glRenderers = new WeakMap();        // canvas -> its renderer, or null
var glWatched = new WeakSet();          // canvases whose context losses are handled

// The renderer of a canvas, made on first use; null when the canvas has no
// WebGL 2 or has lost it. A renderer is never made while the context is lost:
// the canvas asks for it back, and the next frame after it returns starts over.
function glRendererFor(cv) {
  if (!cv) return null;
  let R = glRenderers.get(cv);
  if (R === undefined) {
    R = glCreate(cv);   // undefined while the context is lost
    if (R !== undefined) glRenderers.set(cv, R);
  }
  return R && !R.gl.isContextLost() ? R : null;
}

function glCreate(cv) {
  let gl = null;
  try {
    // No multisampling: it doubles the cost of a frame, and picture borders
    // are smoothed by the shader.
    gl = cv.getContext('webgl2', { alpha: true, premultipliedAlpha: true, antialias: false, stencil: false, depth: false });
  } catch (e) { /* no WebGL here */ }
  if (!gl) return null;
  if (!glWatched.has(cv)) {
    glWatched.add(cv);
    cv.addEventListener('webglcontextlost', (e) => { e.preventDefault(); req(); });
    cv.addEventListener('webglcontextrestored', () => { glRenderers.delete(cv); req(); });
  }
  if (gl.isContextLost()) return undefined;
  const plain = glProgram(gl, ''), masked = glProgram(gl, '#define MASKED 1\n'), blit = glProgram(gl, '#define BLIT 1\n');
  const sample = glProgram(gl, '#define SAMPLE 1\n');
  if (!plain || !masked || !blit || !sample) return null;
  const R = {
    gl, cv, plain, masked, blit, sample, P: plain, failed: false, frame: 0, mask: null, maskCx: null,
    buf: gl.createBuffer(), ibuf: gl.createBuffer(), batch: glNewBatch(), tex: new Map(), texels: 0, pages: [],
    white: null, layer: null, box: null, tiles: null, op: null, onion: null,
    uploading: false, checking: false, uploadedAt: -1, uploadFrom: 0,
  };
  gl.bindBuffer(gl.ARRAY_BUFFER, R.buf);
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, R.ibuf);
  const F = 4 * GL_VERTEX;
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 4, gl.FLOAT, false, F, 0);
  gl.enableVertexAttribArray(1);
  gl.vertexAttribPointer(1, 2, gl.FLOAT, false, F, 16);
  gl.enableVertexAttribArray(2);
  gl.vertexAttribPointer(2, 4, gl.FLOAT, false, F, 24);
  gl.enableVertexAttribArray(3);
  gl.vertexAttribPointer(3, 4, gl.FLOAT, false, F, 40);
  gl.enable(gl.BLEND);
  R.white = glWhole(glTexture(gl, 1, 1, new Uint8Array([255, 255, 255, 255])), 1, 1);
  // the mask's coverage lives on texture unit 1
  gl.useProgram(masked.prog);
  gl.uniform1i(gl.getUniformLocation(masked.prog, 'uMask'), 1);
  gl.useProgram(plain.prog);
  gl.activeTexture(gl.TEXTURE1);
  R.mask = glTexture(gl, 1, 1, null);
  gl.activeTexture(gl.TEXTURE0);
  return R;
}

// The program and its uniforms; `defs` go before the fragment shader.
function glProgram(gl, defs) {
  const shader = (type, src) => {
    const s = gl.createShader(type);
    gl.shaderSource(s, src);
    gl.compileShader(s);
    return s;
  };
  const prog = gl.createProgram();
  gl.attachShader(prog, shader(gl.VERTEX_SHADER, GL_VS));
  gl.attachShader(prog, shader(gl.FRAGMENT_SHADER, '#version 300 es\n' + defs + GL_FS));
  gl.linkProgram(prog);
  if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) return null;
  const u = {};
  for (const name of ['uSize', 'uTexSize', 'uQ', 'uMaskAt']) u[name] = gl.getUniformLocation(prog, name);
  return { prog, u };
}

// A texture of w × h, transparent or of the given pixels, filtered bilinearly
// as the 2D canvas does, and read clamped at its edges.
function glTexture(gl, w, h, pixels) {
  const t = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, t);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  return t;
}

// A texture of w × h texels that one picture fills, as the batch takes it.
function glWhole(t, w, h) {
  return { t, w, h, r: [0, 0, w, h] };
}

// The texture of a picture, premultiplied, as { t, w, h, r } (r: its box in
// t); GL_UPLOADING while a large one is still going to the card (gl_upload.js);
// null when it cannot be uploaded, and then the frame is drawn another way. Small pictures
// share texture pages, so the pieces showing them go in one draw call. Kept
// per picture object, so pixels replaced under the same key never show stale.
function glTextureOf(R, img, w, h) {
  let e = R.tex.get(img);
  if (!e) {
    e = glUploadBegin(R, img, w, h);
    R.tex.set(img, e);
    R.texels += e.texels;
  }
  R.tex.delete(img);   // most recently used last
  R.tex.set(img, e);
  e.frame = R.frame;
  e.at = R.now;
  return glUploaded(R, e);
}

// Textures of pictures no longer drawn go after a while, and the least recently
// used go as soon as the card holds more than its budget.
function glTrim(R) {
  for (const [img, e] of R.tex) {
    if (e.frame === R.frame) break;
    if (R.texels <= GL_TEX_BUDGET && R.now - e.at < GL_TEX_IDLE) break;
    glUploadUnfence(R.gl, e);
    if (e.page) glPageLeft(R, e.page);
    else if (e.tex) R.gl.deleteTexture(e.tex.t);
    R.texels -= e.texels;
    R.tex.delete(img);
  }
}
