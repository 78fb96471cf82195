'use strict';
// Quality corrections of slots and keys: each removes its item on the next
// check, "Tout corriger" is one undo step, and records from an older project
// state act on nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { qaPage, arm, run, kinds, bone, anim, plain } = require('./qa_fixture.js');

const apply = async (c, f) => c.$(`qaApplyFix(${JSON.stringify(f)})`);
const keysOf = (c, path) => plain(c.$(path));

test('key fixes: soften, clamp, untranslate and volume', async () => {
  const c = arm({
    anims: [anim({
      name: 'idle', bones: {
        avant_bras: { rotate: [{ t: 0, v: 40 }, { t: 1, v: -20 }], translate: [{ t: 0, x: 5, y: 0 }] },
        bras: { scale: [{ t: 0, x: 1.6, y: 1 }, { t: 0.5, x: 0.01, y: 0.01 }, { t: 1, x: 1.35, y: 1.35 }] },
      },
    })],
  });
  assert.equal(await apply(c, { type: 'clamp', anim: 0, bone: 'avant_bras', lim: 15 }), true);
  assert.deepEqual(keysOf(c, 'S.anims[0].bones.avant_bras.rotate.map((k) => k.v)'), [15, -15]);
  assert.equal(await apply(c, { type: 'soften', anim: 0, bone: 'avant_bras' }), true);
  assert.deepEqual(keysOf(c, 'S.anims[0].bones.avant_bras.rotate.map((k) => k.v)'), [10.5, -10.5]);
  assert.equal(await apply(c, { type: 'volume', anim: 0, bone: 'bras' }), true);
  assert.deepEqual(keysOf(c, 'S.anims[0].bones.bras.scale.map((k) => [k.x, k.y])'), [[1.265, 0.791], [0.01, 0.01], [1.35, 1.35]]);
  assert.equal(await apply(c, { type: 'untranslate', anim: 0, bone: 'avant_bras' }), true);
  assert.equal(c.$('"translate" in S.anims[0].bones.avant_bras'), false);
  assert.equal(await apply(c, { type: 'untranslate', anim: 0, bone: 'avant_bras' }), false, 'no translate track');
  assert.equal(await apply(c, { type: 'soften', anim: 0, bone: 'bras' }), false, 'no rotate track');
  assert.equal(await apply(c, { type: 'soften', anim: 3, bone: 'bras' }), false, 'no animation');
  assert.equal(await apply(c, { type: 'nope' }), false);
  assert.equal(await apply(c, { type: '__proto__' }), false);
  c.$('S.anims[0].bones.bras.translate = [{ t: 0, x: 1, y: 1 }]; S.anims[0].bones.bras.scale = []');
  await apply(c, { type: 'untranslate', anim: 0, bone: 'bras' });
  assert.equal(c.$('"bras" in S.anims[0].bones'), false, 'tracks left empty go');
});

test('closing a loop: neutral start key, closing key at the duration on the grid', async () => {
  const c = arm({
    anims: [
      anim({ name: 'a', duration: 2.4, bones: { avant_bras: { rotate: [{ t: 0.2, v: 30, c: 'in' }, { t: 1, v: 10 }], scale: [{ t: 0, x: 1.1, y: 0.9 }, { t: 2.4, x: 1, y: 1 }] } },
        color: { avant: [{ t: 0, r: 1, g: 0, b: 0, a: 1 }, { t: 1, r: 1, g: 1, b: 1, a: 1 }] },
        deform: { avant: { p_avant: [{ t: 0, o: [1, 2] }] } },
        drawOrder: [{ t: 0, order: ['bras', 'avant'] }] }),
      anim({ name: 'b', duration: 1.25, bones: { bras: { rotate: [{ t: 0, v: 5 }, { t: 1, v: 9 }] } },
        drawOrder: [{ t: 0, order: ['bras', 'avant'] }, { t: 1, order: ['avant', 'bras'] }] }),
    ],
  });
  c.$('qaLoopFix(0); qaLoopFix(1)');
  assert.deepEqual(keysOf(c, 'S.anims[0].bones.avant_bras.rotate'), [{ t: 0, v: 0, c: 'in' }, { t: 0.2, v: 30, c: 'in' }, { t: 1, v: 10 }, { t: 2.4, v: 0, c: 'in' }]);
  assert.deepEqual(keysOf(c, 'S.anims[0].bones.avant_bras.scale'), [{ t: 0, x: 1.1, y: 0.9 }, { t: 2.4, x: 1.1, y: 0.9 }], 'a key at the closing time is replaced');
  assert.deepEqual(keysOf(c, 'S.anims[0].color.avant.map((k) => [k.t, k.g])'), [[0, 0], [1, 1], [2.4, 0]]);
  assert.deepEqual(keysOf(c, 'S.anims[0].deform.avant.p_avant'), [{ t: 0, o: [1, 2] }, { t: 2.4, o: [1, 2] }]);
  assert.equal(c.$('S.anims[0].deform.avant.p_avant[0].o !== S.anims[0].deform.avant.p_avant[1].o'), true, 'offsets copied, not shared');
  assert.equal(c.$('S.anims[0].drawOrder.length'), 1, 'a single draw-order key stays alone');
  assert.deepEqual(keysOf(c, 'S.anims[1].bones.bras.rotate.map((k) => [k.t, k.v])'), [[0, 5], [1, 9], [37 / 30, 5]], 'on the grid, never past the end');
  assert.deepEqual(keysOf(c, 'S.anims[1].drawOrder.map((k) => [k.t, k.order[0]])'), [[0, 'bras'], [1, 'avant'], [37 / 30, 'bras']]);
  const loopItem = () => run(c, { rig: false, images: false }).items.filter((i) => i.kind === 'loop');
  c.$('S.anims[1].bones.bras.rotate.pop()');
  assert.equal(loopItem().length, 1);
  assert.equal(await apply(c, loopItem()[0].fix), true);
  assert.equal(loopItem().length, 0, 'the fix removes its item');
});

