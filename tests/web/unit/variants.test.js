'use strict';
// Taking a variant (an attachment) from a piece takes it from everywhere it is named:
// skins, the keys that show it, its deform keys, in one undo step. A key left naming a
// picture the piece lacks is reported by the quality check and hides the piece in the
// Spine export rather than naming an attachment the file lacks.
const test = require('node:test');
const assert = require('node:assert/strict');
const { tlPage, plain } = require('./timeline_fixture.js');
const { arm, run, kinds, anim: qaAnim } = require('./qa_fixture.js');
const { page: exportPage, region, slot, anim } = require('./export_fixture.js');

const mesh = { type: 'mesh', image: 'm', cols: 1, rows: 1, uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], hull: 4,
  verts: [-20, 10, 20, 10, 20, -10, -20, -10], weights: null };
const deform = [{ t: 0, o: [0, 0, 0, 0, 0, 0, 0, 0] }, { t: 1, o: [1, 0, 1, 0, 1, 0, 1, 0] }];

// Piece "s" shows "a", has variants "b" and the mesh "m"; skin "rouge" replaces "a" and "b".
function variantPage() {
  return tlPage({
    slots: [{ id: 's', name: 's', bone: 'b', attachment: 'a', atts: { a: { type: 'region', image: 'x' }, b: { type: 'region', image: 'y' }, m: mesh } }],
    skins: [{ name: 'default', atts: {} }, { name: 'rouge', atts: { s: { a: { type: 'region', image: 'xr' }, b: { type: 'region', image: 'yr' } } } }],
    anims: [
      { name: 'marche', duration: 2, bones: {}, slots: { s: [{ t: 0, name: 'a' }, { t: 0.5, name: 'b' }, { t: 1, name: 'm' }, { t: 1.5, name: 'b' }] }, deform: { s: { m: deform } } },
      { name: 'saut', duration: 1, bones: {}, slots: { s: [{ t: 0.2, name: 'b' }] }, deform: {} },
    ],
  });
}

const named = (p) => plain(p.$(`({ atts: Object.keys(S.slots[0].atts), rouge: S.skins[1].atts.s ? Object.keys(S.skins[1].atts.s) : null,
  keys: S.anims.map((a) => (a.slots.s || []).map((k) => k.t + ':' + k.name)), deform: S.anims.map((a) => Object.keys(a.deform.s || {})) })`));

test('« Retirer » takes a variant from the piece, its skins, its keys and its deform keys, in one undo step', () => {
  const rows = [
    ['b', { atts: ['a', 'm'], rouge: ['a'], keys: [['0:a', '1:m'], []], deform: [['m'], []] }, '« b » retirée avec ses 3 clés.'],
    ['m', { atts: ['a', 'b'], rouge: ['a', 'b'], keys: [['0:a', '0.5:b', '1.5:b'], ['0.2:b']], deform: [[], []] }, '« m » retirée avec ses 3 clés.'],
  ];
  for (const [name, want, said] of rows) {
    const p = variantPage();
    const before = named(p);
    p.$('removeVariant')(p.$('S.slots[0]'), name);
    assert.deepEqual(named(p), want, name);
    assert.equal(p.$('undoS.length'), 1, name);
    assert.equal(p.toasts.pop(), said, name);
    p.$('undo()');
    assert.deepEqual(named(p), before, 'one undo brings all of it back');
  }
});

test('the setup attachment taken, the piece shows nothing in the setup pose', () => {
  const p = variantPage();
  assert.equal(p.$('removeAttachment(S.slots[0], "a")'), 1);
  assert.equal(p.$('S.slots[0].attachment'), null);
  assert.deepEqual(named(p).rouge, ['b']);
});

test('a skin\'s replacements taken, the keys of a picture only that skin held go with them', () => {
  const p = variantPage();
  p.$('S.skins[1].atts.s.casque = { type: "region", image: "z" }; S.anims[1].slots.s.push({ t: 0.6, name: "casque" })');
  p.$('removeSkinVariants')(p.$('S.skins[1]'), p.$('S.slots[0]'));
  assert.deepEqual(named(p), { atts: ['a', 'b', 'm'], rouge: null, keys: [['0:a', '0.5:b', '1:m', '1.5:b'], ['0.2:b']], deform: [['m'], []] });
  assert.equal(p.toasts.pop(), 'Remplacements retirés avec 1 clé.');
  p.$('undo()');
  assert.deepEqual(named(p).keys[1], ['0.2:b', '0.6:casque']);
});

test('the quality check reports a key showing a picture the piece lacks, once per picture and animation', () => {
  const idle = qaAnim({ name: 'idle', slots: { avant: [{ t: 0.5, name: 'p_gone' }, { t: 1, name: 'p_avant' }, { t: 1.5, name: 'p_gone' }] } });
  const c = arm({ anims: [idle] });
  const rep = run(c);
  assert.deepEqual(kinds(rep), ['lost']);
  assert.equal(rep.items[0].t, 0.5);
  assert.match(rep.items[0].msg, /^À 0.50 s/);
  assert.match(rep.items[0].msg, /« p_gone » sur « avant »/);
  assert.ok(rep.score < 100);
  c.$('S.skins.push({ name: "autre", atts: { avant: { p_gone: S.slots[1].atts.p_avant } } }); ensureModel()');
  assert.deepEqual(kinds(run(c)), [], 'a skin holding the name shows it');
});

test('the Spine export writes no attachment key that no skin holds', () => {
  const state = {
    slots: [slot('s1', 'root', { img: region('img'), alt: region('img') })],
    skins: [{ name: 'default', atts: {} }, { name: 'rouge', atts: { s1: { rouge_seul: region('img') } } }],
    anims: [anim({ name: 'a', duration: 1, slots: { s1: [{ t: 0, name: 'alt' }, { t: 0.25, name: 'perdue' }, { t: 0.5, name: 'rouge_seul' }, { t: 0.75, name: null }] } })],
  };
  const sk = plain(exportPage(state, { img: [40, 20] }).$('buildSpine().sk'));
  assert.deepEqual(sk.animations.a.slots.s1.attachment.map((k) => k.name), ['alt', null, 'rouge_seul', null]);
});
