// User commands as records: a key press finds at most one command, every
// undoable command takes exactly one undo step (and only commands take steps),
// a refused one none, and a record's texts are those its buttons show.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tlPage, ptr, anim, plain, near } = require('./timeline_fixture.js');
const { stage, screenOf, bone } = require('./stage_fixture.js');
const { aiPage } = require('./ai_fixture.js');
const { WEB } = require('../lib/load.js');

const EDITOR = path.join(WEB, 'editor');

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

// name, what the state needs (code run first), argument, what follows: true one
// undo step, false a refusal (no step), THROWS an error (no step), KEPT BACK a
// run that changed nothing and gave its step back.
const THROWS = 'throws', KEPT_BACK = 'kept back';
const keyed = "curAnim().bones.b = { rotate: [{ t: 0.5, v: 1, c: 'smooth' }] }";
const evdef = "S.events.push({ name: 'pas', int: 0, float: 0, string: '', audio: '', volume: 1, balance: 0 }); V.sel = { kind: 'evdef', id: 0 }";
const cutOf = (during = '') => `cutPlan = async (job) => { ${during}; return { slot: job.slot, pieces: [], keys: [], bones: [], w: 1, h: 1, Wm: M.I, pose: computePose(false, 0) }; }`;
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
  ['qaFixOne', keyed, "({ fix: { type: 'loop', anim: 0 } })", true],
  // a fix that would change nothing takes no step (and says why)
  ['qaFixOne', '', "({ fix: { type: 'loop', anim: 0 } })", KEPT_BACK],
  ['qaFixOne', '', '({ msg: "sans correction" })', false],
  ['qaFixAll', keyed, "({ rep: { items: [{ fix: { type: 'loop', anim: 0 } }] }, before: snapshot(), redo: [] })", true],
  ['qaFixAll', '', '({ rep: { items: [] }, before: snapshot(), redo: [] })', KEPT_BACK],
  ['keepFill', "FF.s = S.slots[0]; FF.an = 'a'; FF.att = S.slots[0].atts.a; FF.result = {}", "({ name: 'x_ia', entry: {} })", true],
  ['keepFill', "FF.s = S.slots[0]; FF.an = 'a'; FF.att = S.slots[0].atts.a; FF.result = null", "({ name: 'x_ia', entry: {} })", false],
  ['keepFill', "FF.s = { id: 'gone' }; FF.an = 'a'; FF.att = S.slots[0].atts.a; FF.result = {}", "({ name: 'x_ia', entry: {} })", false],
  ['addIK', '', "'c'", true],
  ['addIK', '', "'root'", false],
  ['addTransform', '', "'b'", true],
  ['addTransform', '', 'null', false],
  ['addPath', '', "'b'", true],
  ['addPath', '', "'root'", false],
  ['addPhysics', '', "'b'", true],
  ['addPhysics', '', 'null', false],
  ['addClip', "images.x = { w: 4, h: 4, img: {} }", "'s'", true],
  ['addClip', '', "'s'", false],
  ['addClip', '', "'ghost'", false],
  ['newSkin', '', undefined, true],
  ['renameSkin', '', "({ skin: S.skins[0], text: 'neuve' })", true],
  ['renameSkin', '', "({ skin: S.skins[0], text: S.skins[0].name })", false],
  ['deleteSkin', "S.skins.push({ name: 'rouge', atts: {} }); V.skin = 1", undefined, true],
  ['deleteSkin', '', undefined, false],
  ['newEventDef', '', undefined, true],
  ['chooseAudio', `${evdef}; fileToDataURL = async () => 'data:audio/mpeg;base64,AA'`, "({ name: 'Pas.MP3' })", true],
  ['chooseAudio', `${evdef}; fileToDataURL = async () => { S.events = []; return 'data:,'; }`, "({ name: 'pas.mp3' })", false],
  ['chooseAudio', `${evdef}; fileToDataURL = async () => { throw new Error('illisible'); }`, "({ name: 'pas.mp3' })", false],
  ['addImages', "fit = () => {}; decodeImageFiles = async () => [['p', { w: 2, h: 2, img: {} }]]", "({ list: [{}], skipped: '' })", true],
  ['addImages', "decodeImageFiles = async () => { throw new Error('Image illisible : p.png'); }", "({ list: [{}], skipped: '' })", THROWS],
  ['importPSD', "fit = () => {}; readPSD = () => ({}); psdPictures = async () => ({ pictures: [], unread: [] })", '({ arrayBuffer: async () => new ArrayBuffer(0) })', true],
  ['importPSD', "readPSD = () => { throw new Error('PSD illisible'); }", '({ arrayBuffer: async () => new ArrayBuffer(0) })', THROWS],
  ['cutSlot', cutOf(), "({ slot: S.slots[0], attName: 'a', margin: 0 })", true],
  ['cutSlot', cutOf('S.slots = []'), "({ slot: S.slots[0], attName: 'a', margin: 0 })", THROWS],
  ['cutSlot', '', "({ slot: S.slots[0], attName: 'a', margin: 0 })", THROWS],
];

