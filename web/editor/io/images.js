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
      resolve({ w, h, src, img, alpha: alpha && alpha.length === w * h ? alpha : alphaMap(img, w, h) });
    };
    img.onerror = fail;
    img.src = src;
  });
}

function loadImageFromSrc(key, src) {
  return decodeImage(key, src).then((entry) => {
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
    const px = cx.getImageData(0, 0, w, h).data;
    const a = new Uint8Array(w * h);
    for (let i = 0; i < a.length; i++) a[i] = px[4 * i + 3];
    return a;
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
    out.push([key, await decodeImage(key, src)]);
  }
  return out;
}
