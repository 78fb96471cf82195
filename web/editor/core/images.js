// Image registry: every picture once, under a key, with its alpha map.
// Decoding pictures is io/images.js's; this part has no DOM.
'use strict';

var images = Object.create(null);

// Keys of the pictures the user brought in (with the project opened, or imported): a
// project file keeps them even once no piece shows them. A picture made for a change
// (a joint cap, a cut piece) is kept only while a piece uses it, so undoing the change
// leaves the file as it was.
const keptPictures = new Set();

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

// The registry's keys the attachments use, each once, in first-met order: every slot's
// own, then every other skin's replacements for it.
function usedImageKeys() {
  const keys = [];
  const seen = new Set();
  const add = (att) => {
    if (attIs(att, 'picture') && imageOf(att.image) && !seen.has(att.image)) {
      seen.add(att.image);
      keys.push(att.image);
    }
  };
  for (const sl of S.slots) {
    for (const att of Object.values(sl.atts || {})) add(att);
    for (const sk of S.skins.slice(1)) for (const att of Object.values((sk.atts || {})[sl.id] || {})) add(att);
  }
  return keys;
}

// The registry's keys a project file holds, in the registry's order.
function savedPictureKeys() {
  const used = new Set(usedImageKeys());
  return Object.keys(images).filter((k) => used.has(k) || keptPictures.has(k));
}