// The AI's applies, over a page with every layer; refused answers are the
// refusal tests' own.
const AI_UNDOABLE = [
  ['applyRig', '', "({ o: { bones: [] }, entries: rigEntries([{ name: 'os', x: 0, y: 0 }]) })", true],
  ['applyAnim', '', "({ an: answerAnimJSON({ name: 'n', duration: 1, bones: { tete: { rotate: [[0, 5]] } } }) })", true],
  ['mountSymbol', 'symBuild = () => {}', '({ pics: [], fit: {} })', true],
  ['rigFromDrawing', 'rigDrawing = async () => {}', "({ dr: { cv: {} }, apart: null, pts: {}, threeQ: false })", true],
];

async function outcome(p, name, arg) {
  try {
    const ran = await p.$(`runCommand('${name}', ${arg})`);
    if (ran === false) return false;
    return p.$('undoS.length') === 1 ? true : KEPT_BACK;
  } catch (e) {
    return THROWS;
  }
}

test('every undoable command leaves exactly one undo step, a refused one none', async () => {
  const named = new Set([...UNDOABLE, ...AI_UNDOABLE].map((r) => r[0]));
  const undoable = plain(aiPage().$('Object.keys(COMMANDS).filter((n) => COMMANDS[n].undo)'));
  assert.deepEqual(undoable.filter((n) => !named.has(n)), [], 'every undoable command has a row here');
  const rows = [...UNDOABLE.map((r) => [() => tlPage({ anims: [anim('a')] }), ...r]), ...AI_UNDOABLE.map((r) => [aiPage, ...r])];
  for (const [page, name, prepare, arg, want] of rows) {
    const p = page();
    if (prepare) p.$(prepare);
    p.$('undoS = []; redoS = []');
    const got = await outcome(p, name, arg);
    assert.equal(got, want, `${name} ${prepare} ${arg}`);
    if (want !== true) assert.equal(p.$('undoS.length'), 0, `no step: ${name} ${prepare} ${arg}`);
  }
});

// A run that throws, as a script's bad argument can make one: the state as it
// was (a change made before the throw is undone too), no step, and the panels
// shown again; a run whose answer fails later, the same.
const THROWING = [
  [tlPage, 'edit', '5'],
  [tlPage, 'edit', "() => { S.bones[1].x = 5; throw new Error('à moitié'); }"],
  [tlPage, 'edit', "async () => { S.bones[1].x = 5; throw new Error('plus tard'); }"],
  [tlPage, 'qaFixAll', '({})'],
  [aiPage, 'applyAnim', '({ an: null })'],
  [aiPage, 'applyRig', '({ o: {}, entries: null })'],
];

