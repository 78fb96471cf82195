'use strict';
// Hostile project files are refused before they replace anything, in time linear in
// their size; sound ones pass.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts } = require('../lib/load.js');

const ctx = loadScripts(['editor/core/model.js', 'editor/core/tracks.js', 'editor/core/att_kinds.js', 'editor/io/project_check.js']);
const check = (S) => ctx.projectBoundProblem(S);

const mesh = (extra = {}) => ({
  type: 'mesh', image: 'a', cols: 1, rows: 1, hull: 4,
  uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], verts: [0, 0, 10, 0, 10, 10, 0, 10], weights: null, ...extra,
});
const slotWith = (att) => ({ id: 's1', name: 'piece', bone: 'root', attachment: 'm', atts: { m: att } });
const animWith = (extra) => ({ name: 'idle', duration: 2, bones: {}, slots: {}, deform: {}, ...extra });
const chain = (n) => Array.from({ length: n }, (_, i) => ({ id: i ? 'b' + i : 'root', name: 'b' + i, parent: i ? (i > 1 ? 'b' + (i - 1) : 'root') : null }));

test('a sound project passes', () => {
  const S = {
    bones: chain(3), slots: [slotWith(mesh())],
    anims: [animWith({
      bones: { b1: { rotate: [{ t: 0, v: 0 }, { t: 2, v: 30 }] } },
      deform: { s1: { m: [{ t: 0.5, o: [0, 0, 1, 1] }] } },
      drawOrder: [{ t: 1, order: ['s1'] }], events: [{ t: 0, name: 'e' }],
    })],
    cons: [{ id: 'c1', type: 'ik', bones: ['b1', 'b2'], target: 'b2' }],
    skins: [{ name: 'default', atts: {} }, { name: 'b', atts: { s1: { m: mesh({ verts: null, weights: [[], [], [], [{ b: 'b1', w: 1, lx: 0, ly: 0 }]] }) } } }],
  };
  assert.equal(check(S), null);
  assert.equal(check({}), null);
  assert.equal(check({ bones: chain(2000) }), null);
});

test('files that break a bound are refused with the reason', async (t) => {
  const rows = [
    ['duration 1e9', { anims: [animWith({ duration: 1e9 })] }, /durée de « idle » hors de 0,1…600 s/],
    ['duration 0: the least the editor takes is said', { anims: [animWith({ duration: 0 })] }, /hors de 0,1…600 s/],
    ['duration 1e999', { anims: [animWith({ duration: Infinity })] }, /durée/],
    ['duration as text', { anims: [animWith({ duration: '2' })] }, /durée/],
    ['no duration', { anims: [animWith({ duration: undefined })] }, /durée/],
    ['key at 1e9', { anims: [animWith({ bones: { b1: { rotate: [{ t: 1e9, v: 0 }] } } })] }, /clé de « idle » à un temps hors/],
    ['key before 0', { anims: [animWith({ slots: { s1: [{ t: -1, name: null }] } })] }, /clé/],
    ['key time missing', { anims: [animWith({ events: [{ name: 'e' }] })] }, /clé/],
    ['track that is not a list', { anims: [animWith({ color: { s1: { length: 1e8 } } })] }, /piste de « idle » qui n’est pas une liste/],
    ['deform offsets not a list', { anims: [animWith({ deform: { s1: { m: [{ t: 0, o: { length: 1e8 } }] } } })] }, /déformation/],
    ['draw order not a list', { anims: [animWith({ drawOrder: [{ t: 0, order: { length: 1e8 } }] })] }, /ordre d’affichage/],
    ['verts {length: 1e8}', { slots: [slotWith(mesh({ verts: { length: 1e8 } }))] }, /maillage de « piece » illisible/],
    ['verts with text', { slots: [slotWith(mesh({ verts: [0, 0, 'x', 0, 10, 10, 0, 10] }))] }, /maillage/],
    ['verts shorter than uvs', { slots: [slotWith(mesh({ verts: [0, 0, 10, 0] }))] }, /maillage/],
    ['odd uvs', { slots: [slotWith(mesh({ uvs: [0, 0, 1], verts: null }))] }, /maillage/],
    ['triangle index out of range', { slots: [slotWith(mesh({ tris: [0, 1, 9] }))] }, /maillage/],
    ['triangles not by three', { slots: [slotWith(mesh({ tris: [0, 1] }))] }, /maillage/],
    ['weights of another count', { slots: [slotWith(mesh({ verts: null, weights: [[]] }))] }, /maillage/],
    ['weight with NaN', { slots: [slotWith(mesh({ verts: null, weights: [[], [], [], [{ b: 'root', w: null, lx: 0, ly: 0 }]] }))] }, /maillage/],
    ['mask points not a list', { slots: [slotWith({ type: 'clipping', pts: { length: 1e8 } })] }, /points de « piece »/],
    ['mask point without x', { slots: [slotWith({ type: 'path', pts: [{ y: 1 }] })] }, /points/],
    ['skin mesh', { skins: [{ name: 'x', atts: { s1: { m: mesh({ verts: { length: 1e8 } }) } } }] }, /maillage de « s1 »/],
    ['constraint bones not a list', { cons: [{ id: 'c', name: 'ik', bones: { length: 1e8 } }] }, /contrainte « ik »/],
    ['20 000-bone chain', { bones: chain(20000) }, /plus de 2000 os \(20000\)/],
  ];
  for (const [name, S, re] of rows) {
    await t.test(name, () => {
      const why = check(S);
      assert.ok(why, 'refused');
      assert.match(why.fr, re);
      assert.ok(why.en.length > 0);
    });
  }
});

