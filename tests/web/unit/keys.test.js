'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, bone, anim, plain, near } = require('./pose_fixture.js');

test('snapT puts times on the 1/30 s grid', () => {
  const c = page();
  for (const [t, want] of [[0.51, 0.5], [0.0166, 0], [0.0167, 1 / 30], [2, 2], [-0.02, -1 / 30]]) {
    assert.ok(near(c.snapT(t), want), `snapT(${t})`);
  }
});

test('setKey updates a key within 1e-4 s and keeps its curve, else inserts in order', () => {
  const c = page();
  c.$(`L = [{t: 0, c: 'linear', v: 1}, {t: 1.00004, c: 'in', v: 2}]`);
  const k = c.$(`setKey(L, 1.0, {v: 5})`);
  assert.deepEqual(plain(k), { t: 1.00004, c: 'in', v: 5 });
  assert.equal(c.$('L.length'), 2);
  // 1.0002 snaps to 1.0 on the grid, which is 4e-5 from the existing key
  c.$(`L2 = [{t: 1.0002, c: 'in', v: 2}]; setKey(L2, 0.5, {v: 3}); setKey(L2, 1/30, {v: 4}, 'stepped')`);
  assert.deepEqual(plain(c.$('L2')).map((k) => [k.t, k.c]), [[1 / 30, 'stepped'], [0.5, 'smooth'], [1.0002, 'in']]);
  c.$(`L3 = [{t: 1.0002, c: 'in', v: 2}]; setKey(L3, 1.0, {v: 9})`);
  assert.equal(c.$('L3.length'), 2, 'a key 2e-4 s away is another key');
});

test('each curve eases a 0 to 90 degree rotation as its name says', () => {
  const c = page();
  const at = (curve, t, cb) => {
    c.$(`A = ${JSON.stringify(anim({ bones: { root: { rotate: [{ t: 0, v: 0, c: curve, cb }, { t: 1, v: 90 }] } } }))}`);
    return c.$(`sampleBone(A, 'root', ${t}).r`);
  };
  assert.ok(near(at('linear', 0.5), 45));
  assert.ok(near(at('smooth', 0.5), 45, 1e-4));
  // Read as ten straight pieces of the curve, as the runtime reads it (16.4° exactly).
  assert.ok(near(at('smooth', 0.25), 16.6, 0.01));
  assert.equal(at('stepped', 0.9999), 0);
  assert.equal(at('stepped', 1), 90);
  assert.ok(at('in', 0.5) < 35 && at('out', 0.5) > 55, 'in starts slow, out starts fast');
  assert.ok(Math.max(...[0.6, 0.7, 0.8, 0.9].map((t) => at('overshoot', t))) > 90, 'overshoot passes the end');
  assert.ok(Math.min(...[0.1, 0.2, 0.3].map((t) => at('anticipate', t))) < 0, 'anticipate backs up first');
  assert.ok(near(at('bezier', 0.5, [0, 0, 1, 1]), 45, 1e-4), 'own control points');
});

test('curveCB takes a bezier only as four finite numbers with x in 0..1', () => {
  const c = page();
  const smooth = [0.25, 0, 0.75, 1];
  const cases = [
    [{ c: 'linear' }, undefined],
    [{ c: 'stepped' }, undefined],
    [{ c: 'bezier', cb: [0.1, 2, 0.9, -1] }, [0.1, 2, 0.9, -1]],
    [{ c: 'bezier' }, smooth],
    [{ c: 'bezier', cb: [0.1, 0, 1.5, 1] }, smooth],
    [{ c: 'bezier', cb: [-0.1, 0, 0.5, 1] }, smooth],
    [{ c: 'bezier', cb: [0.1, null, 0.5, 1] }, smooth],
    [{ c: 'bezier', cb: ['0.1', 0, 0.5, 1] }, smooth],
    [{ c: 'bezier', cb: [0.1, 0, 0.5] }, smooth],
    [{ c: 'wobbly' }, smooth],
    [{}, smooth],
    [{ c: 'out' }, [0, 0, 0.58, 1]],
  ];
  for (const [key, want] of cases) {
    c.$(`K = ${JSON.stringify(key)}`);
    assert.deepEqual(plain(c.$('curveCB(K)') ?? null), want ?? null, JSON.stringify(key));
  }
  c.$(`K = {t: 0, c: 'bezier', cb: [NaN, 0, 0.5, 1], v: 0}`);
  assert.ok(Number.isFinite(c.$('easeK(0.3, K)')));
});

