// PSD layers into pictures: the file is read and its layers drawn by the `psd_layers`
// job (in the worker where there is one); each image layer then becomes a registry
// entry (not stored yet) with its key and its place in the world.
'use strict';

// The document's bottom centre is the world origin, y up; each picture centred on its layer.
function psdPlacement(psd, L) {
  return { x: r2(L.left + L.w / 2 - psd.docW / 2), y: r2(psd.docH - (L.top + L.h / 2)) };
}

// A layer name is a name, not a file name: "bras.L" keeps ".L".
function psdLayerKey(name, taken) {
  return freeImageKey(cleanText(name || 'calque').slice(0, NAME_MAX), taken);
}

var PSD_STRIP_BYTES = 4 << 20;

// A layer drawn onto a canvas of its own a strip of rows at a time: besides the
// picture itself, only the strip and the alpha map are made. The canvas is kept in
// memory rather than on the graphics card: its bitmap then moves between threads
// without being read back. With `png` (the window), each strip is deflated too, into
// the layer's PNG (png_write.js) that the project file takes: the save then has no
// picture to read back, which in the window costs more memory than the picture.
async function psdLayerImage(bytes, L, rowsDone, png) {
  const { readers, unread } = await psdChannelReaders(bytes, L);
  const cv = jobCanvas(L.w, L.h), cx = cv.getContext('2d', { willReadFrequently: true });
  const run = png ? pngRun(L.w, true) : null;
  const alpha = new Uint8Array(L.w * L.h);
  const rows = Math.max(1, Math.min(L.h, Math.floor(PSD_STRIP_BYTES / (4 * L.w))));
  const strip = new ImageData(L.w, rows), px = strip.data;
  for (let y0 = 0; y0 < L.h; y0 += rows) {
    const y1 = Math.min(L.h, y0 + rows);
    psdStrip(readers, L, px, y0, y1);
    for (let i = y0 * L.w, e = y1 * L.w, j = 3; i < e; i++, j += 4) alpha[i] = px[j];
    cx.putImageData(strip, 0, y0, 0, 0, L.w, y1 - y0);
    if (run) run.rows(px.subarray(0, (y1 - y0) * L.w * 4));
    rowsDone(y1 - y0);
    await givePageATurn();
  }
  const thumb = await jobThumb(cv, L.w, L.h);
  const src = run ? new Blob([await fileToDataURL(pngFile(L.w, L.h, [run.end()]))]) : null;
  return { img: jobPicture(cv), alpha, unread, thumb, src };
}

// Which of `parts` jobs draws each layer: the largest first, each to the part with the
// fewest pixels so far (every job reckons the same from the same file).
function psdLayerParts(layers, parts) {
  const load = new Array(parts).fill(0), part = new Array(layers.length);
  const order = layers.map((L, i) => i).sort((a, b) => layers[b].w * layers[b].h - layers[a].w * layers[a].h);
  for (const i of order) {
    const p = load.indexOf(Math.min(...load));
    part[i] = p;
    load[p] += layers[i].w * layers[i].h;
  }
  return part;
}

// The file in (a Blob, read here, or its bytes); its document size and, per image layer
// of the job's `part` ([which, of how many]; file order), its index in the file, its place,
// its name, whether hidden, its picture (premultiplied, as the stage takes it), its alpha
// map, whether some channel could not be read and, with `png`, its PNG's data URL as a
// Blob of its text. A refusal throws before any pixel.
WORKER_JOBS.psd_layers = {
  async run({ file, png = false, part = [0, 1] }, job) {
    const data = new Uint8Array(typeof file.arrayBuffer === 'function' ? await file.arrayBuffer() : file);
    const psd = readPSD(data);
    const parts = psdLayerParts(psd.layers, part[1]);
    const mine = psd.layers.map((L, index) => ({ L, index })).filter(({ index }) => parts[index] === part[0]);
    const total = mine.reduce((n, { L }) => n + L.w * L.h, 0);
    const layers = [];
    let done = 0;
    for (const { L, index } of mine) {
      const { img, alpha, unread, thumb, src } = await psdLayerImage(data, L, (n) => job.progress(done += n * L.w, total), png);
      layers.push({ index, name: L.name, left: L.left, top: L.top, w: L.w, h: L.h, hidden: L.hidden, img, alpha, unread: unread > 0, thumb, src });
    }
    return movedWith({ docW: psd.docW, docH: psd.docH, layers });
  },
};

// Jobs the window's import shares a PSD's layers between, its PNGs written there too: each
// reads the file (a copy of it per job). For the 12-layer 4000 × 4000 bench file, 1, 2 and 3
// jobs take 7 to 9.6, 5.1 and 4.6 to 5.4 s, the processes peaking at 1.3, 1.45 and 1.5 to 1.6 GB.
var PSD_PNG_JOBS = 2;

// The layers of every job, in file order, with one progress line for them all.
async function psdLayers(file) {
  const jobs = TW_DESKTOP ? Math.max(1, Math.min(PSD_PNG_JOBS, JOB_WORKERS)) : 1;
  const line = progressLine(LG('Import du PSD', 'PSD import')), done = new Array(jobs).fill(0), total = done.slice();
  const sum = (a) => a.reduce((x, y) => x + y, 0);
  const runs = await Promise.all(done.map((z, p) => runJob('psd_layers', { file, png: !!TW_DESKTOP, part: [p, jobs] }, {
    transfer: [],
    onProgress: (d, t) => { done[p] = d; total[p] = t; line(sum(done), sum(total)); },
  })));
  return { docW: runs[0].docW, docH: runs[0].docH, layers: runs.flatMap((r) => r.layers).sort((a, b) => a.index - b.index) };
}

// The project changes only once every layer has become a picture, so a failure leaves
// it as it was. The workers read the file themselves: reading a large one on the page
// holds it while the bytes are copied out.
async function psdPictures(file) {
  const psd = await psdLayers(file);
  const taken = new Set(), pictures = [], unread = [];
  for (const L of psd.layers) {
    if (L.unread) unread.push(L.name);
    const key = psdLayerKey(L.name, taken);
    taken.add(key);
    pictures.push({ L, key, entry: madePicture(L.img, L.w, L.h, L.alpha, L.thumb, L.src) });
  }
  return { psd, pictures, unread };
}