test('a command whose run throws leaves the state as it was, no step, and the panels refreshed', async () => {
  for (const [page, name, arg] of THROWING) {
    const p = page();
    const what = `${name} ${arg}`;
    p.$('var refreshed = 0; refreshAll = () => { refreshed++; }');
    p.$('undoS = []; redoS = []');
    const before = p.$('snapshot()');
    assert.equal(await outcome(p, name, arg), THROWS, what);
    assert.equal(p.$('undoS.length'), 0, `no step: ${what}`);
    assert.equal(p.$('snapshot()'), before, `state as it was: ${what}`);
    assert.ok(p.$('refreshed') > 0, `panels refreshed: ${what}`);
  }
});

// What the counter keeps (the packed pose, the picked keys) still serves while the
// run reads before its change: the step moves the counter once, after it.
test('a command that takes a step moves the counter once, after its change', () => {
  const p = tlPage();
  p.$('undoS = []');
  const before = p.$('modelRev');
  p.$("var seen; runCommand('edit', () => { seen = modelRev; S.bones[1].x = 5; })");
  assert.deepEqual([p.$('seen'), p.$('modelRev'), p.$('undoS.length')], [before, before + 1, 1]);
  p.$('undo()');
  assert.notEqual(p.$('S.bones[1].x'), 5);
});

test('a panel refresh tidies the model (ensureChangedModel) once it changed, and leaves the counter of an unchanged one', () => {
  const p = tlPage();
  p.$('ensureChangedModel()');
  const rev = p.$('modelRev');
  p.$('ensureChangedModel(); ensureChangedModel()');
  assert.equal(p.$('modelRev'), rev, 'unchanged: the kept pose still serves');
  p.$('S.cons = null; modelChanged(); ensureChangedModel()');
  assert.equal(p.$('Array.isArray(S.cons)'), true, 'changed: tidied');
  p.$('S = JSON.parse(JSON.stringify(S)); S.events = {}; modelChanged(); ensureChangedModel()');
  assert.equal(p.$('Array.isArray(S.events)'), true, 'a new document: tidied');
});

// Drags take their step when they start moving, not through a command.
const GESTURES = ['ui/drag.js', 'ui/tool_bone.js', 'ui/tool_weights.js'];

// Each surface's drag as press(p), move(p, i) (the i-th move away), end(p).
const CURVE_CV = { width: 440, height: 300, setPointerCapture() {}, getBoundingClientRect: () => ({ left: 0, top: 0, width: 440, height: 300 }) };
const keyedPage = () => {
  const p = tlPage({ anims: [anim('a', { bones: { b: { rotate: [{ t: 0.5, c: 'smooth', v: 0 }, { t: 1, c: 'smooth', v: 10 }] } } })] });
  const own = p.ctx.$id;
  p.ctx.$id = (id) => (id === 'curveCv' ? CURVE_CV : own(id));
  return p;
};
const DRAGS = [
  ['stage', () => stage({ bones: [bone('root', null), bone('b', 'root', 0, 0, 0, 100)] }, { zoom: 1 }), {
    press: (p) => { p.at = screenOf(p, [50, 0]); p.$(`pressStage(${p.at[0]}, ${p.at[1]}, {})`); },
    move: (p, i) => p.$(`dragTo(${p.at[0] + 10 * i}, ${p.at[1]}, {})`),
  }],
  ['timeline', keyedPage, {
    press: (p) => p.$('tlDown')(ptr(158 + 300 * 0.5, 33)),
    move: (p, i) => p.$('tlMove')(ptr(158 + 300 * (0.5 + 0.1 * i), 33)),
  }],
  ['curve editor', keyedPage, {
    press: (p) => { p.$("V.keySel = { kind: 'bone', id: 'b', t: 0.5 }"); p.$('cpDown')({ clientX: 117, clientY: 206, pointerId: 1 }); },
    move: (p, i) => p.$('cpMove')({ clientX: 117 + 10 * i, clientY: 206 - 10 * i, pointerId: 1 }),
  }],
];

