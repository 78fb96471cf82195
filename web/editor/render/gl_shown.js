// Mesh triangles that show something: one over transparent texels only
// (with those that filtering reads less than a texel away) changes no pixel
// whatever the blend mode, and is left out: the software renderer samples a
// transparent texel as dearly as any. And the picture's transparent border,
// known once per picture, which tells where the edge fade changes nothing.
'use strict';

var glShownCache = new WeakMap();   // tris -> { alpha, uv, tris, out }
var glClears = new WeakMap();       // alpha map -> { w, h, clear }

// The mesh's triangles minus those over transparent texels only. Kept per
// triangle list while the alpha map, the texture points and the list stay
// the same. With the renderer R, a list not known yet is worked out in the
// frame's upload time (many new meshes at once would hold that frame); past it
// the piece draws all its triangles, the same pixels, and the next frame goes on.
function glShownTris(im, uv, tris, R) {
  if (!im.alpha || !Array.isArray(tris)) return tris;
  let e = glShownCache.get(tris);
  if (!e || e.alpha !== im.alpha || !sameItems(e.uv, uv) || !sameItems(e.tris, tris)) {
    if (R && !glUploadTime(R)) {
      R.uploading = true;
      return tris;
    }
    // plain arrays, as the live lists are: checked against them every frame,
    // and a typed array against an array compares several times slower
    e = { alpha: im.alpha, uv: Array.from(uv), tris: Array.from(tris), out: glOpaqueSome(im, uv, tris) };
    glShownCache.set(tris, e);
  }
  return e.out;
}

function glOpaqueSome(im, uv, tris) {
  const { w, h, alpha } = im, out = [];
  for (let i = 0; i + 2 < tris.length; i += 3) {
    const T = [];
    for (let k = 0; k < 3; k++) T.push(uv[2 * tris[i + k]] * w, uv[2 * tris[i + k] + 1] * h);
    const u0 = Math.min(T[0], T[2], T[4]), u1 = Math.max(T[0], T[2], T[4]);
    const v0 = Math.min(T[1], T[3], T[5]), v1 = Math.max(T[1], T[3], T[5]);
    // anything not a plain box inside the picture is kept as it is
    const x0 = Math.max(0, Math.floor(u0) - 1), x1 = Math.min(w - 1, Math.ceil(u1) + 1);
    const y0 = Math.max(0, Math.floor(v0) - 1), y1 = Math.min(h - 1, Math.ceil(v1) + 1);
    if (!(x0 <= x1 && y0 <= y1) || glAnyAlpha(alpha, w, x0, y0, x1, y1, glOnPicture(T, w, h) ? T : null)) out.push(tris[i], tris[i + 1], tris[i + 2]);
  }
  return out;
}

// Whether a texel of the box x0..x1, y0..y1 shows; with T, the triangle on
// the picture, only one that filtering reads from a point of the triangle.
function glAnyAlpha(alpha, w, x0, y0, x1, y1, T) {
  for (let y = y0; y <= y1; y++) {
    for (let x = x0, o = y * w + x0; x <= x1; x++, o++) if (alpha[o] && (!T || glReadFrom(T, x, y))) return true;
  }
  return false;
}

// Whether the texel points T (x, y pairs) lie on the picture: off it, the
// texels of its border are read, from however far away.
function glOnPicture(T, w, h) {
  for (let i = 0; i < T.length; i += 2) if (!(T[i] >= 0 && T[i] <= w && T[i + 1] >= 0 && T[i + 1] <= h)) return false;
  return true;
}

// Whether filtering reads texel x, y from some point of triangle T: the
// square of points less than a texel from its centre meets the triangle,
// unless a side of the triangle has the whole square beyond it.
function glReadFrom(T, x, y) {
  const s = Math.sign((T[2] - T[0]) * (T[5] - T[1]) - (T[4] - T[0]) * (T[3] - T[1]));
  if (!s) return true;
  for (let k = 0; k < 3; k++) {
    const ax = T[2 * k], ay = T[2 * k + 1], bx = T[(2 * k + 2) % 6], by = T[(2 * k + 3) % 6];
    let beyond = true;
    for (const [cx, cy] of [[x - 0.5, y - 0.5], [x + 1.5, y - 0.5], [x - 0.5, y + 1.5], [x + 1.5, y + 1.5]]) {
      if (s * ((bx - ax) * (cy - ay) - (by - ay) * (cx - ax)) >= 0) { beyond = false; break; }
    }
    if (beyond) return false;
  }
  return true;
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
