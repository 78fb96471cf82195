'use strict';
// The print of an opened project is made a slice at a time: it must be the very text
// JSON.stringify makes, or an opened project would count as changed.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts } = require('../lib/load.js');
const { bigProject } = require('../lib/big_project.js');

const ctx = loadScripts(editorScripts(['core', 'io']));

test('stringifyInTurns writes what JSON.stringify writes', async () => {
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
  for (const [what, v] of cases) assert.equal(await ctx.stringifyInTurns(v), JSON.stringify(v), what);
});
