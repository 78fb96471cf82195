// Pictures into the registry: decoding data URLs and files, alpha maps.
'use strict';

// Only pictures carried inside the project: nothing fetched from outside, and
// every canvas they touch stays readable.
function isImageDataURL(src) {
  return typeof src === 'string' && /^data:image\/[a-z0-9.+-]+[;,]/i.test(src);
}

// The registry entry of a picture, not stored: project open decodes a whole file first.
// A caller that made the pixels itself gives their alpha map (w·h bytes) and spares a readback.
function decodeImage(key, src, alpha) {
  return new Promise((resolve, reject) => {
    const fail = () => reject(new Error('Image illisible : ' + key));
    if (!isImageDataURL(src)) return fail();
    const img = new Image();
    img.onload = () => {
      const w = img.naturalWidth, h = img.naturalHeight;
      if (!w || !h) return fail();
      // A right header over garbage data still loads; only decoding it all tells. The
      // bitmap, premultiplied as the stage takes pictures, is what gets drawn: the stage
      // sends a large picture to the card in bands, and from an <img> each band decodes
      // the whole file again.
      createImageBitmap(img, { premultiplyAlpha: 'premultiply' }).then((bmp) => {
        resolve({ w, h, src, img: bmp, alpha: alpha && alpha.length === w * h ? alpha : alphaMap(bmp, w, h) });
      }, fail);
    };
    img.onerror = fail;
    img.src = src;
  });
}

function loadImageFromSrc(key, src) {
  // a slip rejects, as a failed decoding does
  return new Promise((resolve) => {
    argCheck(typeof key === 'string' && key, 'loadImageFromSrc', 'nom d’image attendu', 'image name expected');
    // A key past the bound would make a project that no longer opens.
    argCheck(key.length <= NAME_MAX, 'loadImageFromSrc', 'nom d’image de plus de ' + NAME_MAX + ' caractères',
      'image name longer than ' + NAME_MAX + ' characters');
    resolve(decodeImage(key, src));
  }).then((entry) => {
    images[key] = entry;
    return entry;
  });
}

function alphaMap(img, w, h) {
  try {
    const cv = document.createElement('canvas');
    cv.width = w; cv.height = h;
    const cx = cv.getContext('2d', { willReadFrequently: true });
    cx.drawImage(img, 0, 0);
    return alphaOfRGBA(cx.getImageData(0, 0, w, h).data);
  } catch (e) {
    return null;
  }
}

function fileToDataURL(file) {
  return new Promise((resolve, reject) => {
    const rd = new FileReader();
    rd.onload = () => resolve(rd.result);
    rd.onerror = () => reject(rd.error || new Error('Image illisible : ' + file.name));
    rd.readAsDataURL(file);
  });
}

// A macrotask, not an animation frame: a hidden tab gets no animation frames and a
// long run would wait for ever.
function nextTask() {
  return new Promise((resolve) => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => { ch.port1.close(); resolve(); };
    ch.port2.postMessage(0);
  });
}

// Long work on pictures lets the page answer about every 40 ms.
var pageTurnAt = 0;
async function givePageATurn() {
  if (performance.now() - pageTurnAt < 40) return;
  await nextTask();
  pageTurnAt = performance.now();
}

function newCanvas(w, h) {
  const cv = document.createElement('canvas');
  cv.width = w; cv.height = h;
  return cv;
}

function isPictureFile(f) {
  return String((f && f.type) || '').includes('image/');
}

// Names the chosen or dropped files that are not pictures.
function skippedFilesText(files) {
  if (!files.length) return '';
  const fr = files.map((f) => '« ' + f.name + ' »').join(', ');
  const en = files.map((f) => '“' + f.name + '”').join(', ');
  return files.length === 1
    ? LG(fr + ' ignoré : ce n’est pas une image.', en + ' skipped: it is not a picture.')
    : LG(fr + ' ignorés : ce ne sont pas des images.', en + ' skipped: they are not pictures.');
}

// Decodes every file before anything changes, under keys unique among themselves too.
async function decodeImageFiles(list) {
  const keys = new Set();
  const out = [];
  for (const f of list) {
    const key = freeImageKey(cleanName(f.name), keys);
    keys.add(key);
    const src = await fileToDataURL(f).catch(() => '');
    const im = await decodeImage(key, src).catch(() => null);
    if (!im) throw new Error('Image illisible : ' + shownName(f.name));
    out.push([key, im]);
  }
  return out;
}

// A picture made in the page (a PSD layer, a cut piece): drawn from `img`, a bitmap
// or canvas holding it premultiplied, as the stage uploads pictures. Its PNG, which only
// the project file and a few panels read, is made the first time it is asked for
// (`src` on the page's thread, pictureSrcBlob and pictureSrc off it).
// `thumb`: its small picture (jobThumb), when the job made one; `srcBlob`: its PNG's
// data URL as a Blob of its text (pictureSrcBlob), when the job made that too.
function madePicture(img, w, h, alpha, thumb, srcBlob) {
  const entry = { w, h, img, alpha };
  Object.defineProperty(entry, 'src', { enumerable: true, configurable: true, get: () => keepSrc(entry, pngNow(entry)) });
  if (thumb) pictureThumbs.set(entry, thumb);
  if (srcBlob) srcBlobs.set(entry, Promise.resolve(srcBlob));
  return entry;
}