test('a drag takes one undo step at its first real move, a click none', () => {
  for (const [surface, page, { press, move }] of DRAGS) {
    for (const moves of [0, 1, 3]) {
      const p = page();
      p.$('undoS = []; redoS = [{}]');
      const before = p.$('JSON.stringify(S)');
      press(p);
      // a move to the press point itself is no move
      if (surface !== 'timeline') move(p, 0);
      for (let i = 1; i <= moves; i++) move(p, i);
      p.$('dragEnd()');
      const what = `${surface}, ${moves} moves`;
      assert.equal(p.$('undoS.length'), moves ? 1 : 0, what);
      assert.equal(p.$('redoS.length'), moves ? 0 : 1, what);
      assert.equal(p.$('JSON.stringify(S)') === before, !moves, what);
      assert.equal(p.$('drag'), null, what);
    }
  }
});

test('undo steps are taken by the command registry, drags apart', () => {
  const owners = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith('.js') && /\bpushUndo\(/.test(fs.readFileSync(p, 'utf8'))) owners.push(path.relative(EDITOR, p));
    }
  };
  walk(EDITOR);
  assert.deepEqual(owners.sort(), ['core/undo.js', 'ui/commands.js', ...GESTURES].sort());
});

test('a drag\'s moves and the view\'s changes refresh the panels once, after the next frame', () => {
  const p = keyedPage();
  const calls = [];
  p.ctx.refreshPanels = (light) => calls.push(!!light);
  p.$('tlDown')(ptr(158 + 300 * 0.5, 33));
  p.$('payPanels()');
  calls.length = 0;
  for (let i = 1; i <= 3; i++) p.$('tlMove')(ptr(158 + 300 * (0.5 + 0.1 * i), 33));
  assert.ok(near(p.$('V.time'), 0.8));
  assert.deepEqual(calls, [], 'the moves wait for the frame');
  p.$('payPanels(); payPanels()');
  assert.deepEqual(calls, [true], 'one light refresh for every move');
  p.$("seek(0.2); select({ kind: 'bone', id: 'b' }); seek(0.3); payPanels()");
  assert.deepEqual(calls, [true, false], 'a new selection owes the whole panels');
  p.$('dragEnd(); togglePlay(true); seek(0.4); payPanels()');
  assert.deepEqual(calls, [true, false], 'playback shows its playhead itself');
});

// { '#id': [text, title] } of the page's buttons with an id.
function pageButtons() {
  const html = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8');
  const out = {};
  for (const m of html.matchAll(/<button\b([^>]*)>([^<]*)<\/button>/g)) {
    const id = /\bid="([^"]+)"/.exec(m[1]);
    const title = /\btitle="([^"]*)"/.exec(m[1]);
    if (id) out['#' + id[1]] = [m[2], title ? title[1].replace(/&#39;/g, "'") : undefined];
  }
  return out;
}

test('a record\'s texts are its buttons\' own and have their English', () => {
  const p = aiPage();
  const records = plain(p.$(`Object.entries(COMMANDS).filter(([, c]) => c.label || c.tip)
    .map(([name, c]) => [name, c.label, c.tip, commandButtons(c).map((b) => b[0])])`));
  const page = pageButtons();
  const bad = [];
  for (const [name, label, tip, sels] of records) {
    for (const key of [label, tip]) if (key && !p.$(`EN.has(${JSON.stringify(key)})`)) bad.push(`${name}: no English for ${key}`);
    for (const sel of sels) {
      if (!page[sel]) { bad.push(`${name}: ${sel} is no button of plain text in index.html`); continue; }
      if (label && page[sel][0] !== label) bad.push(`${name}: ${sel} shows ${page[sel][0]}`);
      if (tip && page[sel][1] !== tip) bad.push(`${name}: ${sel} tooltip ${page[sel][1]}`);
    }
  }
  assert.deepEqual(bad, []);
  assert.ok(records.length > 40, 'the page\'s buttons take their texts from records');
});
