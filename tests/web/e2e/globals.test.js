'use strict';
// The editor's scripts share the window's global scope: a top-level name that
// is already a window property ("name", "status", "top", ...) would silently
// change meaning, or throw, in the page.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { launch } = require('../lib/browser.js');
const { WEB } = require('../lib/load.js');

function scriptsOfPage() {
  const html = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8');
  return [...html.matchAll(/<script src="(editor\/[^"]+)"/g)].map((m) => m[1]);
}

function topLevelNames(file) {
  const src = fs.readFileSync(path.join(WEB, file), 'utf8');
  const names = [];
  for (const m of src.matchAll(/^(?:async\s+)?(?:var|let|const|function\*?|class)\s+([A-Za-z_$][\w$]*)/gm)) names.push(m[1]);
  return names;
}

test('no top-level name of the editor clashes with a window property', async () => {
  const env = await launch();
  try {
    const page = await env.page({ url: null });
    await page.goto('about:blank');
    const windowNames = new Set(await page.evaluate(() => {
      const all = [];
      for (let o = window; o; o = Object.getPrototypeOf(o)) all.push(...Object.getOwnPropertyNames(o));
      return all;
    }));
    const clashes = [];
    const seen = new Map();
    for (const file of scriptsOfPage()) {
      for (const n of topLevelNames(file)) {
        if (windowNames.has(n)) clashes.push(`${file}: ${n}`);
        if (seen.has(n) && seen.get(n) !== file) clashes.push(`${file}: ${n} also in ${seen.get(n)}`);
        seen.set(n, file);
      }
    }
    assert.deepEqual(clashes, []);
  } finally {
    await env.close();
  }
});
