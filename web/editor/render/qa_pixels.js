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

function qaReadPixels(im) {
  const { cx } = qaDrawn(im);
  return qaInkPixels(im.alpha, im.w, im.h, (x, y, w, h) => cx.getImageData(x, y, w, h).data);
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

// The verdicts of the pictures in use not judged yet, made ahead of a run by jobs
// (render/qa_verdicts.js), one picture at a time. A picture that fails is left to
// the run, which judges it itself.
async function qaVerdictsAhead() {
  const todo = qaImagesInUse().filter((name) => {
    const im = imageOf(name);
    return im.img && !qaCached(imgQaCache, name, im);
  });
  const progress = progressLine(LG('Vérification des images', 'Checking the pictures'));
  for (let i = 0; i < todo.length; i++) {
    const im = imageOf(todo[i]);
    try {
      // A copy it owns moves faster than one made for the message.
      const r = await runJob('qa_verdict', { pic: pictureInput(im), w: im.w, h: im.h, alpha: im.alpha && im.alpha.slice() });
      if (imageOf(todo[i]) === im) imgQaCache.set(todo[i], { entry: im, r });
    } catch (e) {
      console.warn(e);
    }
    progress(i + 1, todo.length);
  }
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