test('order and far move pieces; gone targets resolve to false, as a type with no fix does', async () => {
  const c = arm({});
  c.$(`paintPic('x', 10, 10, [{ rect: [0, 0, 10, 10] }]);
    for (const id of ['c', 'd']) S.slots.push({ id, name: id, bone: 'root', attachment: 'x', atts: { x: { type: 'region', image: 'x', x: 0, y: 250, rotation: 0, scaleX: 1, scaleY: 1 } } });`);
  const order = () => plain(c.$('S.slots.map((s) => s.id)'));
  assert.equal(await apply(c, { type: 'order', move: 'bras', above: 'c' }), true);
  assert.deepEqual(order(), ['avant', 'c', 'bras', 'd']);
  assert.equal(await apply(c, { type: 'order', move: 'bras', above: 'zz' }), false);
  assert.equal(await apply(c, { type: 'far', slots: ['d', 'zz', 'c'], below: 'avant' }), true);
  assert.deepEqual(order(), ['d', 'c', 'avant', 'bras']);
  assert.equal(await apply(c, { type: 'far', slots: ['bras'], below: 'gone' }), true);
  assert.deepEqual(order(), ['bras', 'd', 'c', 'avant'], 'at the very back');
  assert.equal(await apply(c, { type: 'far', slots: ['gone'], below: 'c' }), false);
  // no check offers to move a piece onto another bone: a piece on the root stays there
  const attach = { type: 'attach', slot: 'c', bone: 'avant_bras' };
  assert.equal(await apply(c, attach), false);
  assert.equal(c.$('slotById("c").bone'), 'root');
  assert.equal(c.$(`qaFixWhyNot(${JSON.stringify(attach)})`), "Rien n'a changé : ce problème n'a pas de correction automatique.");
  assert.equal(await apply(c, { type: 'rotule', bone: 'gone', slots: [], J: [0, 0], radius: 5 }), false);
});

test('a record from a report made before the project changed acts on nothing', async () => {
  const c = arm({ anims: [anim({ name: 'a', bones: { avant_bras: { rotate: [{ t: 0, v: 80 }, { t: 1, v: 0 }] } } }), anim({ name: 'b', bones: { avant_bras: { rotate: [{ t: 0, v: 90 }] } } })] });
  c.$(`paintPic('x', 40, 40, [{ rect: [0, 0, 40, 40] }]); S.slots.push({ id: 'loose', name: 'loose', bone: 'root', attachment: 'x', atts: { x: { type: 'region', image: 'x', x: 10, y: 150, rotation: 0, scaleX: 1, scaleY: 1 } } })`);
  c.$(`S.anims[0].bones.avant_bras.rotate[0].v = 200; rep = qaRun()`);
  const fix = plain(c.$('rep.items.find((i) => i.kind === "limit" && i.anim === 0).fix'));
  assert.equal(fix.animName, 'a');
  c.$('S.anims.shift()');
  assert.equal(await apply(c, fix), false, 'index 0 now holds another animation');
  assert.equal(c.$('S.anims[0].bones.avant_bras.rotate[0].v'), 90);
  c.$(`S.anims.unshift(${JSON.stringify(anim({ name: 'a2', bones: { avant_bras: { rotate: [{ t: 0, v: 200 }] } } }))})`);
  assert.equal(await apply(c, fix), false, 'renamed');
  const order = { type: 'order', move: 'loose', above: 'avant', doc: c.$('qaDocGen') };
  c.$('qaDocGen++');
  assert.equal(await apply(c, order), false, 'another document is open');
  c.$('qaDocGen--; S.slots = S.slots.filter((s) => s.id !== "loose")');
  assert.equal(await apply(c, order), false, 'the piece is gone');
});

