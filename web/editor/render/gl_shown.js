// Mesh triangles that show something: one over transparent texels only
// (grown by the texel that filtering also reads) changes no pixel whatever the
// blend mode, and is left out. And the picture's transparent border, known
// once per picture, which tells where the edge fade changes nothing.
'use strict';

var glShownCache = new WeakMap();   // tris -> { alpha, uv, tris, out }
var glClears = new WeakMap();       // alpha map -> { w, h, clear }

// The mesh's triangles minus those over transparent texels only. Kept per
// triangle list while the alpha map, the texture points and the list stay
// the same.
function glShownTris(im, uv, tris) {
  if (!im.alpha || !Array.isArray(tris)) return tris;
  let e = glShownCache.get(tris);
  if (!e || e.alpha !== im.alpha || !sameItems(e.uv, uv) || !sameItems(e.tris, tris)) {
    e = { alpha: im.alpha, uv: Float64Array.from(uv), tris: Float64Array.from(tris), out: glOpaqueSome(im, uv, tris) };
    glShownCache.set(tris, e);
  }
  return e.out;
}

function glOpaqueSome(im, uv, tris) {
  const { w, h, alpha } = im, out = [];
  for (let i = 0; i + 2 < tris.length; i += 3) {
    let u0 = Infinity, v0 = Infinity, u1 = -Infinity, v1 = -Infinity;
    for (let k = 0; k < 3; k++) {
      const j = 2 * tris[i + k], u = uv[j] * w, v = uv[j + 1] * h;
      u0 = Math.min(u0, u); u1 = Math.max(u1, u); v0 = Math.min(v0, v); v1 = Math.max(v1, v);
    }
    // anything not a plain box inside the picture is kept as it is
    const x0 = Math.max(0, Math.floor(u0) - 1), x1 = Math.min(w - 1, Math.ceil(u1) + 1);
    const y0 = Math.max(0, Math.floor(v0) - 1), y1 = Math.min(h - 1, Math.ceil(v1) + 1);
    if (!(x0 <= x1 && y0 <= y1) || glAnyAlpha(alpha, w, x0, y0, x1, y1)) out.push(tris[i], tris[i + 1], tris[i + 2]);
  }
  return out;
}

function glAnyAlpha(alpha, w, x0, y0, x1, y1) {
  for (let y = y0; y <= y1; y++) {
    for (let o = y * w + x0, e = y * w + x1; o <= e; o++) if (alpha[o]) return true;
  }
  return false;
}

// The transparent border of a picture: [columns, rows], the fewer of the
// columns on its left and right and of the rows above and below it; null
// without an alpha map.
function glClearBorder(im) {
  if (!im.alpha) return null;
  const kept = glClears.get(im.alpha);
  if (kept && kept.w === im.w && kept.h === im.h) return kept.clear;
  const { w, h, alpha } = im;
  let left = w, right = w, top = -1, bottom = h;
  for (let y = 0; y < h; y++) {
    let x0 = 0, x1 = w - 1;
    while (x0 < w && !alpha[y * w + x0]) x0++;
    if (x0 === w) continue;
    while (!alpha[y * w + x1]) x1--;
    if (top < 0) top = y;
    bottom = h - 1 - y;
    left = Math.min(left, x0); right = Math.min(right, w - 1 - x1);
  }
  const clear = top < 0 ? [w, h] : [Math.min(left, right), Math.min(top, bottom)];
  glClears.set(im.alpha, { w, h, clear });
  return clear;
}
