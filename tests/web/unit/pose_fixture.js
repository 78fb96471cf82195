// Small projects for the pose and key tests, built straight as model records.
'use strict';
const { loadScripts, editorScripts, plain } = require('../lib/load.js');

const LAYERS = ['core', 'io', 'render'];

function bone(id, parent, x = 0, y = 0, rotation = 0, length = 0, scaleX = 1, scaleY = 1) {
  return { id, name: id, parent, x, y, rotation, scaleX, scaleY, length };
}

function anim(extra = {}) {
  return { name: 'a', duration: 2, bones: {}, slots: {}, deform: {}, ...extra };
}

// A fresh page context holding the given project (completed by ensureModel).
function page(state = {}, layers = LAYERS) {
  const ctx = loadScripts(editorScripts(layers));
  const S = { bones: [bone('root', null)], slots: [], anims: [anim()], cons: [], ...state };
  ctx.$(`S = ${JSON.stringify(S)}; ensureModel();`);
  return ctx;
}

const near = (a, b, eps = 1e-6) => Math.abs(a - b) <= eps;
// What the runtime's π (3.1415927, which the pose converts with) leaves on a pose:
// every axis about 2.3e-8 of a radian off, some 1e-6 px on a 100 px bone.
const RES = 1e-5;
// Numbers, or lists of them at any depth, within eps of each other.
const nearAll = (a, b, eps = RES) => (Array.isArray(a) ? Array.isArray(b) && a.length === b.length && a.every((x, i) => nearAll(x, b[i], eps)) : near(a, b, eps));

module.exports = { page, bone, anim, plain, near, nearAll, RES };
