// The page's scripts share one global scope: a top-level name defined by two of them is
// silently replaced by the later one (two `canvasPNG` once broke the Spine zip).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pageScripts, WEB } = require('../lib/load.js');
const { topLevelNames } = require('../lib/js_names.js');

test('no two page scripts define the same top-level name', () => {
  const first = new Map(), clashes = [];
  for (const { file } of pageScripts()) {
    for (const name of topLevelNames(fs.readFileSync(path.join(WEB, file), 'utf8'))) {
      if (first.has(name) && first.get(name) !== file) clashes.push(`${name}: ${first.get(name)} and ${file}`);
      else first.set(name, file);
    }
  }
  assert.deepEqual(clashes, []);
});
