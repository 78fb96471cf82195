// Loads the pages' classic scripts into one vm context, in page order and
// without a DOM, the way the page shares one global scope between them.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

// TW_WEB: the pages of another tree (a figure measured on an earlier commit).
const WEB = process.env.TW_WEB || path.join(__dirname, '..', '..', '..', 'web');
// Starts the page: only a browser runs it.
const BOOT = 'editor/start/boot.js';

// Every script of index.html of both pages' common/ and of the editor, in page order, with
// its layer folder (benchmarks pass the pages of an earlier commit as web).
function pageScripts(web = WEB) {
  const html = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  return [...html.matchAll(/<script src="((?:editor\/)?([a-z]+)\/[^"]+)"/g)]
    .filter((m) => m[1].startsWith('editor/') || m[2] === 'common').map((m) => ({ file: m[1], folder: m[2] }));
}

// The package bundles the build serves as vendor/<name> (CMakeLists.txt lists them): their files.
const VENDOR = new Map([...fs.readFileSync(path.join(WEB, '..', 'CMakeLists.txt'), 'utf8')
  .matchAll(/"(vendor\/[^=]+)=\$\{PROJECT_SOURCE_DIR\}\/([^"]+)"/g)].map((m) => [m[1], path.join(WEB, '..', m[2])]));

// The libraries the page loads before its own scripts ("vendor/x.js"), as those files.
function vendorScripts(web = WEB) {
  const html = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  return [...html.matchAll(/<script src="(vendor\/[^"]+)"/g)].map((m) => VENDOR.get(m[1]));
}

// The scripts of the given layer folders ('core', or ['core', 'io']), in page order; core
// comes with common/, which the page loads before it.
function editorScripts(folders, web = WEB) {
  const want = new Set([].concat(folders));
  if (want.has('core')) want.add('common');
  return pageScripts(web).filter((s) => want.has(s.folder) && s.file !== BOOT).map((s) => s.file);
}

// The page's document as scripts see it in Node: no element is found.
const NO_DOCUMENT = { getElementById: () => null, querySelector: () => null, querySelectorAll: () => [] };

// What backend.js gives a page served without the desktop host (a test may say otherwise).
const BACKEND = { TW_DESKTOP: false };

function loadScripts(files, globals = {}) {
  const ctx = vm.createContext({ console, setTimeout, clearTimeout, performance, MessageChannel, document: NO_DOCUMENT, ...BACKEND, ...globals });
  // The page's libraries first, as the page loads them.
  for (const file of [...vendorScripts(), ...files]) {
    vm.runInContext(fs.readFileSync(path.resolve(WEB, file), 'utf8'), ctx, { filename: file });
  }
  // let/const bindings are not properties of the context: read them by evaluation.
  ctx.$ = (expr) => vm.runInContext(expr, ctx);
  // Every pose checked against one computed afresh (core/pose_check.js).
  if (files.includes('editor/core/pose_check.js')) ctx.$('POSE_CHECK = true');
  // Every read of the change counter for what is kept checked against the document (core/model.js).
  if (files.includes('editor/core/model.js')) ctx.$('MODEL_CHECK = true');
  return ctx;
}

// Objects made in the context have its prototypes: compare by value.
const plain = (v) => JSON.parse(JSON.stringify(v));

module.exports = { loadScripts, editorScripts, pageScripts, plain, WEB, BOOT, VENDOR };
