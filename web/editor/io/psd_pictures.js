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

function psdAlpha(rgba) {
  const a = new Uint8Array(rgba.length / 4);
  for (let i = 0; i < a.length; i++) a[i] = rgba[4 * i + 3];
  return a;
}

// The layer's pixels as a PNG data URL (what the project file keeps); the canvas is
// emptied at once so only one layer's pixels live at a time.
async function psdLayerPNG(pixels) {
  const cv = newCanvas(pixels.width, pixels.height);
  try {
    cv.getContext('2d').putImageData(pixels, 0, 0);
    const blob = await new Promise((resolve) => cv.toBlob(resolve, 'image/png'));
    if (!blob) throw new Error(LG('Image impossible à créer.', 'Picture could not be made.'));
    return await fileToDataURL(blob);
  } finally {
    cv.width = cv.height = 0;
  }
}

// The registry entry straight from the pixels: drawing and textures take the bitmap
// (premultiplied, as the stage uploads pictures), so the PNG is never decoded again.
async function psdEntry(pixels, alpha) {
  const src = await psdLayerPNG(pixels);
  const img = await createImageBitmap(pixels, { premultiplyAlpha: 'premultiply' });
  return { w: pixels.width, h: pixels.height, src, img, alpha };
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
    out.push({ L, key, entry: await psdEntry(new ImageData(data, L.w, L.h), psdAlpha(data)) });
  }
  return { pictures: out, unread };
}
