// Loads the pages' classic scripts into one vm context, in page order and
// without a DOM, the way the page shares one global scope between them.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// TW_WEB: the pages of another tree (a figure measured on an earlier commit).
const WEB = process.env.TW_WEB || path.join(__dirname, '..', '..', '..', 'web');
// Starts the page: only a browser runs it.
const BOOT = 'editor/ui/boot.js';

// Every editor script of index.html, in page order, with its layer folder
// (benchmarks pass the pages of an earlier commit as web).
function pageScripts(web = WEB) {
  const html = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  return [...html.matchAll(/<script src="(editor\/([a-z]+)\/[^"]+)"/g)].map((m) => ({ file: m[1], folder: m[2] }));
}

// The scripts of the given layer folders ('core', or ['core', 'io']), in page order.
function editorScripts(folders, web = WEB) {
  const want = new Set([].concat(folders));
  return pageScripts(web).filter((s) => want.has(s.folder) && s.file !== BOOT).map((s) => s.file);
}

// The page's document as scripts see it in Node: no element is found.
const NO_DOCUMENT = { getElementById: () => null, querySelector: () => null, querySelectorAll: () => [] };

// What backend.js gives a page served without the desktop host (a test may say otherwise).
const BACKEND = { TW_DESKTOP: false };

function loadScripts(files, globals = {}) {
  const ctx = vm.createContext({ console, setTimeout, clearTimeout, performance, MessageChannel, document: NO_DOCUMENT, ...BACKEND, ...globals });
  for (const file of files) {
    vm.runInContext(fs.readFileSync(path.join(WEB, file), 'utf8'), ctx, { filename: file });
  }
  // let/const bindings are not properties of the context: read them by evaluation.
  ctx.$ = (expr) => vm.runInContext(expr, ctx);
  // Every pose checked against one computed afresh (core/pose_check.js).
  if (files.includes('editor/core/pose_check.js')) ctx.$('POSE_CHECK = true');
  return ctx;
}

// Objects made in the context have its prototypes: compare by value.
const plain = (v) => JSON.parse(JSON.stringify(v));

module.exports = { loadScripts, editorScripts, pageScripts, plain, WEB, BOOT };
