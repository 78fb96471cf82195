'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { stage, picture, region, slot, bone, anim, plain, near } = require('./stage_fixture.js');

test('number fields read numbers and nothing else', () => {
  const c = stage();
  const cases = [['12.5', 12.5], ['-20', -20], [' 3 ', 3], ['1,5', 1.5], ['1e2', 100], ['0', 0],
    ['', null], ['   ', null], ['abc', null], ['12px', null], ['Infinity', null], ['NaN', null]];
  for (const [text, want] of cases) assert.equal(c.$(`readNumber(${JSON.stringify(text)})`), want, JSON.stringify(text));
});

function pieces(view = {}) {
  return stage({
    bones: [bone('root', null), bone('b', 'root', 0, 0, 0, 40)],
    slots: ['p0', 'p1', 'p2'].map((id) => slot(id, 'b', { [id]: region(id) })),
  }, view);
}

test('front and back move a piece one place; at the ends nothing happens and no undo step is taken', () => {
  const cases = [['setup', 'p1', 1, ['p0', 'p2', 'p1'], 1], ['setup', 'p2', 1, ['p0', 'p1', 'p2'], 0],
    ['setup', 'p0', -1, ['p0', 'p1', 'p2'], 0], ['setup', 'p1', -1, ['p1', 'p0', 'p2'], 1]];
  for (const [mode, id, d, order, steps] of cases) {
    const c = pieces({ mode, sel: { kind: 'slot', id } });
    c.$(`moveOrder(${d})`);
    assert.deepEqual([plain(c.$('S.slots.map((s) => s.id)')), c.$('undoS.length')], [order, steps], `${id} ${d}`);
  }
  const c = pieces({ mode: 'anim', time: 0.4, sel: { kind: 'slot', id: 'p0' } });
  c.$('moveOrder(1)');
  assert.deepEqual(plain(c.$('S.anims[0].drawOrder')), [{ t: 0.4, c: 'stepped', order: ['p1', 'p0', 'p2'] }], 'keyed whole, with no key before');
  assert.deepEqual(plain(c.$('S.slots.map((s) => s.id)')), ['p0', 'p1', 'p2'], 'setup order untouched');
  c.$('V.sel = null; moveOrder(1)');
  assert.deepEqual(plain(c.toasts), ['Sélectionne une pièce.']);
});

test('deleting: the root is refused with no undo step; a piece goes with its tracks, colour too', () => {
  const c = pieces({ sel: { kind: 'bone', id: 'root' } });
  c.$("S.anims[0].slots.p1 = [{ t: 0, c: 'stepped', name: null }]; S.anims[0].deform.p1 = { p1: [] }");
  c.$("S.anims.push(freshAnim('b', 1)); ensureModel(); S.anims[1].color.p1 = [{ t: 0, c: 'smooth', r: 1, g: 0, b: 0, a: 1 }]");
  c.$('delSel()');
  assert.deepEqual([c.$('undoS.length'), c.$('S.bones.length'), plain(c.toasts)], [0, 2, ["L'os racine ne peut pas être supprimé."]]);
  c.$("V.sel = { kind: 'slot', id: 'p1' }; delSel()");
  assert.deepEqual(plain(c.$('S.slots.map((s) => s.id)')), ['p0', 'p2']);
  assert.deepEqual([plain(c.$('S.anims[0].slots')), plain(c.$('S.anims[0].deform')), c.$('V.sel'), c.$('undoS.length')], [{}, {}, null, 1]);
  assert.deepEqual(plain(c.$('S.anims[1].color')), {}, 'every animation drops the piece\'s colour track');
  c.$("V.sel = { kind: 'bone', id: 'b' }; delSel()");
  assert.deepEqual(plain(c.$('S.slots.map((s) => s.bone)')), ['root', 'root']);
});

