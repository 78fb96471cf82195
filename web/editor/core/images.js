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

// A key or piece name from any text: ASCII letters, digits, "_" and "-".
function cleanText(text) {
  const s = String(text).replace(/[^A-Za-z0-9_-]+/g, '_').replace(/^_+|_+$/g, '');
  return s || 'image';
}

function cleanName(fileName) {
  return cleanText(String(fileName).replace(/\.[^.]+$/, ''));
}

// The first of base, base_2, base_3, … that neither the registry nor `taken` holds,
// each within NAME_MAX.
function freeImageKey(base, taken) {
  base = fitName(base);
  let key = base;
  for (let i = 2; imageOf(key) || (taken && taken.has(key)); i++) key = suffixedName(base, '_' + i);
  return key;
}
