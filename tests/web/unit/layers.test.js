// The editor's layers: every script is strict, every editor script is loaded by
// index.html, and a lower layer names nothing first defined in a higher one
// (common < core < io < render < ui < ai < start), so core loads in Node, the
// exporters and renderers never reach into the panels, and the panels never
// into the AI workflows. A global is written only by the file that declares it;
// others go through its functions.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageScripts, WEB, BOOT } = require('../lib/load.js');
const { freeNames, freeWrites, topLevelNames, codeOnly } = require('../lib/js_names.js');

// common/ is both pages' own; start/ (the scripting object and boot) starts the page over every area.
const RANK = { common: -1, core: 0, io: 1, render: 2, ui: 3, ai: 4, start: 5 };
// The worker's entry is loaded by the worker itself, never by the page.
const WORKER = 'editor/worker.js';
const rankOf = ({ folder }) => RANK[folder];

// Breaches left for now, "file: name"; the test fails when one disappears, so
// the list only shrinks.
const ALLOWED = new Set([]);

const read = (file) => fs.readFileSync(path.join(WEB, file), 'utf8');

function editorFiles(dir = path.join(WEB, 'editor')) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return editorFiles(p);
    return e.name.endsWith('.js') ? [path.relative(WEB, p)] : [];
  });
}

test('every script opens with a line saying what it holds, then strict mode', () => {
  const bad = [];
  for (const file of [...editorFiles(), ...editorFiles(path.join(WEB, 'sound')), ...editorFiles(path.join(WEB, 'common')), 'backend.js', 'head_start.js']) {
    const lines = read(file).split('\n');
    const first = lines.findIndex((l) => !l.startsWith('//'));
    // strict from the first line, or inside a wrapper that opens the script
    const strict = (l) => l && l.trim() === "'use strict';";
    if (first < 1 || !(strict(lines[first]) || (lines[first].startsWith('(function') && strict(lines[first + 1])))) bad.push(file);
  }
  assert.deepEqual(bad, []);
});

test('index.html loads every editor and common script once, grouped by layer folder', () => {
  const listed = pageScripts();
  const files = listed.map((s) => s.file);
  const own = [...editorFiles(), ...editorFiles(path.join(WEB, 'common'))].filter((f) => f !== WORKER);
  assert.deepEqual([...files].sort(), own.sort());
  assert.equal(new Set(files).size, files.length);
  const folders = listed.map((s) => s.folder).filter((f, i, all) => f !== all[i - 1]);
  assert.deepEqual(folders, Object.keys(RANK));
  assert.equal(files[files.length - 1], BOOT);
});

test('the sound page loads common/ as the editor does, before its own scripts', () => {
  const html = read('son.html');
  const srcs = [...html.matchAll(/<script src="([^"]+)"/g)].map((m) => m[1]);
  const common = pageScripts().filter((s) => s.folder === 'common').map((s) => s.file);
  const at = srcs.indexOf(common[0]);
  assert.deepEqual(srcs.slice(at, at + common.length), common);
  assert.ok(srcs.slice(at + common.length).every((f) => f.startsWith('sound/')));
});

// The worker runs the page's own job scripts, in the page's order, so each finds
// what it names already loaded, as on the page.
test('the worker loads page scripts only, in page order', () => {
  const list = read(WORKER).match(/importScripts\(([^)]*)\)/)[1];
  const named = [...list.matchAll(/'([^']+)'/g)].map((m) => m[1]);
  // A library beside the pages' own, loaded by the page too.
  const vendor = named.filter((f) => f.startsWith('../vendor/'));
  for (const f of vendor) assert.match(read('index.html'), new RegExp(`<script src="${f.slice(3)}">`), f);
  const wanted = named.filter((f) => !vendor.includes(f)).map((f) => path.posix.normalize('editor/' + f));
  const order = new Map(pageScripts().map((s, i) => [s.file, i]));
  assert.ok(wanted.length > 0);
  assert.deepEqual(wanted.filter((f) => !order.has(f)), []);
  assert.deepEqual(wanted, [...wanted].sort((a, b) => order.get(a) - order.get(b)));
  const core = pageScripts().map((s) => s.file).filter((f) => f.startsWith('editor/core/'));
  assert.deepEqual(core.filter((f) => !wanted.includes(f)), [], 'every core script, as the jobs may name any');
});

// Each top-level name with the script that first declares it.
function declarers(scripts) {
  const owner = new Map();
  for (const s of scripts) {
    for (const n of topLevelNames(read(s.file))) if (!owner.has(n)) owner.set(n, s);
  }
  return owner;
}

function breaches() {
  const scripts = pageScripts();
  const owner = declarers(scripts);
  const out = [];
  for (const s of scripts) {
    for (const n of freeNames(read(s.file))) {
      if (owner.has(n) && rankOf(owner.get(n)) > rankOf(s)) out.push(`${s.file}: ${n}`);
    }
  }
  return out;
}

test('no layer names what a higher layer defines', () => {
  const found = breaches();
  assert.deepEqual(found.filter((b) => !ALLOWED.has(b)), [], 'new breaches');
  assert.deepEqual([...ALLOWED].filter((b) => !found.includes(b)), [], 'mended: drop them from ALLOWED');
});