test('a library image becomes a variant placed like the piece, or a skin replacement in that skin only', () => {
  const c = stage({ slots: [slot('p', 'root', { head: region('head', 5, 6, 7, 2, 3) }),
    slot('m', 'root', { body: { type: 'mesh', image: 'body', uvs: [], tris: [], verts: [], weights: null, region: { x: 1, y: 2, rotation: 3, scaleX: 4, scaleY: 5 } } })] });
  picture(c, 'eyes', 10, 10);
  c.$("V.sel = { kind: 'slot', id: 'p' }; libClick('eyes')");
  assert.deepEqual(plain(c.$('S.slots[0].atts.eyes')), region('eyes', 5, 6, 7, 2, 3));
  assert.equal(c.$('S.slots[0].attachment'), 'head', 'the shown attachment stays');
  c.$('libClick("eyes")');
  c.$("V.sel = { kind: 'slot', id: 'm' }; libClick('eyes')");
  assert.deepEqual(plain(c.$('S.slots[1].atts.eyes')), region('eyes', 1, 2, 3, 4, 5), 'placed like the region the mesh came from');
  c.$("S.skins.push({ name: 'night', atts: {} }); ensureModel(); V.skin = 1; V.sel = { kind: 'slot', id: 'p' }; libClick('eyes')");
  assert.deepEqual(plain(c.$('S.skins[1].atts.p.head')), region('eyes', 5, 6, 7, 2, 3));
  assert.equal(c.$('S.slots[0].atts.head.image'), 'head', 'the default skin keeps its image');
  c.$('V.sel = null; libClick("eyes")');
  assert.deepEqual(plain(c.toasts), ['« eyes » ajoutée comme variante de « p ».', 'Cette image est déjà une variante de la pièce.',
    '« eyes » ajoutée comme variante de « m ».', '« head » remplacée par « eyes » dans la skin « night ».',
    "Sélectionne une pièce puis clique une image pour l'ajouter comme variante (ex. yeux fermés)."]);
  assert.equal(c.$('undoS.length'), 3);
});

test('"+ Os" grows a 60-unit bone from the parent tip along it, or upward from a bone of no length', () => {
  const cases = [[{ kind: 'bone', id: 'arm' }, [10, 40], [10, 100]], [{ kind: 'slot', id: 'p' }, [10, 40], [10, 100]], [null, [0, 0], [0, 60]]];
  for (const [sel, from, to] of cases) {
    const c = stage({ bones: [bone('root', null), bone('arm', 'root', 10, 0, 90, 40)], slots: [slot('p', 'arm', {})] }, { sel });
    c.$('addBoneChild()');
    const id = c.$('V.sel.id');
    const W = plain(c.$(`computePose(false, 0).world.${id}`));
    const L = c.$(`boneById('${id}').length`);
    assert.ok(near(W[4], from[0], 1e-3) && near(W[5], from[1], 1e-3), JSON.stringify(sel));
    assert.ok(near(W[0] * L + W[4], to[0], 1e-3) && near(W[1] * L + W[5], to[1], 1e-3));
    assert.equal(c.$('undoS.length'), 1);
  }
});

test('the hand button state follows the shown attachment in each mode; a click swaps or keys', () => {
  const c = stage({ slots: [slot('h', 'root', { perso_main: region('a'), perso_main_fermee_g: region('b') }, 'perso_main')] });
  assert.deepEqual(plain(c.$('(({ closed, open, fist }) => ({ closed, open, fist }))(fistState())')), { closed: false, open: 'perso_main', fist: 'perso_main_fermee_g' });
  c.$('toggleFist()');
  assert.equal(c.$('S.slots[0].attachment'), 'perso_main_fermee_g');
  c.$("V.mode = 'anim'; V.time = 1; toggleFist()");
  assert.equal(c.$('S.slots[0].attachment'), 'perso_main_fermee_g', 'animation mode keys instead');
  assert.deepEqual(plain(c.$('S.anims[0].slots.h')), [{ t: 1, c: 'stepped', name: 'perso_main' }]);
  assert.equal(c.toasts[0], 'Main ouverte à 1.00 s.');
});
