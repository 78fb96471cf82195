// PSD layers into pictures: each image layer of a read file becomes a registry entry
// (not stored yet) with its key and its place in the world.
'use strict';

// The document's bottom centre is the world origin, y up; each picture centred on its layer.
function psdPlacement(psd, L) {
  return { x: r2(L.left + L.w / 2 - psd.docW / 2), y: r2(psd.docH - (L.top + L.h / 2)) };
}

// A layer name is a name, not a file name: "bras.L" keeps ".L".
function psdLayerKey(name, taken) {
  return freeImageKey(cleanText(name || 'calque'), taken);
}

// Layers are decoded and made into pictures one at a time; the project changes only once
// every layer has become a picture, so a failure leaves it as it was.
async function psdPictures(bytes, psd) {
  const taken = new Set(), out = [], unread = [];
  for (const L of psd.layers) {
    const { data, unread: bad } = await psdLayerPixels(bytes, L);
    if (bad) unread.push(L.name);
    const key = psdLayerKey(L.name, taken);
    taken.add(key);
    out.push({ L, key, entry: await pixelPicture(new ImageData(data, L.w, L.h)) });
  }
  return { pictures: out, unread };
}