test('eased tracks hold their end keys; stepped tracks show the setup before their first key', () => {
  const c = page({
    slots: [{ id: 's1', name: 'p', bone: 'root', attachment: 'base', atts: {} }],
    anims: [anim({
      bones: { root: { rotate: [{ t: 0.5, v: 30, c: 'linear' }, { t: 1, v: 60, c: 'linear' }],
        translate: [{ t: 0.5, x: 4, y: 2, c: 'smooth' }], scale: [] } },
      slots: { s1: [{ t: 0.5, name: 'alt', c: 'stepped' }, { t: 1, name: null, c: 'stepped' }] },
      drawOrder: [{ t: 1, order: ['s1'], c: 'stepped' }],
    })],
  });
  const bone = (t) => plain(c.$(`sampleBone(S.anims[0], 'root', ${t})`));
  assert.deepEqual(bone(0), { r: 30, x: 4, y: 2, sx: 1, sy: 1 });
  assert.deepEqual(bone(5), { r: 60, x: 4, y: 2, sx: 1, sy: 1 });
  assert.deepEqual(plain(c.$(`sampleBone(S.anims[0], 'nobody', 1)`)), { r: 0, x: 0, y: 0, sx: 1, sy: 1 });
  const att = (t) => c.$(`sampleAtt(S.anims[0], S.slots[0], ${t})`);
  assert.equal(att(0.2), 'base');
  assert.equal(att(0.5), 'alt');
  assert.equal(att(0.9999995), 'alt', 'a key is reached at its time, not before');
  assert.equal(att(1), null);
  assert.equal(c.$(`sampleOrder(S.anims[0], 0.5)`), undefined);
  assert.deepEqual(plain(c.$(`sampleOrder(S.anims[0], 1)`)), ['s1']);
  assert.equal(c.$(`sampleColor(S.anims[0], 's1', 1)`), undefined);
});

test('deform offsets ease per entry and keep the first key\'s length', () => {
  const c = page();
  c.$(`A = ${JSON.stringify(anim({ deform: { s1: { m: [{ t: 0, o: [0, 10, 4], c: 'linear' }, { t: 1, o: [10] }] } } }))}`);
  assert.deepEqual(plain(c.$(`sampleDeform(A, 's1', 'm', 0.5)`)), [5, 5, 2]);
  assert.deepEqual(plain(c.$(`sampleDeform(A, 's1', 'm', 3)`)), [10]);
  assert.equal(c.$(`sampleDeform(A, 's1', 'other', 0.5)`), undefined);
  // the sample is a copy: editing it leaves the key alone
  c.$(`sampleDeform(A, 's1', 'm', 0)[0] = 99`);
  assert.equal(c.$('A.deform.s1.m[0].o[0]'), 0);
});

test('constraint keys replace only the fields they hold; bend steps', () => {
  const c = page();
  c.$(`C = {id: 'c1', type: 'ik', mix: 0.8, bend: -1, bones: ['root'], target: 'root'};
       A = ${JSON.stringify(anim({ cons: { c1: [{ t: 0, mix: 0, c: 'linear' }, { t: 1, mix: 1 }] } }))};
       B = ${JSON.stringify(anim({ cons: { c1: [{ t: 0, mix: 1, bend: 1, c: 'linear' }, { t: 1, mix: 0, bend: -1 }] } }))}`);
  assert.deepEqual(plain(c.$(`sampleCon(A, C, 0.25)`)), { mix: 0.25, bend: -1 });
  for (const t of [0, 0.5, 0.99]) assert.equal(c.$(`sampleCon(B, C, ${t}).bend`), 1);
  assert.equal(c.$(`sampleCon(B, C, 1).bend`), -1);
  assert.deepEqual(plain(c.$(`sampleCon(S.anims[0], C, 0.5)`)), { mix: 0.8, bend: -1 });
});

