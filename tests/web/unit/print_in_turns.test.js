'use strict';
// The print of an opened project is made a part at a time: it must say the very text
// JSON.stringify makes, or an opened project would count as changed.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts } = require('../lib/load.js');
const { bigProject } = require('../lib/big_project.js');

const ctx = loadScripts(editorScripts(['core', 'io']));

test('a snapshot made in turns joins to what JSON.stringify writes', async () => {
  const bare = Object.create(null);
  bare.b = 1; bare.a = [undefined, () => 1, NaN, -0, 1e21];
  const cases = [
    ['a project of many keys', bigProject({ bones: 5, keys: 9000, duration: 60 }).S],
    ['skipped fields, holes and odd numbers', { u: undefined, f: () => 1, n: null, x: [1, , 3], inf: -Infinity, s: 'é"\n\u2028', bare }],
    ['a long list of records holding lists', Array.from({ length: 5000 }, (_, i) => ({ t: i, v: [i, { c: i }] }))],
    ['a long flat list with gaps', Object.assign(new Array(4500), { 2: 'x', 4400: { y: undefined } })],
    ['a key named __proto__', JSON.parse('{"__proto__":{"a":[1,2]},"k":{"__proto__":3}}')],
    ['a date and a typed array', { d: new Date(0), t: new Float32Array([1.5, 2]) }],
    ['plain values', 3], ['nothing', null], ['text', 'a'],
  ];
  // Made in the page's own realm too, where plain records are split into parts.
  const inPage = ctx.$('JSON.parse');
  cases.push(['a project read by the page', inPage(JSON.stringify(cases[0][1]))], ['records read by the page', inPage(JSON.stringify(cases[2][1]))]);
  let turns = 0;
  const turn = async () => { turns++; };
  for (const [what, v] of cases) assert.equal(ctx.snapText(await ctx.snapBuildInTurns(v, turn)), JSON.stringify(v), what);
  assert.ok(turns > 100, 'the page gets turns');
});

test('the desktop window is told of a change to the reference picture alone', () => {
  const told = [];
  const c = loadScripts(editorScripts(['core', 'io']), {
    TW_DESKTOP: true,
    setTimeout: (f) => { f(); return 1; },
    CustomEvent: class { constructor(type, o) { this.detail = o.detail; } },
    document: { dispatchEvent: (e) => told.push(e.detail) },
  });
  c.setRef({ src: 'data:image/png;base64,AAAA', opacity: 0.5, scale: 1, x: 0, y: 0 });
  c.markSaved();
  // Unsaved in doubt at once, until the comparison answers.
  assert.deepEqual(told, ['1', '0']);
  c.$('ref').opacity = 0.8;
  c.watchUnsaved();
  assert.deepEqual(told, ['1', '0', '1'], 'no model revision moved, the reference did');
  c.watchUnsaved();
  assert.deepEqual(told, ['1', '0', '1'], 'nothing changed since: nothing told');
});
