// Pixels of registry pictures for the quality checks (read back once per
// picture and cached with their verdict), the three image corrections, and
// the pre-fix pictures that "Images d'origine" puts back.
'use strict';

// name -> {entry, d} and name -> {entry, r}: valid while the registry still
// holds that very entry, so a new picture under the same name is read again.
var pixCache = new Map();
var imgQaCache = new Map();
// name -> the registry entry a correction stored: the pictures of QA.orig are
// put back only over pictures that the corrections of this project made.
var qaMade = new Map();

function qaCached(cache, name, im) {
  const c = cache.get(name);
  if (c && c.entry === im) return c;
  cache.delete(name);
  return null;
}

function qaDrawn(im) {
  const cv = newCanvas(im.w, im.h);
  const cx = cv.getContext('2d', { willReadFrequently: true });
  cx.drawImage(im.img, 0, 0);
  return { cv, cx };
}

// The box of the pixels that are not fully transparent, from the alpha map.
function qaInkBox(im) {
  const a = im.alpha, w = im.w;
  if (!a) return [0, 0, w, im.h];
  let x0 = w, y0 = im.h, x1 = -1, y1 = -1;
  for (let y = 0; y < im.h; y++) {
    const row = y * w;
    let l = 0, r = w - 1;
    while (l < w && a[row + l] === 0) l++;
    if (l === w) continue;
    while (a[row + r] === 0) r--;
    if (l < x0) x0 = l;
    if (r > x1) x1 = r;
    if (y0 > y) y0 = y;
    y1 = y;
  }
  return x1 < 0 ? [0, 0, 0, 0] : [x0, y0, x1 + 1, y1 + 1];
}

// Only the inked box is read back: fully transparent pixels read as four zeros anyway.
function qaReadPixels(im) {
  const [x0, y0, x1, y1] = qaInkBox(im);
  const d = new Uint8ClampedArray(4 * im.w * im.h);
  if (x1 <= x0 || y1 <= y0) return d;
  const part = qaDrawn(im).cx.getImageData(x0, y0, x1 - x0, y1 - y0).data;
  if (x0 === 0 && y0 === 0 && x1 === im.w && y1 === im.h) return part;
  const bw = 4 * (x1 - x0);
  for (let y = y0; y < y1; y++) d.set(part.subarray((y - y0) * bw, (y - y0 + 1) * bw), 4 * (y * im.w + x0));
  return d;
}

function qaPix(name) {
  const im = imageOf(name);
  if (!im || !im.img) return null;
  const hit = qaCached(pixCache, name, im);
  if (hit) return hit.d;
  try {
    const d = qaReadPixels(im);
    pixCache.set(name, { entry: im, d });
    return d;
  } catch (e) {
    return null;
  }
}

function qaRGBA(e, x, y) {
  const uv = qaUV(e, x, y);
  if (!uv) return null;
  const u = Math.floor(uv[0]), v = Math.floor(uv[1]);
  if (!(u >= 0 && v >= 0 && u < e.im.w && v < e.im.h)) return null;
  const d = qaPix(e.att.image);
  if (!d) return null;
  const i = 4 * (v * e.im.w + u);
  return [d[i], d[i + 1], d[i + 2], d[i + 3]];
}

function qaImage(name) {
  const im = imageOf(name);
  if (!im) return null;
  const hit = qaCached(imgQaCache, name, im);
  if (hit) return hit.r;
  const d = qaPix(name);
  if (!d) return null;
  const r = qaVerdict(d, im.w, im.h, im.alpha);
  imgQaCache.set(name, { entry: im, r });
  return r;
}

// ---- corrections

function qaCanvasOf(name) {
  const im = imageOf(name);
  if (!im || !im.img) throw new Error('Image illisible : ' + name);
  const { cv, cx } = qaDrawn(im);
  return { cv, cx, data: cx.getImageData(0, 0, im.w, im.h) };
}

function qaForgetPixels(name) {
  pixCache.delete(name);
  imgQaCache.delete(name);
}

async function qaReplaceImage(name, canvas) {
  const im = imageOf(name);
  if (!im) throw new Error('Image illisible : ' + name);
  if (own(QA.orig, name) === undefined) QA.orig[name] = await pictureSrc(im);
  const entry = await loadImageFromSrc(name, canvas.toDataURL('image/png'));
  qaMade.set(name, entry);
  qaForgetPixels(name);
  tintCache.clear();
  return entry;
}

function qaCorrect(name, clean) {
  return Promise.resolve().then(() => {
    const { cv, cx, data } = qaCanvasOf(name);
    clean(data.data, data.width, data.height);
    cx.putImageData(data, 0, 0);
    return qaReplaceImage(name, cv);
  });
}

function fixDetour(name) { return qaCorrect(name, qaDetourPixels); }
function fixDefringe(name) { return qaCorrect(name, qaDefringePixels); }
function fixDebris(name) { return qaCorrect(name, qaDebrisPixels); }

QA_FIXES.detour = (f) => fixDetour(f.image).then(() => true);
QA_FIXES.defringe = (f) => fixDefringe(f.image).then(() => true);
QA_FIXES.debris = (f) => fixDebris(f.image).then(() => true);

// A picture replaced since (another project opened, a generator) is not ours to overwrite.
async function qaRestoreImages() {
  for (const name of Object.keys(QA.orig)) {
    const made = qaMade.get(name);
    if (made && imageOf(name) === made) {
      await loadImageFromSrc(name, QA.orig[name]).catch((e) => console.warn(e));
    }
    qaForgetPixels(name);
  }
  qaForgetImages();
  tintCache.clear();
  req();
}

// The pre-fix pictures belong to the open project: replacing it forgets them.
function qaForgetImages() {
  QA.orig = dict();
  qaMade.clear();
}

PIXEL_CACHES.push(() => { pixCache.clear(); imgQaCache.clear(); });
// Another document (project open, a generator): its pictures are not ours to put
// back, and the fix records made for the old one act on nothing. Undo stays in it.
ON_REPLACE.push((how) => {
  if (how.reason === 'undo') return;
  qaNewDocument();
  qaForgetImages();
});
