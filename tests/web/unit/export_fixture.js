// Projects for the export tests, built straight as model records, with images
// given as size and alpha map (no pixels are decoded in Node).
'use strict';
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const { rng } = require('../lib/rng.js');

const SCRIPTS = editorScripts(['core', 'io', 'render']);

function bone(id, parent, x = 0, y = 0, rotation = 0, length = 0, scaleX = 1, scaleY = 1) {
  return { id, name: id, parent, x, y, rotation, scaleX, scaleY, length };
}

function anim(extra = {}) {
  return { name: 'a', duration: 2, bones: {}, slots: {}, deform: {}, ...extra };
}

function region(image, extra = {}) {
  return { type: 'region', image, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, ...extra };
}

function slot(id, boneId, atts, extra = {}) {
  return { id, name: id, bone: boneId, attachment: Object.keys(atts)[0] || null, atts, ...extra };
}

// alpha: a function (x, y) -> 0..255, or null for an image without a map.
function addImage(ctx, key, w, h, alpha = () => 255) {
  const a = alpha && new Uint8Array(w * h);
  if (a) for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) a[y * w + x] = alpha(x, y);
  ctx.images[key] = { w, h, src: 'data:image/png;base64,', img: { key }, alpha: a };
}

// A fake canvas that records what is drawn on it.
function fakeDocument(log) {
  return {
    createElement: () => ({
      width: 0, height: 0,
      getContext: () => ({ drawImage: (img, ...rest) => log.push([img.key, ...rest]) }),
    }),
  };
}

function page(state = {}, imgs = {}) {
  const drawn = [];
  const toasts = [];
  const ctx = loadScripts(SCRIPTS, { TextEncoder, Blob, atob, document: fakeDocument(drawn) });
  ctx.toast = (m) => toasts.push(m);
  ctx.drawn = drawn;
  ctx.toasts = toasts;
  for (const [k, [w, h, alpha]] of Object.entries(imgs)) addImage(ctx, k, w, h, alpha);
  const S = { bones: [bone('root', null)], slots: [], anims: [anim()], cons: [], ...state };
  ctx.$(`S = ${JSON.stringify(S)}; ensureModel();`);
  return ctx;
}


const near = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;

module.exports = { page, bone, anim, region, slot, addImage, rng, plain, near };
