// Large pictures go to the card in bands of rows, a few each frame: uploading
// one whole holds the page for as long as it takes (seconds for a large import
// on a software renderer). Until its last band is in, the stage leaves the
// picture out, as it does a picture not loaded yet: drawing those frames
// through the 2D canvas instead costs more than the upload saves. Smaller
// pictures go whole, as many a frame as its upload time allows. Off-screen
// renders and exports never come here: they draw through their own 2D
// canvases, every picture whole.
'use strict';

var GL_UPLOADING = { uploading: true };   // a texture not whole yet
var GL_SPREAD_TEXELS = 1024 * 1024;       // larger pictures go over several frames
var GL_BAND_TEXELS = 256 * 1024;          // texels a band
var GL_UPLOAD_MS = 8;                     // ms of uploading a frame, past its first band

// The rows of the next band of a picture w texels wide, rows of its h already
// in: as many as fit in `texels`, at least one, no more than are left.
function glBandRows(w, h, rows, texels) {
  return Math.max(0, Math.min(h - rows, Math.max(1, Math.floor(texels / w))));
}

// An upload begun: the picture's place, in a page of small pictures or in a
// texture of its own, as the batch will take it once the rows are all in; the
// texture itself is made when its first rows go (glUploadTarget).
// A picture larger than the card's textures fails at once.
function glUploadBegin(R, img, w, h) {
  const page = glPageFor(R, w, h);
  const e = { img, w, h, rows: 0, page, texels: w * h, tex: null, fence: null, done: false };
  if (!page && Math.max(w, h) > R.gl.getParameter(R.gl.MAX_TEXTURE_SIZE)) return Object.assign(e, { done: true, texels: 0 });
  if (page) {
    const [x, y] = page.at;
    page.live++;
    e.tex = { t: null, w: page.side, h: page.side, r: [x, y, x + w, y + h] };
  } else {
    e.tex = glWhole(null, w, h);
  }
  return e;
}

// Making a texture costs about as much as filling it (WebKit clears a 4000 × 4000
// one on the page's thread for 60 to 160 ms): it is made within the frame's upload
// time, the new pictures of one frame do not all make theirs at once, and a picture
// that goes in bands makes its texture in a step of its own, as a band is.
function glUploadTarget(R, e) {
  if (!e.page) e.tex.t = glTexture(R.gl, e.w, e.h, null);
  else e.tex.t = e.page.t || (e.page.t = glTexture(R.gl, e.page.side, e.page.side, null));
}

// The picture's texture once whole (null when the card could not take it),
// else GL_UPLOADING; each call goes on with the upload while the frame's time
// for it lasts, at least one band a frame.
function glUploaded(R, e) {
  if (e.fence) glUploadChecked(R, e);
  if (!e.done) glUploadMore(R, e);
  // Until the card has answered, the next frame asks again: a picture it turned down
  // shows nothing in this frame, and no other frame may come to draw it another way.
  if (e.fence) R.checking = true;
  return e.done ? e.tex : GL_UPLOADING;
}

// Small pictures share the frame's time too: the card does the work after the
// calls return and the frame's commit waits for it, so many at once hold that frame.
function glUploadMore(R, e) {
  const gl = R.gl, whole = e.texels <= GL_SPREAD_TEXELS;
  if (!glUploadTime(R)) {
    R.uploading = true;
    return;
  }
  if (!e.tex.t) {
    glUploadTarget(R, e);
    if (!whole && !glUploadTime(R)) {
      R.uploading = true;
      return;
    }
  }
  gl.bindTexture(gl.TEXTURE_2D, e.tex.t);
  while (e.rows < e.h) {
    const n = whole ? e.h - e.rows : glBandRows(e.w, e.h, e.rows, GL_BAND_TEXELS);
    if (!glPutRows(gl, e.img, e.tex.r[0], e.tex.r[1], e.rows, e.w, n)) {
      glUploadFailed(R, e);
      return;
    }
    e.rows += n;
    if (e.rows < e.h && !glUploadTime(R)) {
      R.uploading = true;   // the next frame goes on
      return;
    }
  }
  e.done = true;
  e.fence = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// Whether this frame has time left for uploads (and new meshes' tables,
// glShownTris); its first upload starts it.
function glUploadTime(R) {
  if (R.uploadedAt === R.frame) return performance.now() - R.uploadFrom <= GL_UPLOAD_MS;
  R.uploadedAt = R.frame;
  R.uploadFrom = performance.now();
  return true;
}

// Whether the card took the picture (out of memory) is asked once it is done
// with the rows: getError waits for all the work sent before it, so asking any
// sooner holds the page for as long. Until then the picture is drawn; should
// the card have failed it, the next frames drawn go through the 2D canvas.
function glUploadChecked(R, e) {
  const gl = R.gl;
  if (gl.getSyncParameter(e.fence, gl.SYNC_STATUS) !== gl.SIGNALED) return;
  glUploadUnfence(gl, e);
  if (gl.getError() !== gl.NO_ERROR) glUploadFailed(R, e);
}

function glUploadUnfence(gl, e) {
  if (!e.fence) return;
  gl.deleteSync(e.fence);
  e.fence = null;
}

// A picture the card cannot take keeps no texture: the frames that show it go
// through the 2D canvas.
function glUploadFailed(R, e) {
  if (e.page) glPageLeft(R, e.page);
  else R.gl.deleteTexture(e.tex.t);
  R.texels -= e.texels;
  Object.assign(e, { done: true, page: null, tex: null, texels: 0 });
}

// Rows from `row` on, n of them, of the picture's pixels, premultiplied, at
// x, y + row of the bound texture; false when WebGL cannot take the picture.
function glPutRows(gl, img, x, y, row, w, n) {
  let taken = true;
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
  gl.pixelStorei(gl.UNPACK_SKIP_ROWS, row);
  try {
    gl.texSubImage2D(gl.TEXTURE_2D, 0, x, y + row, w, n, gl.RGBA, gl.UNSIGNED_BYTE, img);
  } catch (err) { taken = false; }   // not a picture WebGL can take
  gl.pixelStorei(gl.UNPACK_SKIP_ROWS, 0);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  return taken;
}
