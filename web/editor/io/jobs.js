// What the jobs of WORKER_JOBS (core/hooks.js) share: pixel work that runs in the
// editor's worker, or on the page's thread where there is none. Loaded by both;
// io/workers.js runs the jobs. No DOM is needed in a worker: pictures are drawn on an
// OffscreenCanvas there. A job awaits givePageATurn() between slices, so on the page's
// thread it still answers.
'use strict';

// The page draws on its own canvases, as it did before there were workers.
function jobCanvas(w, h) {
  return typeof document === 'undefined' ? new OffscreenCanvas(w, h) : newCanvas(w, h);
}

// What a finished canvas is handed back as: a bitmap where it can move between threads.
function jobPicture(cv) {
  return typeof cv.transferToImageBitmap === 'function' ? cv.transferToImageBitmap() : cv;
}

function pngBlobOf(cv) {
  if (typeof cv.convertToBlob === 'function') return cv.convertToBlob({ type: 'image/png' });
  return new Promise((resolve) => cv.toBlob(resolve, 'image/png'));
}

// The library's small picture of a picture a job makes, as a PNG data URL (null when
// the browser could not make it): made where the job runs, as the picture is.
var THUMB_SIDE = 160;
function thumbSize(w, h) {
  const k = Math.min(1, THUMB_SIDE / Math.max(w, h));
  return [Math.max(1, Math.round(w * k)), Math.max(1, Math.round(h * k))];
}

function thumbCanvas(img, w, h, make) {
  const cv = make(...thumbSize(w, h));
  cv.getContext('2d').drawImage(img, 0, 0, cv.width, cv.height);
  return cv;
}

function jobThumb(img, w, h) {
  return pngDataURLOf(thumbCanvas(img, w, h, jobCanvas));
}

// A picture a job makes from RGBA bytes (w × h): its bitmap, premultiplied as the stage
// takes it, its alpha map and its small picture. The bytes go onto a canvas kept in
// memory, whose bitmap moves, as a PSD layer's does: WebKit's WebGL turns down a bitmap
// a worker made from bytes (createImageBitmap), and the stage would show nothing of it.
async function jobPixelPicture(px, w, h) {
  const cv = jobCanvas(w, h);
  cv.getContext('2d', { willReadFrequently: true }).putImageData(new ImageData(px, w, h), 0, 0);
  const thumb = await jobThumb(cv, w, h);
  return { img: jobPicture(cv), alpha: alphaOfRGBA(px), thumb };
}

// Every buffer, bitmap and port under v (objects and arrays walked), each once: what a
// job's input or result moves instead of copying.
function gatherMovables(v, out) {
  if (ArrayBuffer.isView(v)) out.add(v.buffer);
  else if (typeof ImageBitmap === 'function' && v instanceof ImageBitmap) out.add(v);
  else if (typeof MessagePort === 'function' && v instanceof MessagePort) out.add(v);
  else if (v && typeof v === 'object') for (const x of Object.values(v)) gatherMovables(x, out);
  return out;
}

function movables(v) {
  return [...gatherMovables(v, new Set())];
}

function movedWith(result) {
  return { result, transfer: movables(result) };
}

// A copy of a typed array for a job to own, made a slice at a time with the page
// answering in between: tens of MB copied at once hold it.
var COPY_SLICE = 1 << 20;
async function ownCopy(a) {
  const out = new a.constructor(a.length);
  for (let i = 0; i < a.length; i += COPY_SLICE) {
    out.set(a.subarray(i, i + COPY_SLICE), i);
    await givePageATurn();
  }
  return out;
}

// The bytes of a binary string (what atob gives), one per character: a plain loop, as
// Uint8Array.from with a callback takes seconds on a large file.
function binaryBytes(raw) {
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i) & 0xff;
  return out;
}

// The bytes of a data URL (each %XX one byte), or null when it cannot be read.
function dataURLBytes(src) {
  const m = /^data:([^,]*),(.*)$/s.exec(String(src || ''));
  if (!m) return null;
  try {
    const raw = /;base64$/i.test(m[1]) ? atob(m[2]) : m[2].replace(/%([0-9a-f]{2})/gi, (x, h) => String.fromCharCode(parseInt(h, 16)));
    return binaryBytes(raw);
  } catch (e) {
    return null;
  }
}

