// User commands as records: a key press finds at most one command, every
// undoable command takes exactly one undo step, and a refused one none.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { tlPage, anim, plain } = require('./timeline_fixture.js');

const ev = (key, mods = {}) => ({ key, ctrlKey: false, metaKey: false, shiftKey: false, ...mods });

test('each key press finds at most one command, and the right one', () => {
  const p = tlPage();
  const rows = [
    [ev('z', { ctrlKey: true }), 'undo'],
    [ev('Z', { ctrlKey: true, shiftKey: true }), 'redo'],
    [ev('y', { metaKey: true }), 'redo'],
    [ev('c', { ctrlKey: true }), 'copyKeys'],
    [ev('v', { ctrlKey: true }), 'pasteKeys'],
    [ev('a', { ctrlKey: true }), 'selectAllKeys'],
    [ev('k'), 'keyNow'],
    [ev('Delete'), 'deleteKey'],
    [ev('Backspace'), 'deleteKey'],
    [ev('ArrowRight'), 'nextFrame'],
    [ev('ArrowLeft'), 'prevFrame'],
    [ev('S', { shiftKey: true }), 'toolKey'],
    [ev('s', { ctrlKey: true }), undefined],
    [ev('x'), undefined],
  ];
  for (const l of 'abcdefghijklmnopqrstuvwxyz'.split('')) {
    for (const mods of [{}, { ctrlKey: true }, { shiftKey: true }, { ctrlKey: true, shiftKey: true }]) rows.push([ev(l, mods), null]);
  }
  for (const k of ['Delete', 'Backspace', 'ArrowRight', 'ArrowLeft', 'Enter', 'Escape', 'Tab']) rows.push([ev(k), null], [ev(k, { ctrlKey: true }), null]);
  for (const [e, want] of rows) {
    p.ctx.e = e;
    const found = plain(p.$('commandsForKey(e)'));
    assert.ok(found.length <= 1, `${JSON.stringify(e)} matches ${found}`);
    if (want !== null) assert.equal(found[0], want, JSON.stringify(e));
  }
  const keys = plain(p.$('Object.values(TOOLS).map((t) => t.key)'));
  assert.equal(new Set(keys).size, keys.length, 'one tool per letter');
  for (const k of keys) {
    p.ctx.e = ev(k);
    assert.deepEqual(plain(p.$('commandsForKey(e)')), ['toolKey'], k);
  }
});

// name, what the state needs (code run first), argument, whether it applies.
const keyed = "curAnim().bones.b = { rotate: [{ t: 0.5, v: 1, c: 'smooth' }] }";
const UNDOABLE = [
  ['pasteKeys', `${keyed}; V.keysMulti = [{ kind: 'bone', id: 'b', t: 0.5 }]; copyKeys(); V.time = 1`, undefined, true],
  ['pasteKeys', 'keyClip = null', undefined, false],
  ['deleteKeySel', `${keyed}; V.keySel = { kind: 'bone', id: 'b', t: 0.5 }`, undefined, true],
  ['deleteKeySel', '', undefined, false],
  ['deleteMulti', `${keyed}; V.keysMulti = [{ kind: 'bone', id: 'b', t: 0.5 }]`, undefined, true],
  ['deleteMulti', '', undefined, false],
  ['keyNow', "V.sel = { kind: 'bone', id: 'b' }", undefined, true],
  ['keyNow', '', undefined, false],
  ['loopFix', keyed, undefined, true],
  ['newAnim', '', undefined, true],
  ['renameAnim', '', "({ anim: S.anims[0], text: 'saut' })", true],
  ['renameAnim', '', "({ anim: S.anims[0], text: '  ' })", false],
  ['deleteAnim', "S.anims.push(freshAnim('b', 1)); ensureModel(); runCommand('deleteAnim')", undefined, true],
  ['deleteAnim', "S.anims.push(freshAnim('b', 1)); ensureModel()", undefined, false],
  ['deleteAnim', '', undefined, false],
  ['setDuration', '', "'3'", true],
  ['chooseCurve', `${keyed}; V.keySel = { kind: 'bone', id: 'b', t: 0.5 }`, "'in'", true],
  ['chooseCurve', '', "'in'", false],
  ['addEventNow', '', undefined, true],
  ['addBoneChild', '', undefined, true],
  ['delSel', "V.sel = { kind: 'slot', id: 's' }", undefined, true],
  ['delSel', "V.sel = { kind: 'bone', id: 'root' }", undefined, false],
  ['delSel', '', undefined, false],
  ['moveOrder', "S.slots.push({ id: 't', name: 't', bone: 'b', attachment: null, atts: {} }); ensureModel(); V.sel = { kind: 'slot', id: 's' }", '1', true],
  ['moveOrder', "V.sel = { kind: 'slot', id: 's' }", '1', false],
  ['toggleFist', "S.slots[0].atts.perso_main_fermee = { type: 'region', image: 'x' }", undefined, true],
  ['toggleFist', '', undefined, false],
  ['libClick', "V.sel = { kind: 'slot', id: 's' }", "'y'", true],
  ['libClick', "V.sel = { kind: 'slot', id: 's' }", "'a'", false],
  ['edit', '', '() => { S.bones[1].x = 5; }', true],
  ['qaFixOne', '', "({ fix: { type: 'loop', anim: 0 } })", true],
  ['qaFixOne', '', '({ msg: "sans correction" })', false],
  ['keepFill', "FF.s = S.slots[0]; FF.an = 'a'; FF.att = S.slots[0].atts.a; FF.result = {}", "({ name: 'x_ia', entry: {} })", true],
  ['keepFill', "FF.s = S.slots[0]; FF.an = 'a'; FF.att = S.slots[0].atts.a; FF.result = null", "({ name: 'x_ia', entry: {} })", false],
  ['keepFill', "FF.s = { id: 'gone' }; FF.an = 'a'; FF.att = S.slots[0].atts.a; FF.result = {}", "({ name: 'x_ia', entry: {} })", false],
];

test('every undoable command leaves exactly one undo step, a refused one none', () => {
  const named = new Set(UNDOABLE.map((r) => r[0]));
  const p0 = tlPage();
  const undoable = plain(p0.$('Object.keys(COMMANDS).filter((n) => COMMANDS[n].undo)'));
  assert.deepEqual(undoable.filter((n) => !named.has(n)), [], 'every undoable command has a row here');
  for (const [name, prepare, arg, applies] of UNDOABLE) {
    const p = tlPage({ anims: [anim('a')] });
    if (prepare) p.$(prepare);
    p.$('undoS = []; redoS = []');
    const ran = p.$(`runCommand('${name}', ${arg})`);
    const label = `${name} ${prepare} ${arg}`;
    assert.equal(p.$('undoS.length'), applies ? 1 : 0, label);
    assert.equal(ran !== false, applies, label);
  }
});
