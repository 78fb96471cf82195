// Texture pages: small pictures laid side by side in a few large textures, so
// that the pieces showing them are drawn by one call instead of one each (each
// call costs the software renderer about as much as a piece's pixels).
// Pictures go in rows, never move, and leave their place empty when dropped; a
// page goes once none of its pictures is left.
'use strict';

var GL_PAGE = 2048;       // texels a side, at most the card's largest texture
var GL_PAGE_PICTURE = 1024; // larger pictures keep a texture of their own
var GL_PAGE_GAP = 2;      // empty texels between pictures
var GL_PAGES = 4;         // pages at most; more pictures get their own textures

// The page with room for a w × h picture, made when needed (its texture with
// its first picture's rows, glUploadTarget); null when the picture keeps a
// texture of its own.
function glPageFor(R, w, h) {
  if (Math.max(w, h) > GL_PAGE_PICTURE) return null;
  for (const P of R.pages) if (glPlace(P, w, h)) return P;
  if (R.pages.length >= GL_PAGES) return null;
  const side = Math.min(GL_PAGE, R.gl.getParameter(R.gl.MAX_TEXTURE_SIZE));
  if (side < GL_PAGE_PICTURE) return null;
  const P = { t: null, side, x: 0, y: 0, rowH: 0, live: 0, at: null };
  R.pages.push(P);
  return glPlace(P, w, h) ? P : null;
}

// Finds the place of a w × h picture on page P (left in P.at), the current
// row first, else a new row below it.
function glPlace(P, w, h) {
  const next = P.x + w > P.side;
  const x = next ? 0 : P.x, y = next ? P.y + P.rowH + GL_PAGE_GAP : P.y;
  if (y + h > P.side) return false;
  if (next) P.rowH = 0;
  P.at = [x, y];
  P.x = x + w + GL_PAGE_GAP;
  P.y = y;
  P.rowH = Math.max(P.rowH, h);
  return true;
}

function glPageLeft(R, P) {
  if (--P.live > 0) return;
  R.gl.deleteTexture(P.t);
  R.pages.splice(R.pages.indexOf(P), 1);
}