test('a local name shields a global only inside its own scope', () => {
  const cases = [
    ['function a() { const line = 1; return line; }\nfunction b() { return line(); }', true],
    ['function a() { const { line } = o; return line; }\nline();', true],
    ['function a(line) { return line; }\nline();', true],
    ['[1].map((line) => line + 1);\nline();', true],
    ['for (const line of x) { f(line); }\nline();', true],
    ['function a(line = 2) { return line; }', false],
    ['[1].map(line => line + 1);', false],
    ['try { f(); } catch (line) { g(line); }', false],
    ['const { line, grid } = o; f(line);', false],
  ];
  for (const [src, free] of cases) assert.equal(freeNames(src).has('line'), free, src);
});

// A typeof probe is for what a browser may lack: a name the pages define themselves
// (backend.js's, or an editor script's) is there, and a test gives it as the page does.
test('no editor script probes with typeof a name the pages define', () => {
  const scripts = pageScripts();
  const ours = new Set([...declarers(scripts).keys(), ...[...read('backend.js').matchAll(/\broot\.(\w+)\s*=/g)].map((m) => m[1])]);
  const found = [];
  for (const s of scripts) {
    const probes = read(s.file).matchAll(/\btypeof\s+([\w$]+)\s*[!=]==?\s*'(undefined|function)'/g);
    for (const m of probes) if (ours.has(m[1])) found.push(`${s.file}: ${m[1]}`);
  }
  assert.ok(ours.has('TW_DESKTOP'));
  assert.deepEqual(found, []);
});

test('no editor script assigns a global another file declares', () => {
  const scripts = pageScripts();
  const owner = declarers(scripts);
  const found = [];
  for (const s of scripts) {
    for (const n of freeWrites(read(s.file))) {
      const home = owner.get(n);
      if (home && home.file !== s.file) found.push(`${s.file}: ${n} (declared in ${home.file})`);
    }
  }
  assert.deepEqual(found, []);
});

test('an assignment counts only to a name no local declaration covers', () => {
  const cases = [
    ['drag = null;', true],
    ['f(() => { drag = g(); });', true],
    ['drag += 1;', true],
    ['drag ??= {};', true],
    ['drag++;', true],
    ['--drag;', true],
    ['if (drag == null) f();', false],
    ['if (drag === null) f(drag);', false],
    ['drag.moved = true;', false],
    ['f(drag => 1);', false],
    ['o = { drag: 1 };', false],
    ['function a() { let drag; drag = 1; }', false],
    ['function a() { let x = 1, drag; drag = 2; }', false],
    ['for (let i = 0, drag; (drag = f(i)); i++) g(drag);', false],
    ['function a() { let drag; }\ndrag = 1;', true],
  ];
  for (const [src, writes] of cases) assert.equal(freeWrites(src).has('drag'), writes, src);
});

// The selection, the playhead and the animation shown change through core/view.js
// (select, seek, showAnim), which decides once what follows a change.
const VIEW_SETTERS = 'editor/core/view.js';
const VIEW_FIELD = String.raw`\bV\s*\.\s*(sel|time|anim)\b(?:\s*\.\s*[\w$]+|\s*\[[^\]]*\])*`;
const VIEW_WRITE = new RegExp(`${VIEW_FIELD}(?=\\s*(?:(?:[-+*/%&|^]|\\*\\*|<<|>>>?|&&|\\|\\||\\?\\?)?=(?![=>])|\\+\\+|--))|(?:\\+\\+|--)\\s*${VIEW_FIELD}`, 'g');
const viewWrites = (src) => [...codeOnly(src).matchAll(VIEW_WRITE)].map((m) => m[1] || m[2]);

test('only the view setters write V.sel, V.time and V.anim', () => {
  const cases = [
    ['V.sel = null;', ['sel']],
    ['V.time += dt; V.anim++;', ['time', 'anim']],
    ['--V.time;', ['time']],
    ['V.sel.id = 2; V.sel[k] = 1;', ['sel', 'sel']],
    ['V.time ??= 0;', ['time']],
    ['if (V.sel === s || V.time >= 1 || V.anim != 0) f(V.sel);', []],
    ['const o = { sel: V.sel }; V.selected = 1; V.timeX = 2;', []],
    ["// V.sel = null\nconst s = 'V.time = 0';", []],
  ];
  for (const [src, want] of cases) assert.deepEqual(viewWrites(src), want, src);
  const found = editorFiles().filter((f) => f !== VIEW_SETTERS).flatMap((f) => viewWrites(read(f)).map((n) => `${f}: V.${n}`));
  assert.deepEqual(found, []);
  assert.ok(viewWrites(read(VIEW_SETTERS)).length > 0);
});

// The browser's own dialogs speak the system's language, are titled with the page's
// address and default to OK: the pages ask with their own (askUser).
test('no script calls the browser\'s confirm, alert or prompt', () => {
  const files = [...editorFiles(), ...editorFiles(path.join(WEB, 'sound')), 'backend.js', 'head_start.js'];
  const calls = files.flatMap((file) => read(file).split('\n')
    .map((line, i) => [line.replace(/\/\/.*$/, ''), i + 1])
    .filter(([line]) => /(^|[^\w.$]|window\.|globalThis\.|self\.)(confirm|alert|prompt)\s*\(/.test(line))
    .map(([, n]) => `${file}:${n}`));
  assert.deepEqual(calls, []);
});