test('keys are written from the editor state at the playhead', () => {
  const c = page({
    bones: [{ id: 'root', name: 'root', parent: null, x: 10, y: 5, rotation: 20, scaleX: 2, scaleY: 0, length: 0 }],
    anims: [anim({ bones: { root: { rotate: [{ t: 0, v: 30, c: 'linear' }] } } })],
    slots: [{ id: 's1', name: 'p', bone: 'root', attachment: null, atts: {} }],
    cons: [{ id: 'c1', type: 'transform', name: 't', bones: ['root'], target: 'root', mixRotate: 0.12345, mixX: 0, mixY: 0, mixScaleX: 0, mixScaleY: 0 }],
  });
  c.$(`V.time = 0.5; keyBone('root', 'rts')`);
  const tr = plain(c.$(`S.anims[0].bones.root`));
  assert.deepEqual(tr.rotate.map((k) => [k.t, k.v]), [[0, 30], [0.5, 30]]);
  assert.deepEqual(tr.translate, [{ t: 0.5, c: 'smooth', x: 0, y: 0 }]);
  assert.deepEqual(tr.scale, [{ t: 0.5, c: 'smooth', x: 1, y: 0 }], 'a setup scale of 0 divides as 1, never NaN');
  c.$(`V.time = 0.51; setBoneOffsetAt('root', {r: 1.23456, x: 3})`);
  assert.deepEqual(plain(c.$(`S.anims[0].bones.root.rotate[1]`)), { t: 0.5, c: 'smooth', v: 1.235 });
  assert.equal(c.$(`S.anims[0].bones.root.translate.length`), 1, 'x without y writes no translation');
  c.$(`keyColorNow(S.slots[0], [1, 0.33333, 0, 0.5])`);
  assert.deepEqual(plain(c.$(`S.anims[0].color.s1`)), [{ t: 0.5, c: 'smooth', r: 1, g: 0.333, b: 0, a: 0.5 }]);
  c.$(`keyConNow(S.cons[0], {mixX: 1})`);
  assert.deepEqual(plain(c.$(`S.anims[0].cons.c1`)), [{ t: 0.5, c: 'smooth', mixRotate: 0.123, mixX: 1, mixY: 0, mixScaleX: 0, mixScaleY: 0 }]);
  c.$(`O = ['s1']; keyOrderNow(O); O.push('x')`);
  assert.deepEqual(plain(c.$(`S.anims[0].drawOrder`)), [{ t: 0.5, c: 'stepped', order: ['s1'] }]);
});

test('an item\'s key times merge its tracks, and its keys can be removed while visited', () => {
  const c = page();
  c.$(`A = ${JSON.stringify(anim({
    slots: { s1: [{ t: 0.5, name: 'x', c: 'stepped' }] },
    color: { s1: [{ t: 0.5, r: 1, g: 1, b: 1, a: 1, c: 'smooth' }, { t: 1, r: 1, g: 1, b: 1, a: 0, c: 'smooth' }] },
    deform: { s1: { m: [{ t: 0.50004, o: [], c: 'smooth' }, { t: 2, o: [], c: 'smooth' }] } },
    events: [{ t: 0.2, name: 'e' }, { t: 0.2, name: 'f' }],
  }))}`);
  assert.deepEqual(plain(c.$(`itemKeyTimes(A, 'slot', 's1')`)), [0.5, 1, 2]);
  assert.deepEqual(plain(c.$(`itemKeyTimes(A, 'event', 'events')`)), [0.2]);
  assert.deepEqual(plain(c.$(`itemKeyTimes(A, 'what', 's1')`)), []);
  c.$(`A.bones.b = { rotate: [{ t: 1, v: 0 }, { t: 0.2, v: 0 }, { t: 0.20004, v: 0 }, { t: 0.5, v: 0 }] }`);
  assert.deepEqual(plain(c.$(`itemKeyTimes(A, 'bone', 'b')`)), [0.2, 0.5, 1], 'a track out of order');
  c.$(`A.bones.b.rotate.sort(byTime)`);
  assert.deepEqual(plain(c.$(`itemKeyTimes(A, 'bone', 'b')`)), [0.2, 0.5, 1], 'in order, two keys within 1e-4 s as one');
  c.$(`n = 0; eachItemKey(A, 'slot', 's1', 0.5, (k, l) => { n++; l.splice(l.indexOf(k), 1); })`);
  assert.equal(c.$('n'), 3);
  assert.deepEqual(plain(c.$(`itemKeyTimes(A, 'slot', 's1')`)), [1, 2]);
  c.$(`eachItemKey(A, 'event', 'events', 0.2, (k, l) => l.splice(l.indexOf(k), 1))`);
  assert.equal(c.$('A.events.length'), 0);
});

