'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const { bigProject } = require('../lib/big_project.js');

const core = () => loadScripts(editorScripts('core'));

// Values of every shape a document holds, and changes between two of them.
const VALUES = [
  { S: { bones: [{ id: 'root', x: 1, gone: undefined, f() {} }], list: [1, undefined, null, 'é"\n'], '__proto__': { x: 1 } } },
  { S: { anims: [{ name: 'a', bones: { b1: { rotate: [{ t: 0, v: 1 }] } } }], deep: { a: { b: { c: { d: { e: { f: { g: [1] } } } } } } } } },
  { S: { empty: {}, none: [], big: 'x'.repeat(10000), n: -0, nums: [1e21, 0.1, NaN] } },
];

test('a snapshot joined is the JSON of its value', () => {
  const c = core();
  for (const v of VALUES) {
    c.__v = c.$('(text) => JSON.parse(text)')(JSON.stringify(v, (k, x) => x));
    c.__v.S.bones && (c.__v.S.bones[0].f = () => {});
    assert.equal(c.$('snapText(snapBuild(__v))'), c.$('JSON.stringify(__v)'));
  }
});

// [what is live, what to go back to]: lists keep their elements by id or name.
const CHANGES = [
  ['an element added in front', (s) => s.anims.unshift({ name: 'new', duration: 1, bones: {} })],
  ['an element removed in front', (s) => s.anims.shift()],
  ['two elements swapped', (s) => { [s.anims[0], s.anims[1]] = [s.anims[1], s.anims[0]]; }],
  ['a key changed deep down', (s) => { s.anims[1].bones.b1.rotate[3].v = 99; }],
  ['a member removed and another added', (s) => { delete s.anims[0].bones.b1; s.anims[0].bones.zz = { x: [] }; }],
  ['a list turned into an object', (s) => { s.events = { not: 'a list' }; }],
  ['two equal elements', (s) => { s.anims.push(JSON.parse(JSON.stringify(s.anims[0]))); }],
  ['elements without ids', (s) => { s.mixes = [[1], [2], [3]]; }],
];

test('a restore gives back the snapshot and takes every unchanged part from what is live, once', () => {
  for (const [what, change] of CHANGES) {
    const c = core();
    c.$(`S = JSON.parse(${JSON.stringify(JSON.stringify(bigProject({ anims: 3, bones: 4, keys: 200, events: 2 }).S))})`);
    c.$('S.anims[1].bones = JSON.parse(JSON.stringify(S.anims[0].bones)); S.anims[1].name = "second"; S.anims[2].name = "third"');
    const old = c.$('JSON.stringify(S)');
    c.$('back = snapBuild(S)');
    c.$('live = JSON.parse(JSON.stringify(S))');
    change(c.$('live'));
    c.$('now = snapBuild(live)');
    const got = c.$('got = snapRestore(back, now, live)');
    assert.equal(c.$('JSON.stringify(got)'), old, what);
    const seen = new Set();
    const walk = (v) => {
      if (!v || typeof v !== 'object') return;
      assert.ok(!seen.has(v), `${what}: one part restored twice`);
      seen.add(v);
      Object.values(v).forEach(walk);
    };
    walk(got);
    const kept = c.$('got.anims.filter((a) => live.anims.includes(a)).length');
    if (/deep down|equal|without/.test(what)) assert.ok(kept >= 2, `${what}: unchanged animations kept (${kept})`);
  }
});

test('the history shares unchanged parts, stays within its bound and says so once', () => {
  const c = core();
  const said = [];
  c.$('ON_UNDO_TRIM').push(() => said.push(1));
  c.$(`replaceDocument(JSON.parse(${JSON.stringify(JSON.stringify(bigProject({ bones: 20, keys: 20000, duration: 60 }).S))}))`);
  const size = c.$('JSON.stringify({ S, uid }).length');
  for (let i = 0; i < 85; i++) c.$(`pushUndo(); S.events.push({ name: 'e${i}', int: 0 })`);
  assert.equal(c.$('undoS.length'), 80);
  assert.ok(c.$('heldChars') < size * 1.1, `85 small steps hold ${c.$('heldChars')} characters for a ${size}-character project`);
  for (let i = 0; i < 80; i++) c.$('undo()');
  assert.equal(c.$('S.events.length'), 5, 'the 80 steps undo');
  c.$('clearHistory()');
  const bound = c.$('(() => { const t = new Set(); snapLeaves(snapshot(), (x) => t.add(x)); return [...t].reduce((n, x) => n + x.length, 0); })()') + 150000;
  c.$(`UNDO_CHARS = ${bound}`);
  for (let i = 0; i < 6; i++) c.$(`pushUndo(); S.anims[0].bones.b1.rotate.forEach((k) => { k.v += 1; }); S.anims[0].bones.b2.rotate.reverse()`);
  assert.ok(c.$('heldChars') <= bound, 'the bound holds');
  assert.ok(c.$('undoS.length') >= 1 && c.$('undoS.length') < 6, `steps kept: ${c.$('undoS.length')}`);
  assert.equal(said.length, 1, 'said once');
  const last = c.$('JSON.stringify(S)');
  c.$('undo(); redo()');
  assert.equal(c.$('JSON.stringify(S)'), last);
  c.$('clearHistory()');
  assert.deepEqual([c.$('heldChars'), c.$('heldTexts.size')], [0, 0]);
});

