// PSD layers into pictures: each image layer of a read file becomes a registry entry
// (not stored yet) with its key and its place in the world.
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
// picture itself, only the strip and the alpha map are made.
async function psdLayerPicture(bytes, L) {
  const { readers, unread } = await psdChannelReaders(bytes, L);
  const cv = newCanvas(L.w, L.h), cx = cv.getContext('2d');
  const alpha = new Uint8Array(L.w * L.h);
  const rows = Math.max(1, Math.min(L.h, Math.floor(PSD_STRIP_BYTES / (4 * L.w))));
  const strip = new ImageData(L.w, rows), px = strip.data;
  for (let y0 = 0; y0 < L.h; y0 += rows) {
    const y1 = Math.min(L.h, y0 + rows);
    psdStrip(readers, L, px, y0, y1);
    for (let i = y0 * L.w, e = y1 * L.w, j = 3; i < e; i++, j += 4) alpha[i] = px[j];
    cx.putImageData(strip, 0, y0, 0, 0, L.w, y1 - y0);
    await givePageATurn();
  }
  return { entry: madePicture(cv, L.w, L.h, alpha), unread };
}

// Layers are decoded and made into pictures one at a time; the project changes only once
// every layer has become a picture, so a failure leaves it as it was.
async function psdPictures(bytes, psd) {
  const taken = new Set(), out = [], unread = [];
  for (const L of psd.layers) {
    const { entry, unread: bad } = await psdLayerPicture(bytes, L);
    if (bad) unread.push(L.name);
    const key = psdLayerKey(L.name, taken);
    taken.add(key);
    out.push({ L, key, entry });
  }
  return { pictures: out, unread };
}