// The small picture the library shows: the PNG when it is made, else one of its own
// (made by the picture's job, or here the first time): the library never makes a
// whole PNG just to show it.
var pictureThumbs = new WeakMap();
function pictureThumb(im) {
  if (hasPictureSrc(im)) return im.src;
  if (!pictureThumbs.has(im)) pictureThumbs.set(im, thumbCanvas(im.img, im.w, im.h, newCanvas).toDataURL('image/png'));
  return pictureThumbs.get(im);
}

function keepSrc(entry, src) {
  Object.defineProperty(entry, 'src', { value: src, enumerable: true, configurable: true, writable: true });
  return src;
}

// Whether reading `src` costs nothing: the PNG is already made.
function hasPictureSrc(entry) {
  const d = Object.getOwnPropertyDescriptor(entry, 'src');
  return !!d && 'value' in d;
}

function pictureCanvas(entry) {
  const cv = newCanvas(entry.w, entry.h);
  cv.getContext('2d').drawImage(entry.img, 0, 0);
  return cv;
}

function pngNow(entry) {
  const cv = pictureCanvas(entry);
  try {
    return cv.toDataURL('image/png');
  } finally {
    cv.width = cv.height = 0;
  }
}

// The PNG of a canvas as a Blob of its data URL's text.
async function pngSrcBlob(cv) {
  const src = await pngDataURLOf(cv);
  if (!src) throw new Error('Image illisible : PNG');
  return new Blob([src]);
}

// A picture's PNG (see pngSrcBlob), from its pixels as pictureInput gives them.
WORKER_JOBS.png = {
  async run({ pic, w, h }) {
    const { cv } = await inputCanvas(pic, w, h);
    return { result: await pngSrcBlob(cv) };
  },
};

// A bitmap's straight RGBA, read through `cv` (sized to it).
function bitmapPixels(img, cv) {
  if (cv.width !== img.width || cv.height !== img.height) Object.assign(cv, { width: img.width, height: img.height });
  const cx = cv.getContext('2d', { willReadFrequently: true });
  cx.clearRect(0, 0, cv.width, cv.height);
  cx.drawImage(img, 0, 0);
  return cx.getImageData(0, 0, cv.width, cv.height).data;
}

// A run of a picture's rows deflated (pngRun), from its pixels as pictureInput gives
// them: each band deflated as it comes, while the page draws the next.
WORKER_JOBS.png_run = {
  async run({ pic, w, h, last, opaque }) {
    const run = pngRun(w, last, opaque), { cv, cx } = pic.bands ? { cv: jobCanvas(1, 1) } : await inputCanvas(pic, w, h);
    try {
      if (pic.bands) await receiveBands(pic.bands, ({ band }) => run.rows(bitmapPixels(band, cv)));
      else canvasRows(run, cx, w, h);
      return movedWith(run.end());
    } finally {
      cv.width = cv.height = 0;
    }
  },
};

// The PNG of a picture's runs, as pngSrcBlob gives it.
WORKER_JOBS.png_file = {
  async run({ w, h, runs, opaque }) {
    return { result: new Blob([await fileToDataURL(pngFile(w, h, runs, opaque))]) };
  },
};

// The runs of a picture go to the workers at once, each reading its rows once it starts;
// their joining goes ahead of the other pictures' runs, which then hold it no longer.
async function ownPNGSrcBlob(entry) {
  const { w, h } = entry, rows = pngRunRows(w, h), opaque = allOpaque(entry.alpha);
  const run = (r, i) => runJob('png_run', () => ({ pic: pictureInput(entry, r), w, h: r[1], last: i === rows.length - 1, opaque }));
  return runJob('png_file', { w, h, runs: await Promise.all(rows.map(run)), opaque }, { first: true });
}

// The window writes its PNGs with png_write.js: WebKitGTK's encoder takes 8 times as long
// as Chromium's.
function madeSrcBlob(entry) {
  if (TW_DESKTOP) return ownPNGSrcBlob(entry);
  return runJob('png', () => ({ pic: pictureInput(entry), w: entry.w, h: entry.h }));
}

// A picture's data URL as a Blob of its text, made off the page's thread and kept: the
// project file joins these, so the page never holds the whole file's text. A picture
// whose data URL is there already gives that.
const srcBlobs = new WeakMap();
function pictureSrcBlob(entry) {
  if (srcBlobs.has(entry)) return srcBlobs.get(entry);
  if (hasPictureSrc(entry)) return Promise.resolve(new Blob([entry.src]));
  const made = madeSrcBlob(entry);
  srcBlobs.set(entry, made);
  made.catch(() => srcBlobs.delete(entry));
  return made;
}

// The PNG's data URL without holding the page.
function pictureSrc(entry) {
  if (hasPictureSrc(entry)) return Promise.resolve(entry.src);
  return pictureSrcBlob(entry).then((b) => b.text()).then((src) => (hasPictureSrc(entry) ? entry.src : keepSrc(entry, src)));
}