// The bytes of a data URL as a Blob of its type (empty when unreadable): a worker may not fetch one.
function dataURLBlob(src) {
  const bytes = dataURLBytes(src);
  return new Blob(bytes ? [bytes] : [], { type: String(src).slice(5).split(/[;,]/)[0] });
}

// A canvas's PNG as a data URL, or null when the browser could not make it.
async function pngDataURLOf(cv) {
  const blob = await pngBlobOf(cv);
  return blob && fileToDataURL(blob);
}

// A registry picture as a job takes it: its data URL when its PNG is at hand (the job
// decodes it), else its pixels over a port, in bands of rows. Decoding an <img> into a
// bitmap holds the page, a file's bytes do not; and a bitmap made on the page is copied
// when it moves to another thread, for as long as its size. `rows`: [first, count] of
// the picture's rows to give (the job's canvas is that high), by default all.
function pictureInput(im, rows = [0, im.h]) {
  const whole = rows[0] === 0 && rows[1] === im.h;
  if (whole && hasPictureSrc(im) && isImageDataURL(im.src)) return { src: im.src };
  const ch = new MessageChannel();
  sendBands(im.img, im.w, rows, ch.port1);
  return { bands: ch.port2 };
}

// Pixels a band: a copy the page makes in a few tens of ms.
var PICTURE_BAND_PIXELS = 1 << 20;

// Each band moves on its own, the page answering in between; the last message says
// whether they all went. A band is drawn onto a canvas of its own, kept in memory
// rather than on the card, and that canvas's bitmap moves: WebKit reads the whole
// picture again for each band it crops out of a bitmap, and for the first band it
// draws onto a card's canvas (100 to 300 ms for 4000 × 4000), a band at a time here.
async function sendBands(img, w, [top, h], port) {
  const rows = Math.max(1, Math.floor(PICTURE_BAND_PIXELS / w));
  let cv = null;
  try {
    for (let y = 0; y < h; y += rows) {
      const n = Math.min(rows, h - y);
      if (!cv || cv.height !== n) cv = jobCanvas(w, n);
      const cx = cv.getContext('2d', { willReadFrequently: true });
      cx.clearRect(0, 0, w, n);
      cx.drawImage(img, 0, top + y, w, n, 0, 0, w, n);
      const band = await createImageBitmap(cv);
      port.postMessage({ y, band }, [band]);
      await nextTask();
    }
    port.postMessage({ end: true });
  } catch (e) {
    port.postMessage({ end: true, failed: true });
  } finally {
    if (cv) cv.width = cv.height = 0;
  }
}

// A w × h canvas holding the picture pictureInput gave, and its context.
async function inputCanvas(pic, w, h) {
  const cv = jobCanvas(w, h), cx = cv.getContext('2d', { willReadFrequently: true });
  if (pic.src) {
    const img = await createImageBitmap(dataURLBlob(pic.src));
    cx.drawImage(img, 0, 0);
    img.close();
  } else {
    await receiveBands(pic.bands, ({ y, band }) => cx.drawImage(band, 0, y));
  }
  return { cv, cx };
}

// Each band as it comes, in order: onBand({ y, band }), the band closed after it.
function receiveBands(port, onBand) {
  return new Promise((resolve, reject) => {
    port.onmessage = ({ data }) => {
      if (!data.end) {
        try {
          onBand(data);
        } finally {
          data.band.close();
        }
        return;
      }
      port.close();
      if (data.failed) reject(new Error(LG('Image illisible.', 'Unreadable image.')));
      else resolve();
    };
  });
}

// Work written as a generator that yields between its parts, and returns the result:
// run at once where a caller needs it now, or with the page answering between parts.
function runSteps(steps) {
  for (let r = steps.next(); ; r = steps.next()) if (r.done) return r.value;
}

async function runStepsInTurns(steps) {
  for (let r = steps.next(); ; r = steps.next()) {
    if (r.done) return r.value;
    await givePageATurn();
  }
}

var ONE_MODEL_TRIES = 3;

// runStepsInTurns of makeSteps(), whose result must be of one model: an edit meanwhile
// starts it again, and after a few tries it finishes at once.
async function runStepsOnOneModel(makeSteps) {
  for (let i = 0; i < ONE_MODEL_TRIES; i++) {
    const steps = makeSteps();
    let r = steps.next();
    const rev = modelRevNow();
    while (!r.done) {
      await givePageATurn();
      if (modelRevNow() !== rev) break;
      r = steps.next();
    }
    if (r.done) return r.value;
  }
  return runSteps(makeSteps());
}
