'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');

function model() {
  const ctx = loadScripts(editorScripts('core'));
  ctx.refreshes = 0;
  ctx.$('ON_REPLACE').push(() => { ctx.refreshes++; });
  return ctx;
}
const near = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} ≉ ${b}`);

test('uniqueName takes the first free suffix', () => {
  const ctx = model();
  const cases = [
    [['bras', 'bras_2'], 'bras_3'],
    [['bras_2'], 'bras'],
    [[], 'bras'],
    [['bras', 'bras_3'], 'bras_2'],
  ];
  for (const [names, want] of cases) {
    assert.equal(ctx.uniqueName('bras', names.map((name) => ({ name }))), want, names.join(','));
  }
});

test('sortBones moves parents in front and keeps the rest in order', () => {
  const ctx = model();
  ctx.$(`S.bones = [
    {id:'root', parent:null}, {id:'x', parent:'root'}, {id:'c', parent:'p'},
    {id:'y', parent:'root'}, {id:'p', parent:'root'}, {id:'lost', parent:'nobody'},
    {id:'l1', parent:'l2'}, {id:'l2', parent:'l1'}]`);
  ctx.sortBones();
  assert.deepEqual(plain(ctx.$('S.bones.map(b => b.id)')), ['root', 'x', 'p', 'c', 'y', 'lost', 'l2', 'l1']);
});

test('childrenOf and isDesc follow the parent links', () => {
  const ctx = model();
  ctx.$(`S.bones = [{id:'root', parent:null}, {id:'a', parent:'root'}, {id:'b', parent:'a'}, {id:'c', parent:'root'}]`);
  assert.deepEqual(plain(ctx.childrenOf('root').map((b) => b.id)), ['a', 'c']);
  const cases = [['b', 'root', true], ['b', 'a', true], ['a', 'b', false], ['a', 'a', false], ['c', 'a', false], ['zz', 'root', false]];
  for (const [id, anc, want] of cases) assert.equal(ctx.isDesc(id, anc), want, `${id} under ${anc}`);
});

test('parentChoices leaves out the bone and every bone below it, on a chain as on a branching tree', () => {
  const ctx = model();
  ctx.$(`S.bones = [{id:'root', parent:null}];
    for (let i = 1; i < 2000; i++) S.bones.push({ id: 'c' + i, parent: i === 1 ? 'root' : 'c' + (i - 1) });
    S.bones.push({id:'arm', parent:'c10'}, {id:'hand', parent:'arm'}, {id:'leg', parent:'root'});`);
  const cases = [
    ['c1', ['root', 'leg']],
    ['c1998', [...Array.from({ length: 1997 }, (_, i) => 'c' + (i + 1)), 'arm', 'hand', 'leg', 'root']],
    ['arm', [...Array.from({ length: 1999 }, (_, i) => 'c' + (i + 1)), 'leg', 'root']],
    ['leg', null],
  ];
  const all = plain(ctx.$('S.bones.map(b => b.id)'));
  for (const [id, want] of cases) {
    const got = plain(ctx.parentChoices(id).map((b) => b.id));
    const expected = want ? all.filter((x) => want.includes(x)) : all.filter((x) => x !== id);
    assert.deepEqual(got, expected, id);
    for (const x of got) assert.equal(ctx.isDesc(x, id), false, `${x} is not under ${id}`);
  }
});

test('boneById answers as a search of S.bones would, whatever changed the list since the last lookup', () => {
  const ctx = model();
  ctx.$(`S.bones = [{id:'root', parent:null}, {id:'a', parent:'root'}, {id:'b', parent:'a'}]; boneById('a');`);
  const cases = [
    ["S.bones.push({id:'c', parent:'b'})", 'c', 'c'],
    ["S.bones = S.bones.filter((x) => x.id !== 'a')", 'a', undefined],
    ["S.bones[2] = {id:'z', parent:'root'}", 'z', 'z'],
    ['/* the bone replaced */ 0', 'c', undefined],
    ["boneById('b').id = 'b2'", 'b', undefined],
    ["S.bones.find((x) => x.id === 'b2').id = 'b3'", 'b3', 'b3'],
    ["S.bones.reverse()", 'root', 'root'],
    ["S.bones = [{id:'d', n:1}, {id:'d', n:2}]", 'd', 'd'],
  ];
  for (const [change, id, want] of cases) {
    ctx.$(change);
    const got = ctx.$(`boneById(${JSON.stringify(id)})`);
    assert.equal(got && got.id, want, change);
    assert.equal(got, ctx.$(`S.bones.find((x) => x.id === ${JSON.stringify(id)})`), change + ': the first of that id');
  }
});

test('affine helpers', () => {
  const ctx = model();
  const M = ctx.$('M');
  const d = M.dec(M.trs(5, 6, 30, 2, -3));
  for (const [k, v] of Object.entries({ x: 5, y: 6, rotation: 30, scaleX: 2, scaleY: -3 })) near(d[k], v);
  const A = M.trs(3, -4, 50, 1.5, 0.5);
  const B = M.trs(-2, 7, -20, 2, -1);
  const p = M.ap(M.mul(A, B), 1, 2);
  const q = M.ap(A, M.ap(B, 1, 2).x, M.ap(B, 1, 2).y);
  near(p.x, q.x); near(p.y, q.y);
  const back = M.mul(M.inv(A), A);
  plain(back).forEach((v, i) => near(v, M.I[i]));
  const v = M.apv(A, 1, 0);
  near(v.x, A[0]); near(v.y, A[1]);
  // singular and nearly singular: finite, never a failure
  for (const S of [[0, 0, 0, 0, 1, 1], [1, 2, 2, 4 + 1e-14, 0, 0], [1, 1, 1, 1, 0, 0]]) {
    assert.ok(M.inv(S).every(Number.isFinite), JSON.stringify(S));
  }
  near(ctx.worldRot(M.trs(0, 0, 120, 1, 1)), 120);
  assert.equal(ctx.detSign(M.trs(0, 0, 10, 1, -2)), -1);
  assert.equal(ctx.detSign([0, 0, 0, 0, 0, 0]), 1);
  assert.equal(M.dec([0, 0, 0, 0, 0, 0]).scaleY, 1);
});

test('rounding, distance, wrapDeg', () => {
  const ctx = model();
  const cases = [
    ['r3', 1.23456, 1.235], ['r3', -1.2345, -1.234], ['r2', 0.125, 0.13], ['r2', -0.125, -0.12],
    ['wrapDeg', 180, -180], ['wrapDeg', -180, -180], ['wrapDeg', 540, -180], ['wrapDeg', 190, -170],
    ['wrapDeg', -190, 170], ['wrapDeg', 0, 0], ['wrapDeg', 179.5, 179.5],
  ];
  for (const [fn, arg, want] of cases) near(ctx[fn](arg), want, 1e-12);
  // A pose's residue just under 0 rounds to a plain 0, never -0.
  for (const fn of ['r2', 'r3', 'r5']) assert.ok(Object.is(ctx[fn](-2.3e-8), 0), fn);
  near(ctx.segDist(0, 5, -10, 0, 10, 0), 5);
  near(ctx.segDist(13, 4, -10, 0, 10, 0), 5);
  near(ctx.segDist(3, 4, 0, 0, 0, 0), 5);
});

test('bez easing', () => {
  const ctx = model();
  near(ctx.bez(0.5, 0.25, 0, 0.75, 1), 0.5, 1e-6);
  for (const p of [0, 0.1, 0.37, 0.5, 0.9, 1]) near(ctx.bez(p, 0, 0, 1, 1), p, 1e-6);
  assert.ok(ctx.bez(0.25, 0.42, 0, 0.58, 1) < 0.25, 'ease-in-out starts slow');
});

test('colour conversions', () => {
  const ctx = model();
  const cases = [
    ['#ff0000', [1, 0, 0, 1]], ['00ff0080', [0, 1, 0, 128 / 255]], [undefined, [1, 1, 1, 1]], ['', [1, 1, 1, 1]],
  ];
  for (const [text, want] of cases) assert.deepEqual(plain(ctx.hexRgba(text)), want, String(text));
  assert.equal(ctx.rgbaHex([1.2, -0.1, 0.5, 1]), 'ff0080ff');
  assert.equal(ctx.hex2(0.05), '0d');
  assert.equal(ctx.rgbaHex(ctx.hexRgba('12abcdef')), '12abcdef');
});

test('nid hands out one counter to every prefix', () => {
  const ctx = model();
  assert.deepEqual([ctx.nid('b'), ctx.nid('s'), ctx.nid('c')], ['b1', 's2', 'c3']);
  assert.equal(ctx.$('uid'), 4);
});

test('attOf looks through the active skin', () => {
  const ctx = model();
  ctx.$(`S.slots = [{id:'s1', name:'tete', bone:'root', attachment:'a', atts:{a:{type:'region', image:'tete'}}}];
    S.skins = [{name:'default', atts:{}}, {name:'rouge', atts:{s1:{a:{type:'region', image:'tete_rouge'}}}}];
    ensureModel();`);
  const slot = ctx.$('S.slots[0]');
  assert.equal(ctx.attOf(slot, 'a').image, 'tete');
  assert.equal(ctx.attOf(slot, ''), undefined);
  ctx.$('V.skin = 1');
  assert.equal(ctx.attOf(slot, 'a').image, 'tete_rouge');
  assert.equal(ctx.attOf(slot, 'b'), undefined);
  assert.equal(ctx.attOf(slot, 'constructor'), undefined);
});

test('freshState and ensureModel complete a new project', () => {
  const ctx = model();
  ctx.ensureModel();
  assert.deepEqual(plain(ctx.$('S')), {
    bones: [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 }],
    slots: [], cons: [], events: [], mixes: [],
    skins: [{ name: 'default', atts: {} }],
    anims: [{ name: 'idle', duration: 2, bones: {}, slots: {}, deform: {}, color: {}, cons: {}, drawOrder: [], events: [] }],
  });
  assert.equal(ctx.$('V.skin'), 0);
  assert.equal(ctx.$('uid'), 1);
  assert.ok(ctx.$('const held = [S.bones, S.anims[0].bones]; ensureModel(); held[0] === S.bones && held[1] === S.anims[0].bones'),
    'completing a complete state keeps its lists and maps');
});

test('ensureModel mends hostile states', async (t) => {
  await t.test('missing and broken lists', () => {
    const ctx = model();
    ctx.$(`S = { anims: [], skins: 'x', slots: [null, {id:'s4', name:'a'}], events: 3 }; V.skin = 3; ensureModel();`);
    const s = plain(ctx.$('S'));
    assert.deepEqual(s.bones.map((b) => b.id), ['root']);
    assert.deepEqual(s.anims.map((a) => [a.name, a.duration]), [['idle', 2]]);
    assert.deepEqual(s.skins, [{ name: 'default', atts: {} }]);
    assert.deepEqual([s.cons, s.events, s.mixes], [[], [], []]);
    assert.deepEqual(s.slots, [{ id: 's4', name: 'a', atts: {}, color: 'ffffffff', blend: 'normal' }]);
    assert.equal(ctx.$('V.skin'), 0);
    assert.equal(ctx.$('S.cell'), undefined);
  });

  await t.test('V.skin is kept when it names a skin', () => {
    const ctx = model();
    ctx.$(`S.skins = [{name:'default'}, {name:'b'}]; V.skin = 1; ensureModel();`);
    assert.equal(ctx.$('V.skin'), 1);
    assert.deepEqual(plain(ctx.$('S.skins')), [{ name: 'default', atts: {} }, { name: 'b', atts: {} }]);
  });

  await t.test('parent loops go under the root', () => {
    const ctx = model();
    ctx.$(`S.bones = [{id:'root', name:'root', parent:'b3'}, {id:'b1', parent:'b2'}, {id:'b2', parent:'b1'},
      {id:'b3', parent:'b3'}, {id:'b4', parent:'b2'}, {id:'b5', parent:'missing'}]; ensureModel();`);
    const parents = Object.fromEntries(plain(ctx.$('S.bones.map(b => [b.id, b.parent])')));
    assert.deepEqual(parents, { root: null, b1: 'root', b2: 'b1', b3: 'root', b4: 'b2', b5: 'missing' });
    for (const id of ['b1', 'b2', 'b3', 'b4']) assert.ok(ctx.isDesc(id, 'root'), id);
    ctx.sortBones();
    assert.equal(ctx.$('S.bones.length'), 6);
  });

  await t.test('a loop of a long chain is cut at its bone listed first, whichever bone a walk meets first', () => {
    const ctx = model();
    // b1 … b2000 in a ring, listed from b1000 on, after a tail t1 → t2 → b500 that leads into it.
    ctx.$(`const ring = Array.from({ length: 2000 }, (_, i) => ({ id: 'b' + (i + 1), parent: 'b' + (i === 0 ? 2000 : i) }));
      S.bones = [{id:'root', parent:null}, {id:'t1', parent:'t2'}, {id:'t2', parent:'b500'}, ...ring.slice(999), ...ring.slice(0, 999),
        {id:'self', parent:'self'}, {id:'x', parent:'y'}, {id:'y', parent:'x'}];
      mendParentLoops();`);
    const parents = new Map(plain(ctx.$('S.bones.map(b => [b.id, b.parent])')));
    const cut = [...parents].filter(([id, p]) => p === 'root').map(([id]) => id);
    assert.deepEqual(cut, ['b1000', 'self', 'x']);
    assert.equal(parents.get('b1001'), 'b1000', 'the rest of the ring keeps its links');
    assert.equal(parents.get('t2'), 'b500');
    assert.equal(ctx.$("boneTree().under('b1000').size"), 2001, 'the ring and its tail hang from the cut bone');
  });

  await t.test('without a root bone a loop is cut to no parent', () => {
    const ctx = model();
    ctx.$(`S.bones = [{id:'a', parent:'b'}, {id:'b', parent:'a'}]; mendParentLoops();`);
    assert.deepEqual(plain(ctx.$('S.bones.map(b => b.parent)')), [null, 'a']);
  });

  await t.test('a low uid is raised above every id in use', () => {
    const ctx = model();
    ctx.$(`uid = 2; S.bones.push({id:'b7', parent:'root'}); S.slots.push({id:'s12', name:'x'});
      S.cons.push({id:'c9', type:'ik'}); ensureModel();`);
    assert.equal(ctx.$('uid'), 13);
    assert.equal(ctx.nid('b'), 'b13');
    ctx.$('uid = 40; ensureModel()');
    assert.equal(ctx.$('uid'), 40, 'a higher counter stays');
  });

  await t.test('"__proto__" and "constructor" stay plain names', () => {
    const ctx = model();
    ctx.$(`S = JSON.parse('{"bones":[{"id":"root","name":"__proto__","parent":null}],' +
      '"slots":[{"id":"s1","name":"constructor","bone":"root","attachment":"__proto__",' +
      '"atts":{"__proto__":{"type":"region","image":"p"}}}],' +
      '"anims":[{"name":"constructor","duration":1,"bones":{"__proto__":{"rotate":[]}}}]}');
      ensureModel();`);
    const slot = ctx.$('S.slots[0]');
    assert.equal(ctx.attOf(slot, '__proto__').image, 'p');
    assert.equal(ctx.attOf(slot, 'constructor'), undefined);
    assert.equal(ctx.$('S.anims[0].bones.constructor'), undefined);
    ctx.$(`S.anims[0].slots['__proto__'] = [{t: 0}]`);
    assert.deepEqual(plain(ctx.$('Object.keys(S.anims[0].slots)')), ['__proto__']);
    const round = JSON.parse(ctx.snapshot());
    assert.deepEqual(Object.keys(round.S.anims[0].bones), ['__proto__']);
    assert.equal(ctx.uniqueName('__proto__', ctx.$('S.bones')), '__proto___2');
    assert.equal(ctx.own({}, 'toString'), undefined);
  });

  await t.test('bad bone numbers get the setup defaults', () => {
    const ctx = model();
    ctx.$(`S.bones.push({id:'b1', parent:'root', x:'3', y:5, rotation:NaN}); ensureModel();`);
    const b = plain(ctx.$('S.bones[1]'));
    assert.deepEqual([b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.length], [0, 5, 0, 1, 1, 0]);
  });
});

function edit(ctx, name) {
  ctx.pushUndo();
  ctx.$(`S.bones.push({id: nid('b'), name: ${JSON.stringify(name)}, parent: 'root', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 10})`);
}
const names = (ctx) => plain(ctx.$('S.bones.map(b => b.name)'));

test('undo and redo restore snapshots of S', () => {
  const ctx = model();
  ctx.undo(); ctx.redo(); // empty stacks do nothing
  assert.equal(ctx.refreshes, 0);
  edit(ctx, 'a');
  edit(ctx, 'b');
  assert.deepEqual(names(ctx), ['root', 'a', 'b']);
  ctx.undo();
  assert.deepEqual(names(ctx), ['root', 'a']);
  assert.equal(ctx.refreshes, 1);
  ctx.undo();
  assert.deepEqual(names(ctx), ['root']);
  ctx.redo();
  ctx.redo();
  assert.deepEqual(names(ctx), ['root', 'a', 'b']);
  assert.equal(ctx.$('undoS.length'), 2);
  assert.equal(ctx.$('redoS.length'), 0);
  ctx.undo();
  edit(ctx, 'c');
  assert.equal(ctx.$('redoS.length'), 0, 'a new edit empties redo');
});

test('uid never goes back across undo', () => {
  const ctx = model();
  edit(ctx, 'a'); // b1
  ctx.undo();
  ctx.redo();
  ctx.undo();
  edit(ctx, 'c');
  const ids = plain(ctx.$('S.bones.map(b => b.id)'));
  assert.deepEqual(ids, ['root', 'b2']);
});

test('the undo list keeps the last 80 snapshots', () => {
  const ctx = model();
  for (let i = 0; i < 81; i++) edit(ctx, 'n' + i);
  assert.equal(ctx.$('undoS.length'), 80);
  for (let i = 0; i < 100; i++) ctx.undo();
  assert.deepEqual(names(ctx), ['root', 'n0'], 'the first edit can no longer be undone');
});

test('restore keeps a bone or slot selection only when it still exists', () => {
  const cases = [
    [{ kind: 'bone', id: 'root' }, true],
    [{ kind: 'bone', id: 'b1' }, false],
    [{ kind: 'slot', id: 's9' }, false],
    [{ kind: 'con', id: 'c1' }, false],
    [{ kind: 'order', id: 'order' }, false],
  ];
  for (const [sel, kept] of cases) {
    const ctx = model();
    edit(ctx, 'a');
    ctx.$(`S.anims.push({name:'walk', duration:1}); V.anim = 1; V.keySel = {kind:'bone', id:'b1', t:0}; V.time = 0.5;`);
    ctx.V.sel = sel;
    ctx.undo();
    assert.deepEqual(plain(ctx.$('V.sel')), kept ? sel : null, JSON.stringify(sel));
    assert.equal(ctx.$('V.anim'), 0);
    assert.equal(ctx.$('V.keySel'), null);
    assert.equal(ctx.$('V.time'), 0.5);
  }
});

test('opening a project lets the old history and its event sounds go', () => {
  const ctx = loadScripts(editorScripts(['core', 'io']));
  ctx.$('toast = () => {}');
  const sound = 'data:audio/wav;base64,' + 'A'.repeat(5000);
  ctx.$(`S.events.push({name:'pas', int:0, float:0, string:'', audio:'pas.wav', audioData:${JSON.stringify(sound)}, volume:1, balance:0})`);
  ctx.$('pushUndo(); S.bones[0].x = 3; pushUndo(); undo()');
  assert.deepEqual([ctx.$('undoS.length'), ctx.$('redoS.length'), ctx.$('blobByText.size')], [1, 1, 1]);
  ctx.$(`commitProject({ S: { bones: [{ id: 'root', name: 'root', parent: null }], slots: [], anims: [] }, uid: 1, fixes: [], pictures: [], ref: null })`);
  assert.deepEqual([ctx.$('undoS.length'), ctx.$('redoS.length'), ctx.$('blobByText.size'), ctx.$('textByToken.size')], [0, 0, 0, 0]);
});

test('snapshots keep each event sound once', () => {
  const ctx = model();
  const sound = 'data:audio/wav;base64,' + 'A'.repeat(200000);
  ctx.$(`S.events.push({name:'pas', int:0, float:0, string:'', audio:'pas.wav', audioData:${JSON.stringify(sound)}, volume:1, balance:0})`);
  for (let i = 0; i < 80; i++) edit(ctx, 'n' + i);
  const total = ctx.$('heldChars');
  assert.ok(total < 80 * 20000, `80 snapshots take ${total} characters`);
  assert.equal(ctx.$('S.events[0].audioData'), sound, 'the live state is untouched');
  ctx.$(`S.events[0].audioData = ''`);
  ctx.undo();
  assert.equal(ctx.$('S.events[0].audioData'), sound, 'undo brings the sound back');
  for (let i = 0; i < 79; i++) ctx.undo();
  assert.equal(ctx.$('S.events[0].audioData'), sound);
  ctx.$(`S.events[0].audioData = 'data:audio/wav;base64,' + 'B'.repeat(5000)`);
  for (let i = 0; i < 90; i++) edit(ctx, 'm' + i); // every snapshot naming the old sound is dropped
  assert.equal(ctx.$('blobByText.size'), 1, 'sounds no snapshot names are let go');
  const round = JSON.parse(ctx.$('snapText(undoS[0])'));
  assert.match(round.S.events[0].audioData, /^tw-blob:/);
});