test('another document forgets the pre-fix pictures and the old records; undo stays in the same one', () => {
  const c = arm({});
  c.$("QA.orig.p_bras = 'data:image/png;base64,AAAA'; gen = qaDocGen");
  c.$("replaceDocument(JSON.parse(JSON.stringify(S)), { reason: 'undo' })");
  assert.deepEqual([c.$('Object.keys(QA.orig).length'), c.$('qaDocGen - gen')], [1, 0]);
  c.$("replaceDocument(JSON.parse(JSON.stringify(S)), { reason: 'open', pictures: true })");
  assert.deepEqual([c.$('Object.keys(QA.orig).length'), c.$('qaDocGen - gen')], [0, 1]);
});

test('"Tout corriger": one undo step, duplicates fixed once, each fix removes its item', async () => {
  const c = arm({
    extraBones: [bone('tete', 'root', 0, 320, 90, 40)],
    anims: [anim({ name: 'idle', bones: {
      tete: { rotate: [{ t: 0, v: 0 }, { t: 1, v: 40 }, { t: 2, v: 0 }] },
      avant_bras: { rotate: [{ t: 0, v: 0 }, { t: 1, v: 50 }] },
      bras: { scale: [{ t: 0, x: 1, y: 1 }, { t: 1, x: 1.6, y: 1 }, { t: 2, x: 1, y: 1 }] },
    } })],
  });
  const before = run(c);
  assert.deepEqual(kinds(before), ['limit', 'volume', 'loop']);
  c.$('undoS = []');
  const n = await c.$('qaFixAll()');
  assert.equal(n, 3);
  assert.equal(c.$('undoS.length'), 1);
  assert.deepEqual(run(c).items, []);
  c.$('undo()');
  assert.deepEqual(kinds(run(c)), ['limit', 'volume', 'loop'], 'undo brings the keys back');
  // a gap and a flip offering the same "soften": applied once, 0.7 not 0.49
  c.$(`S.anims[0].bones.avant_bras.rotate = [{ t: 0, v: 10 }]`);
  const soften = { type: 'soften', anim: 0, animName: 'idle', bone: 'avant_bras' };
  const rep = { items: [{ kind: 'gap', fix: soften }, { kind: 'flip', fix: Object.assign({ bone: 'avant_bras' }, soften) }, { kind: 'x', fix: null }] };
  assert.equal(await c.$(`qaFixAll(${JSON.stringify(rep)})`), 1);
  assert.equal(c.$('S.anims[0].bones.avant_bras.rotate[0].v'), 7);
  assert.equal(await c.$(`qaFixAll(${JSON.stringify(rep)}, (it) => it.kind === 'nothing')`), 0, 'the filter picks the items');
  c.$('QA.last = null');
  const depth = c.$('undoS.length');
  assert.equal(await c.$('qaFixAll()'), 0);
  assert.equal(c.$('undoS.length'), depth, 'no report, no undo step');
});

test('one cap per joint in "Tout corriger", even when the first one failed', async () => {
  const c = arm({});
  c.$(`calls = 0; QA_FIXES.rotule = () => { calls++; throw new Error('no canvas'); }`);
  const cap = { type: 'rotule', bone: 'avant_bras', parent: 'bras', J: [0, 200], radius: 21, slots: ['avant', 'bras'] };
  const rep = { items: [{ kind: 'flat', fix: cap }, { kind: 'gap', fix: { ...cap, radius: 20 } }] };
  const warn = console.warn;
  console.warn = () => {};
  try {
    assert.equal(await c.$(`qaFixAll(${JSON.stringify(rep)})`), 0);
  } finally {
    console.warn = warn;
  }
  assert.equal(c.$('calls'), 1);
});

test('contact sheet frames: the problems first, then an even spread, none too close', () => {
  const c = qaPage();
  const times = (d, its, n) => plain(c.$(`qaSheetTimes(${d}, ${JSON.stringify(its)}, ${n})`)).map((t) => Math.round(t * 1000) / 1000);
  assert.deepEqual(times(2, [0.5, 0.52, 1.4], 8), [0, 0.25, 0.5, 0.75, 1, 1.25, 1.4, 1.5]);
  assert.deepEqual(times(2, [], 8), [0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 1.75]);
  assert.deepEqual(times(1, [0.1, 0.2, 0.3, 0.4, 0.5], 4), [0, 0.1, 0.2, 0.5], 'problems take at most half the frames');
  assert.deepEqual(times(2, [], 3).length, 3);
});