test('cleanAnim drops empty tracks and entries, keeps draw order and events', () => {
  const c = page();
  c.$(`A = ${JSON.stringify(anim({
    bones: { b1: { rotate: [] }, b2: { rotate: [], translate: [{ t: 0, x: 1, y: 1 }] } },
    slots: { s1: [], s2: [{ t: 0, name: 'a' }] },
    deform: { s1: { m: [] }, s2: { m: [], n: [{ t: 0, o: [] }] } },
    color: { s1: [] }, cons: { c1: [] }, drawOrder: [], events: [],
  }))}; cleanAnim(A)`);
  assert.deepEqual(plain(c.$('A')), anim({
    bones: { b2: { translate: [{ t: 0, x: 1, y: 1 }] } },
    slots: { s2: [{ t: 0, name: 'a' }] },
    deform: { s2: { n: [{ t: 0, o: [] }] } },
    color: {}, cons: {}, drawOrder: [], events: [],
  }));
});

test('the track table: every kind is found, located, kept alive by its item and dropped with it', () => {
  const c = page({ bones: [bone('root', null), bone('b', 'root')], slots: [{ id: 's', name: 's', bone: 'b', attachment: null, atts: {} }],
    cons: [{ id: 'k', name: 'k', type: 'ik', bones: ['b'], target: 'root', mix: 1 }] });
  const key = (t) => [{ t, c: 'smooth' }];
  c.$(`A = S.anims[0]; Object.assign(A, ${JSON.stringify({
    bones: { b: { rotate: key(0), translate: key(0.1), scale: key(0.2) } },
    slots: { s: key(0.3) }, deform: { s: { m: key(0.4) } }, color: { s: key(0.5) }, cons: { k: key(0.6) },
    drawOrder: key(0.7), events: key(0.8),
  })}); ensureModel()`);
  const rows = [
    ['bone', 'b', [['bones', 'b', 'rotate'], ['bones', 'b', 'translate'], ['bones', 'b', 'scale']]],
    ['slot', 's', [['slots', 's'], ['deform', 's', 'm'], ['color', 's']]],
    ['con', 'k', [['cons', 'k']]],
    ['order', 'order', [['drawOrder']]],
    ['event', 'events', [['events']]],
  ];
  for (const [kind, id, paths] of rows) {
    const got = plain(c.$(`itemTracks(A, '${kind}', '${id}').map((l) => arrPath(A, '${kind}', '${id}', l))`));
    assert.deepEqual(got, paths, kind);
    for (const p of paths) {
      assert.equal(c.$(`arrAt(A, ${JSON.stringify(p)})`), c.$(`itemTracks(A, '${kind}', '${id}')[${paths.indexOf(p)}]`), p.join('.'));
      assert.equal(c.$(`pathLives(${JSON.stringify(p)})`), true, p.join('.'));
    }
  }
  assert.deepEqual([c.$(`pathLives(['deform', 's'])`), c.$(`pathLives(['bones', 'gone', 'rotate'])`), c.$(`pathLives(['what'])`)], [false, false, false]);
  assert.equal(c.$(`animTrackEntries(A, (K) => K.loops).length`), 4, 'bone channels and deform tracks loop');
  c.$(`A.deform.s.n = []; dropItemTracks('slot', 's', 'm')`);
  assert.deepEqual(plain(c.$(`[Object.keys(A.deform.s), Object.keys(A.slots), Object.keys(A.color)]`)), [['n'], ['s'], ['s']], 'one attachment\'s tracks only');
  c.$(`dropItemTracks('slot', 's'); dropItemTracks('bone', 'b')`);
  assert.deepEqual(plain(c.$(`['bones', 'slots', 'deform', 'color'].map((f) => A[f])`)), [{}, {}, {}, {}]);
  assert.equal(c.$(`itemTracks(A, 'con', 'k').length`), 1, 'other items keep theirs');
});
