// Image registry: every picture once, under a key, with its alpha map.
// Decoding pictures is io/images.js's; this part has no DOM.
'use strict';

var images = Object.create(null);

// Keys come from file names: read them as own entries only.
function imageOf(key) {
  return own(images, key);
}

// Off the picture nothing is opaque; on it, a picture without an alpha map is.
function alphaAt(im, u, v) {
  const x = Math.floor(u), y = Math.floor(v);
  if (!(x >= 0 && y >= 0 && x < im.w && y < im.h)) return 0;
  if (!im.alpha) return 255;
  return im.alpha[y * im.w + x];
}

function cleanName(fileName) {
  const s = String(fileName)
    .replace(/\.[^.]+$/, '')
    .replace(/[^A-Za-z0-9_-]+/g, '_')
    .replace(/^_+|_+$/g, '');
  return s || 'image';
}

function freeImageKey(base) {
  let key = base;
  for (let i = 2; imageOf(key); i++) key = base + '_' + i;
  return key;
}