test('a fix that would change nothing: not offered, false, no undo step, and one sentence why', async () => {
  const c = arm({ anims: [anim({ name: 'idle', bones: { avant_bras: { rotate: [{ t: 0, v: 0 }, { t: 1, v: 0 }], scale: [{ t: 0, x: 1.1, y: 0.9 }] } } })] });
  const still = [
    { type: 'soften', anim: 0, animName: 'idle', bone: 'avant_bras' },
    { type: 'clamp', anim: 0, animName: 'idle', bone: 'avant_bras', lim: 30 },
    { type: 'volume', anim: 0, animName: 'idle', bone: 'avant_bras' },
    { type: 'order', move: 'bras', above: 'avant' },
  ];
  c.$('S.slots.reverse()');
  const project = c.$('snapshot()');
  c.$('undoS = []');
  for (const f of still) {
    assert.equal(c.$(`qaFixChanges(${JSON.stringify(f)})`), false, f.type);
    assert.equal(await apply(c, f), false, f.type);
    assert.equal(await c.$(`qaFixAll({ items: [{ fix: ${JSON.stringify(f)} }] })`), 0, f.type);
  }
  assert.deepEqual([c.$('snapshot()') === project, c.$('undoS.length')], [true, 0], 'nothing changed, no undo step');
  assert.equal(c.$(`qaFixWhyNot(${JSON.stringify(still[0])})`), "Rien n'a changé : la correction automatique ne peut pas réparer ce problème, corrige-le à la main.");
  c.$('qaDocGen++');
  assert.match(c.$(`qaFixWhyNot(${JSON.stringify({ ...still[0], doc: 0 })})`), /^Rien n'a changé : le projet a changé depuis cette vérification/);
  c.$("I18N.lang = 'en'");
  assert.equal(c.$(`qaFixWhyNot(${JSON.stringify(still[0])})`), 'Nothing changed: the automatic fix cannot mend this problem, mend it by hand.');
  c.$("I18N.lang = 'fr'; S.anims[0].bones.avant_bras.rotate[1].v = 20");
  assert.equal(await apply(c, still[0]), true, 'a rotation to soften');
});

// The trial copies only what a fix touches: its answer must be that of the fix tried
// on a copy of the whole animation, and the project must stay as it was.
test('whether a key fix changes anything: the fix tried on a whole copy says the same, the project untouched', () => {
  const closed = [{ t: 0, v: 10 }, { t: 1, v: 10 }];
  const rows = [
    ['a closed loop', { rotate: closed }, 'loop'],
    ['an open loop', { rotate: [{ t: 0, v: 10 }, { t: 1, v: 30 }] }, 'loop'],
    ['a loop whose channel starts late', { rotate: [{ t: 0.5, v: 10 }, { t: 1, v: 10 }] }, 'loop'],
    ['a loop closed on a key just off the grid', { rotate: [{ t: 0, v: 10 }, { t: 1.0004, v: 10 }] }, 'loop'],
    ['a loop closed with a key of other fields', { rotate: [{ t: 0, v: 10, c: 'stepped' }, { t: 1, v: 10 }] }, 'loop'],
    ['a rotation to soften', { rotate: [{ t: 0, v: 20 }] }, 'soften'],
    ['nothing to soften', { rotate: [{ t: 0, v: 0 }] }, 'soften'],
    ['a rotation past the limit', { rotate: [{ t: 0, v: 50 }] }, 'clamp'],
    ['a scale out of volume', { scale: [{ t: 0, x: 1.6, y: 1 }] }, 'volume'],
  ];
  for (const [what, track, type] of rows) {
    const c = arm({ anims: [anim({ name: 'idle', duration: 1, bones: { avant_bras: track } })] });
    const f = { type, anim: 0, bone: 'avant_bras', lim: 30 };
    const before = c.$('JSON.stringify(S)');
    const whole = c.$(`(() => {
      const A = S.anims[0], copy = JSON.parse(JSON.stringify(A));
      S.anims[0] = copy;
      try { QA_FIXES[${JSON.stringify(type)}](${JSON.stringify(f)}); } finally { S.anims[0] = A; }
      return JSON.stringify(copy) !== JSON.stringify(A);
    })()`);
    assert.equal(c.$(`qaFixChanges(${JSON.stringify(f)})`), whole, what);
    assert.equal(c.$('JSON.stringify(S)'), before, `${what}: the project untouched`);
  }
});