test('a long track kept from an earlier snapshot is printed again after any change in place', () => {
  const c = core();
  c.$('track = Array.from({ length: 3000 }, (_, i) => ({ t: i / 30, v: i % 7, c: [0.1, 0.2, 0.3, 0.4] }))');
  c.$('doc = { S: { anims: [{ name: "a", bones: { b1: { rotate: track } } }] } }');
  const edits = [
    'track[1500].v = 8',
    'track[2999].c[3] = 0.5',
    'track[10].curve = "stepped"',
    'delete track[10].curve',
    'track[20] = { v: track[20].v, t: track[20].t, c: track[20].c }',
    'track.push({ t: 200, v: 1 })',
    'track[5].v = NaN',
    'track[5].v = -0',
    'track[6].v = () => 1',
    'track.length = 100',
  ];
  for (const edit of edits) {
    for (let i = 0; i < 3; i++) assert.equal(c.$('snapText(snapBuild(doc))'), c.$('JSON.stringify(doc)'), 'before ' + edit);
    c.$(edit);
    assert.equal(c.$('snapText(snapBuild(doc))'), c.$('JSON.stringify(doc)'), edit);
  }
});

test('a large step goes back in turns with input held, to the identical document, once however often it is asked', async () => {
  const c = core();
  const busy = [];
  c.$('ON_UNDO_BUSY').push((at) => busy.push(at && { ...at }));
  c.$(`replaceDocument(JSON.parse(${JSON.stringify(JSON.stringify(bigProject({ bones: 30, keys: 300000, duration: 400 }).S))}))`);
  const full = c.$('JSON.stringify(S)');
  c.$('pushUndo(); for (const b of Object.values(S.anims[0].bones)) b.rotate.length = 0');
  const empty = c.$('JSON.stringify(S)');
  const back = c.$('undo()');
  assert.equal(typeof back.then, 'function', 'the read back goes in turns');
  assert.equal(c.$('undo()'), back, 'asked again meanwhile: the same step');
  assert.equal(c.$('redo()'), back);
  assert.equal(c.$('JSON.stringify(S)'), empty, 'nothing changes before the step is read');
  await back;
  assert.equal(c.$('JSON.stringify(S)'), full, 'undone: the identical document');
  assert.deepEqual([c.$('undoS.length'), c.$('redoS.length')], [0, 1]);
  assert.ok(busy.length >= 2 && busy[0].done === 0 && busy.at(-1) === null, 'held from the start, let go at the end');
  assert.equal(c.$('redo()'), undefined, 'going to the small state is at once');
  assert.equal(c.$('JSON.stringify(S)'), empty);
  await c.$('undo()');
  assert.equal(c.$('JSON.stringify(S)'), full, 'undone again');
  c.$('S.anims[0].bones.b1.rotate[3].v = 1234');
  assert.equal(c.$('snapText(snapshot())'), c.$('JSON.stringify({ S, uid })'), 'a part read back is printed again once changed');
});

// A drag of many keys takes its step's snapshot at the press: it serves only while the
// model is the one it was taken of.
test('a snapshot taken ahead makes the step only for the model it was taken of', () => {
  for (const changed of [false, true]) {
    const c = core();
    c.$(`replaceDocument(JSON.parse(${JSON.stringify(JSON.stringify(bigProject({ bones: 3, keys: 30 }).S))}))`);
    c.$('var ahead = undoAhead()');
    if (changed) c.$('S.anims[0].duration += 1; modelChanged()');
    const atMove = c.$('JSON.stringify(S)');
    c.$('pushUndo({ later: true, ahead }); S.anims[0].duration += 5; modelChanged()');
    assert.equal(c.$('undoS[undoS.length - 1] === ahead.snap'), !changed, `changed: ${changed}`);
    c.$('undo()');
    assert.equal(c.$('JSON.stringify(S)'), atMove, `undone to the first move's model, changed: ${changed}`);
  }
});

// After a large change its parts are printed ahead in turns; an undo asked meanwhile
// waits for them with input held, and undoes the model as it is then.
test('an undo asked while the snapshots are made ahead waits for them, and undoes the model as it is', async () => {
  for (const changeMeanwhile of [false, true]) {
    const c = core();
    const busy = [];
    c.$('ON_UNDO_BUSY').push((at) => busy.push(at && { ...at }));
    c.$(`replaceDocument(JSON.parse(${JSON.stringify(JSON.stringify(bigProject({ bones: 4, keys: 40000, duration: 60 }).S))}))`);
    const before = c.$('JSON.stringify(S)');
    c.$('pushUndo(); for (const b of Object.values(S.anims[0].bones)) for (const k of b.rotate) k.t += 0.001');
    const warm = c.$('warmSnapshots()');
    let after = c.$('JSON.stringify(S)');
    if (changeMeanwhile) {
      c.$('S.anims[0].duration += 1; modelChanged()');
      after = c.$('JSON.stringify(S)');
    }
    const back = c.$('undo()');
    assert.equal(typeof back.then, 'function', 'the undo waits');
    assert.equal(c.$('JSON.stringify(S)'), after, 'nothing changes meanwhile');
    await warm;
    await back;
    assert.equal(c.$('JSON.stringify(S)'), before, `undone, change meanwhile: ${changeMeanwhile}`);
    assert.ok(busy[0] && busy.at(-1) === null, 'input held, then let go');
    assert.equal(c.$('snapText(snapshot())'), c.$('JSON.stringify({ S, uid })'));
    c.$('redo()');
    assert.equal(c.$('JSON.stringify(S)'), after, 'redone');
  }
});