// Names longer than the bound, wherever a file holds one; the bound itself passes.
test('names are bounded, and quoted cut in the reason', async (t) => {
  const long = 'n'.repeat(10 << 20), just = 'n'.repeat(256);
  const rows = [
    ['bone', { bones: [{ id: 'root', name: long, parent: null }] }, 'nom d’os'],
    ['animation', { anims: [animWith({ name: long })] }, 'nom d’animation'],
    ['piece', { slots: [{ ...slotWith(mesh()), name: long }] }, 'nom de pièce'],
    ['attachment key', { slots: [{ ...slotWith(mesh()), atts: { [long]: mesh() } }] }, 'nom d’attachement'],
    ['attachment shown', { slots: [{ ...slotWith(mesh()), attachment: long }] }, 'nom d’attachement'],
    ['picture of an attachment', { slots: [slotWith(mesh({ image: long }))] }, 'nom d’image'],
    ['skin', { skins: [{ name: long, atts: {} }] }, 'nom de skin'],
    ['skin attachment', { skins: [{ name: 'b', atts: { s1: { [long]: mesh() } } }] }, 'nom d’attachement'],
    ['constraint', { cons: [{ id: 'c', type: 'ik', name: long, bones: [] }] }, 'nom de contrainte'],
    ['event', { events: [{ name: long }] }, 'nom d’événement'],
    ['event key', { anims: [animWith({ events: [{ t: 0, name: long }] })] }, 'nom d’événement'],
  ];
  for (const [name, S, what] of rows) {
    await t.test(name, () => {
      const why = check(S);
      assert.equal(why && why.fr, what + ' de plus de 256 caractères (« ' + 'n'.repeat(39) + '… »)');
      assert.match(why.en, /longer than 256 characters/);
    });
  }
  await t.test('picture keys of the file', () => {
    assert.match(ctx.projectBoundProblem({}, { [long]: { src: 'data:image/png;base64,' } }).fr, /^nom d’image de plus de 256/);
  });
  await t.test('256 characters pass', () => {
    assert.equal(check({ bones: [{ id: 'root', name: just }], anims: [animWith({ name: just })], slots: [{ ...slotWith(mesh()), name: just }] }), null);
  });
});

test('a long name is cut in the reason', () => {
  const why = check({ anims: [animWith({ name: 'x'.repeat(500), duration: 0 })] });
  assert.ok(why.fr.length < 120, why.fr);
});
