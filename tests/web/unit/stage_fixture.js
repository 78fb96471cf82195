// The editor's stage and panel scripts in a vm context: a stage canvas box of
// 800 × 600 at (10, 20), no other element, toasts collected in `toasts`.
'use strict';
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const { bone, anim, near } = require('./pose_fixture.js');

const SCRIPTS = editorScripts(['core', 'io', 'render', 'ui']);
const BOX = { left: 10, top: 20, width: 800, height: 600 };

function stage(state = {}, view = {}) {
  const canvas = { getBoundingClientRect: () => BOX };
  const document = { getElementById: (id) => (id === 'stage' ? canvas : null), querySelectorAll: () => [] };
  const ctx = loadScripts(SCRIPTS, { document, requestAnimationFrame: () => 0 });
  ctx.toasts = [];
  ctx.toast = (m) => ctx.toasts.push(m);
  ctx.setText = () => {};
  const S = { bones: [bone('root', null)], slots: [], anims: [anim()], cons: [], ...state };
  ctx.$(`S = ${JSON.stringify(S)}; ensureModel(); Object.assign(V, ${JSON.stringify(view)});`);
  return ctx;
}

// An opaque w × h picture in the registry (a null alpha map counts as opaque),
// or one whose alpha comes from alphaOf(u, v).
function picture(ctx, key, w, h, alphaOf) {
  ctx.$(`images[${JSON.stringify(key)}] = { w: ${w}, h: ${h}, img: {}, src: 'data:image/png;base64,', alpha: null }`);
  if (!alphaOf) return;
  const a = [];
  for (let v = 0; v < h; v++) for (let u = 0; u < w; u++) a.push(alphaOf(u, v));
  ctx.$(`images[${JSON.stringify(key)}].alpha = Uint8Array.from(${JSON.stringify(a)})`);
}

function region(image, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1) {
  return { type: 'region', image, x, y, rotation, scaleX, scaleY };
}

function slot(id, bone, atts, attachment = Object.keys(atts)[0]) {
  return { id, name: id, bone, attachment, atts };
}

// A gesture in screen points: press, moves, release.
function gesture(ctx, points, mods = {}) {
  const m = JSON.stringify(mods);
  const [p0, ...rest] = points;
  ctx.$(`drag = pressAt(${p0[0]}, ${p0[1]}, ${m}) || null`);
  for (const p of rest) ctx.$(`dragTo(${p[0]}, ${p[1]}, ${m})`);
  ctx.$('dragEnd()');
}

const screenOf = (ctx, p) => plain(ctx.$(`w2s(${JSON.stringify(p)})`));

module.exports = { stage, picture, region, slot, gesture, screenOf, bone, anim, plain, near, BOX };
