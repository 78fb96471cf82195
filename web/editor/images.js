// Image registry: every picture once, under a key, with its alpha map.

var images = Object.create(null);

// Keys come from file names: read them as own entries only.
function imageOf(key) {
  return own(images, key);
}

// Only pictures carried inside the project: nothing fetched from outside, and
// every canvas they touch stays readable.
function isImageDataURL(src) {
  return typeof src === 'string' && /^data:image\/[a-z0-9.+-]+[;,]/i.test(src);
}

// The registry entry of a picture, not stored: project open decodes a whole file first.
function decodeImage(key, src) {
  return new Promise((resolve, reject) => {
    const fail = () => reject(new Error('Image illisible : ' + key));
    if (!isImageDataURL(src)) return fail();
    const img = new Image();
    img.onload = () => {
      const w = img.naturalWidth, h = img.naturalHeight;
      if (!w || !h) return fail();
      resolve({ w, h, src, img, alpha: alphaMap(img, w, h) });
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

// Off the picture nothing is opaque; on it, a picture without an alpha map is.
function alphaAt(im, u, v) {
  const x = Math.floor(u), y = Math.floor(v);
  if (!(x >= 0 && y >= 0 && x < im.w && y < im.h)) return 0;
  if (!im.alpha) return 255;
  return im.alpha[y * im.w + x];
}

function fileToDataURL(file) {
  return new Promise((resolve, reject) => {
    const rd = new FileReader();
    rd.onload = () => resolve(rd.result);
    rd.onerror = () => reject(rd.error || new Error('Image illisible : ' + file.name));
    rd.readAsDataURL(file);
  });
}

function cleanName(fileName) {
  const s = String(fileName)
    .replace(/\.[^.]+$/, '')
    .replace(/[^A-Za-z0-9_-]+/g, '_')
    .replace(/^_+|_+$/g, '');
  return s || 'image';
}

function freeImageKey(base, taken) {
  let key = base;
  for (let i = 2; imageOf(key) || (taken && taken.has(key)); i++) key = base + '_' + i;
  return key;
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

// Every file is decoded before anything changes: a batch with an unreadable picture
// adds nothing and takes no undo step.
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

async function addImageFiles(files) {
  const all = Array.from(files || []);
  const list = all.filter(isPictureFile);
  const skipped = skippedFilesText(all.filter((f) => !isPictureFile(f)));
  if (!list.length) {
    if (skipped) toast(skipped);
    return;
  }
  const decoded = await decodeImageFiles(list);
  pushUndo();
  let left, bottom;
  if (S.slots.length) {
    const B = sceneBounds(computePose(false, 0));
    left = B.x1 + 60; bottom = B.y0;
  } else {
    left = -(list.length - 1) * 120 / 2; bottom = 0;
  }
  for (const [key, im] of decoded) {
    images[key] = im;
    const region = { type: 'region', image: key, x: r2(left + im.w / 2), y: r2(bottom + im.h / 2), rotation: 0, scaleX: 1, scaleY: 1 };
    S.slots.push({ id: nid('s'), name: uniqueName(key, S.slots), bone: 'root', attachment: key, atts: { [key]: region } });
    left += im.w + 30;
  }
  refreshAll();
  fit();
  const n = list.length;
  toast(LG(n + ' image(s) ajoutée(s). Place-les pour assembler ton personnage.', n + ' image(s) added. Arrange them to assemble your character.') +
    (skipped ? ' ' + skipped : ''));
}
