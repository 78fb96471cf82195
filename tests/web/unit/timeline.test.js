'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { tlPage, ptr, bone, anim, plain, near, onGrid } = require('./timeline_fixture.js');

// Bone b: rotate keys at 0.2, 0.5, 1.0 and 1.9 s, a translate key at 0.5 s;
// two events at 0.5 and 0.6 s; a 2 s animation.
function keyed() {
  const rotate = [0.2, 0.5, 1, 1.9].map((t, i) => ({ t, c: 'smooth', v: i * 10 }));
  return tlPage({
    anims: [anim('a', {
      bones: { b: { rotate, translate: [{ t: 0.5, c: 'linear', x: 1, y: 2 }] } },
      events: [{ t: 0.5, name: 'pas' }, { t: 0.6, name: 'pas' }],
    })],
  });
}

const times = (p, expr) => p.$(`${expr}.map((k) => Math.round(k.t * 1000) / 1000)`);

test('a group move refuses times outside the animation and keys landing on another key of their track', () => {
  const rows = [
    // selection, dt, moved?, rotate times after, translate times after, event times after
    ['0.2 and 1.9 by +0.2 (past the end)', [['bone', 'b', 0.2], ['bone', 'b', 1.9]], 0.2, false, [0.2, 0.5, 1, 1.9], [0.5], [0.5, 0.6]],
    ['0.2 and 1.9 by +0.1', [['bone', 'b', 0.2], ['bone', 'b', 1.9]], 0.1, true, [0.3, 0.5, 1, 2], [0.5], [0.5, 0.6]],
    ['0.2 by -0.3 (before 0)', [['bone', 'b', 0.2]], -0.3, false, [0.2, 0.5, 1, 1.9], [0.5], [0.5, 0.6]],
    ['0.2 onto the key at 0.5', [['bone', 'b', 0.2]], 0.3, false, [0.2, 0.5, 1, 1.9], [0.5], [0.5, 0.6]],
    ['0.2 and 0.5 by +0.3 (into the time the group leaves)', [['bone', 'b', 0.2], ['bone', 'b', 0.5]], 0.3, true, [0.5, 0.8, 1, 1.9], [0.8], [0.5, 0.6]],
    ['the event at 0.5 onto the one at 0.6', [['event', 'events', 0.5]], 0.1, true, [0.2, 0.5, 1, 1.9], [0.5], [0.6, 0.6]],
  ];
  for (const [label, sel, dt, ok, rot, tr, ev] of rows) {
    const p = keyed();
    p.$(`V.keysMulti = ${JSON.stringify(sel.map(([kind, id, t]) => ({ kind, id, t })))}`);
    assert.equal(p.$(`moveMulti(${dt})`), ok, label);
    assert.deepEqual(plain(times(p, 'curAnim().bones.b.rotate')), rot, label);
    assert.deepEqual(plain(times(p, 'curAnim().bones.b.translate')), tr, label);
    assert.deepEqual(plain(times(p, 'curAnim().events')), ev, label);
    const selAfter = plain(times(p, 'V.keysMulti'));
    assert.deepEqual(selAfter, sel.map(([, , t]) => (ok ? Math.round((t + dt) * 1000) / 1000 : t)), `${label}: the selection follows`);
    assert.ok(p.$('curAnim().bones.b.rotate').every((k) => onGrid(k.t)), `${label}: keys stay on the grid`);
  }
});

test('a key dragged on the timeline snaps to the grid, stops short of an occupied time, and takes one undo step', () => {
  const p = keyed();
  const W = 770; // time 0 at x 158, 2 s at x 758: 300 px per second
  const x = (t) => 158 + 300 * t;
  const rowY = 22 + 1 * 22 + 11; // row 0 holds the events, row 1 the bone
  p.$('tlDown')(ptr(x(0.5), rowY, W));
  assert.deepEqual(plain(p.$('V.keySel')), { kind: 'bone', id: 'b', t: 0.5 });
  assert.equal(p.$('undoS.length'), 0, 'pressing a key changes nothing');
  p.$('tlMove')(ptr(x(0.713), rowY, W));
  assert.ok(near(p.$('V.keySel.t'), 0.7));
  p.$('tlMove')(ptr(x(1.0), rowY, W));
  assert.ok(near(p.$('V.keySel.t'), 0.7), 'the time of the key at 1 s is refused');
  // the stage poses the keys where the drag has put them, before it ends
  const rotAt = (t) => p.$(`computePose(true, ${t}).local.b.rotation - boneById('b').rotation`);
  assert.ok(near(rotAt('V.keySel.t'), 10));
  p.$('tlMove')(ptr(x(1.24), rowY, W));
  assert.ok(near(rotAt('V.keySel.t'), 10), 'the pose follows every step of the drag');
  p.$('dragEnd')();
  assert.deepEqual(plain(times(p, 'curAnim().bones.b.rotate')), [0.2, 1, 1.233, 1.9], 'passed over the key at 1 s, track sorted');
  assert.deepEqual(plain(times(p, 'curAnim().bones.b.translate')), [1.233]);
  assert.ok(p.$('curAnim().bones.b.rotate').every((k) => onGrid(k.t)));
  assert.equal(p.$('undoS.length'), 1, 'one step for the gesture');
  p.$('undo()');
  assert.deepEqual(plain(times(p, 'curAnim().bones.b.rotate')), [0.2, 0.5, 1, 1.9]);
  assert.equal(p.$('redoS.length'), 1);
  // A plain click on a key keeps the redo stack: no snapshot was taken.
  p.$('tlDown')(ptr(x(1.9), rowY, W));
  p.$('dragEnd')();
  assert.equal(p.$('undoS.length'), 0);
  assert.equal(p.$('redoS.length'), 1);
});

test('a group drag moves the selected keys together and refuses a move onto another key', () => {
  const p = keyed();
  const x = (t) => 158 + 300 * t;
  const rowY = 22 + 22 + 11;
  p.$('tlDown')(ptr(x(0.2), rowY, 770, { shiftKey: true }));
  p.$('tlDown')(ptr(x(1.0), rowY, 770, { shiftKey: true }));
  assert.equal(p.$('V.keysMulti.length'), 2);
  p.$('tlDown')(ptr(x(1.0), rowY, 770));
  p.$('tlMove')(ptr(x(1.1), rowY, 770));
  const rotAt = (t) => p.$(`computePose(true, ${t}).local.b.rotation - boneById('b').rotation`);
  assert.ok(near(rotAt('V.keySel.t'), 20));
  p.$('tlMove')(ptr(x(1.2), rowY, 770));
  assert.ok(near(rotAt('V.keySel.t'), 20), 'the pose follows the group as it moves');
  p.$('tlMove')(ptr(x(1.9), rowY, 770)); // 0.2 → 1.1 fine, 1.0 → 1.9 occupied: refused
  p.$('dragEnd')();
  assert.deepEqual(plain(times(p, 'curAnim().bones.b.rotate')), [0.4, 0.5, 1.2, 1.9]);
  assert.equal(p.$('undoS.length'), 1);
});

// Twelve animated bones b1..b12 (rotate keys at 0.5 and 1 s) in a 168 px canvas:
// 146 px of rows under the ruler show 6.6 of them, 118 px scroll.
function twelve() {
  const names = Array.from({ length: 12 }, (_, i) => 'b' + (i + 1));
  const keys = () => ({ rotate: [0.5, 1].map((t) => ({ t, c: 'smooth', v: 10 * t })) });
  return tlPage({
    bones: [bone('root', null), ...names.map((id) => bone(id))],
    anims: [anim('a', { bones: Object.fromEntries(names.map((id) => [id, keys()])) })],
  });
}
const wheel = (p, deltaY, deltaMode = 0) => {
  let prevented = false;
  p.$('tlWheel')({ deltaY, deltaMode, currentTarget: { clientHeight: 168 }, preventDefault: () => { prevented = true; } });
  return prevented;
};

test('rows scroll under the ruler: the wheel within the rows, presses on scrolled rows, the bar', () => {
  const p = twelve();
  const x = (t) => 158 + 300 * t;
  const rowY = (i) => 22 + i * 22 + 11 - p.$('tlScroll');
  assert.equal(wheel(p, 40), true);
  assert.equal(p.$('tlScroll'), 40);
  wheel(p, 3, 1); // three lines of a row each
  assert.equal(p.$('tlScroll'), 106);
  wheel(p, 100);
  assert.equal(p.$('tlScroll'), 118, 'stops at the last row');

  // the label and the key of row 12, seen only scrolled
  p.$('tlDown')(ptr(40, rowY(11)));
  p.$('dragEnd')();
  assert.deepEqual(plain(p.$('V.sel')), { kind: 'bone', id: 'b12' });
  assert.equal(p.$('tlRows().findIndex((r) => r.id === "b12")'), 11, 'a picked row keeps its place');
  p.$('tlDown')(ptr(x(1), rowY(11)));
  assert.deepEqual(plain(p.$('V.keySel')), { kind: 'bone', id: 'b12', t: 1 });
  p.$('tlMove')(ptr(x(1.5), rowY(11)));
  p.$('dragEnd')();
  assert.deepEqual(plain(times(p, 'curAnim().bones.b12.rotate')), [0.5, 1.5]);
  assert.deepEqual(plain(times(p, 'curAnim().bones.b11.rotate')), [0.5, 1]);
  assert.equal(p.$('tlScroll'), 118, 'picking on the rows scrolls nothing');

  // the bar: 146 px of track, a thumb of 146 × 146 / 264 px; the ruler never scrolls
  const thumb = 146 * 146 / 264;
  p.$('tlDown')(ptr(766, 22 + 146 - thumb / 2));
  p.$('tlMove')(ptr(766, 22 + 146 - thumb / 2 - (146 - thumb) / 2));
  assert.ok(near(p.$('tlScroll'), 59, 1e-6), `half way: ${p.$('tlScroll')}`);
  p.$('tlMove')(ptr(766, -500));
  p.$('dragEnd')();
  assert.equal(p.$('tlScroll'), 0);
  assert.equal(p.$('undoS.length'), 1, 'only the key drag took a step');
  p.$('tlDown')(ptr(766, 22 + 140)); // off the thumb: it jumps under the pointer
  p.$('dragEnd')();
  assert.ok(near(p.$('tlScroll'), 118, 1e-6));
  p.$('tlDown')(ptr(x(0.5), 11)); // the ruler scrubs, scrolled or not
  p.$('dragEnd')();
  assert.equal(p.$('V.time'), 0.5);
  assert.equal(p.$('V.keySel'), null);
});

test("a selection made elsewhere brings its row into view once, and a row that fits never scrolls", () => {
  const p = twelve();
  const fit = () => { p.$('fitScroll(tlRows(), 168)'); return p.$('tlScroll'); };
  p.$("V.sel = { kind: 'bone', id: 'b12' }");
  assert.equal(fit(), 118, 'the last row whole at the bottom');
  wheel(p, -1000);
  assert.equal(fit(), 0, 'scrolled away by hand, it stays');
  p.$("V.sel = { kind: 'bone', id: 'b8' }");
  assert.equal(fit(), 8 * 22 - 146, 'below: its bottom at the canvas edge');
  p.$("V.sel = { kind: 'bone', id: 'b2' }");
  assert.equal(fit(), 22, 'above: its top at the ruler');
  wheel(p, 1000);
  assert.equal(fit(), 118);
  p.$("S.anims.push(JSON.parse(JSON.stringify(S.anims[0]))); V.anim = 1");
  assert.equal(fit(), 22, 'in another animation too');
  p.$("V.sel = { kind: 'bone', id: 'root' }");
  assert.equal(p.$('tlRows().map((r) => r.id).join()'), 'root,' + Array.from({ length: 12 }, (_, i) => 'b' + (i + 1)).join(), 'a selection without keys in its place');
  assert.equal(fit(), 0);
  const small = keyed();
  assert.equal(wheel(small, 100), false, 'every row shows: the wheel is left alone');
  assert.equal(small.$('tlScroll'), 0);
});

test('paste skips keys whose bone or piece is gone and counts only what it pasted', () => {
  const p = tlPage({
    anims: [anim('a', {
      bones: { c: { rotate: [{ t: 0.5, c: 'smooth', v: 5 }, { t: 0.8, c: 'linear', v: 9 }] } },
      slots: { s: [{ t: 0.5, name: 'a' }] },
      events: [{ t: 0.5, name: 'pas' }],
    }), anim('b')],
  });
  p.$(`V.keysMulti = [{kind: 'bone', id: 'c', t: 0.5}, {kind: 'bone', id: 'c', t: 0.8}, {kind: 'slot', id: 's', t: 0.5}, {kind: 'event', id: 'events', t: 0.5}]`);
  p.$('copyKeys()');
  assert.equal(p.toasts.pop(), '4 clé(s) copiée(s).');
  p.$(`S.bones = S.bones.filter((b) => b.id !== 'c'); V.anim = 1; V.time = 1`);
  p.$('pasteKeys()');
  assert.equal(p.toasts.pop(), '2 clé(s) collée(s).');
  const b = plain(p.$('S.anims[1]'));
  assert.equal(b.bones.c, undefined, 'no track for the deleted bone');
  assert.deepEqual(b.slots.s.map((k) => [k.t, k.name]), [[1, 'a']], 'tracks missing in the other animation are created');
  assert.deepEqual(b.events.map((k) => k.t), [1]);
  assert.equal(p.$('undoS.length'), 1);
  p.$(`S.slots = []; S.events = []; curAnim().events = []; keyClip = keyClip.filter((e) => e.path[0] !== 'events')`);
  p.$('pasteKeys()');
  assert.equal(p.toasts.pop(), '0 clé(s) collée(s).');
  assert.equal(p.$('undoS.length'), 1, 'nothing pasted, no undo step');
});

test('paste near the end clamps to the duration: a key replaces the one at its time, events pile up', () => {
  const rows = [[1.9, [1.9, 2], [1.9, 2]], [2, [2], [2, 2]]];
  for (const [at, rot, ev] of rows) {
    const p = tlPage({
      anims: [anim('a', {
        bones: { b: { rotate: [{ t: 0.5, c: 'smooth', v: 1 }, { t: 0.8, c: 'smooth', v: 2 }] } },
        events: [{ t: 0.5, name: 'x' }, { t: 0.8, name: 'y' }],
      })],
    });
    p.$(`V.keysMulti = [{kind: 'bone', id: 'b', t: 0.5}, {kind: 'bone', id: 'b', t: 0.8}, {kind: 'event', id: 'events', t: 0.5}, {kind: 'event', id: 'events', t: 0.8}]`);
    p.$(`copyKeys(); curAnim().bones = dict(); curAnim().events = []; V.time = ${at}; pasteKeys()`);
    assert.deepEqual(plain(times(p, 'curAnim().bones.b.rotate')), rot, `playhead ${at}`);
    assert.deepEqual(plain(times(p, 'curAnim().events')), ev, `playhead ${at}`);
    if (at === 2) assert.equal(p.$('curAnim().bones.b.rotate[0].v'), 2, 'the later key wins');
    if (at === 2) assert.deepEqual(plain(p.$('curAnim().events.map((e) => e.name)')), ['x', 'y'], 'events keep their order');
  }
});

test('the multi-selection goes wherever the key selection goes: undo, redo, another animation', () => {
  const p = tlPage({ anims: [anim('a', { bones: { b: { rotate: [{ t: 0.5, v: 1 }] } } }), anim('b')] });
  const sel = `V.keysMulti = [{kind: 'bone', id: 'b', t: 0.5}]; V.keySel = {kind: 'bone', id: 'b', t: 0.5}`;
  p.$('pushUndo(); curAnim().duration = 3');
  for (const [label, act] of [['undo', 'undo()'], ['redo', 'redo()'], ['choosing an animation', 'chooseAnim(1)']]) {
    p.$(sel);
    p.$(act);
    assert.deepEqual(plain(p.$('V.keysMulti')), [], label);
    assert.equal(p.$('V.keySel'), null, label);
  }
  p.$(`chooseAnim(0); ${sel}`);
  assert.equal(p.$('deleteMulti()'), true);
  p.$(`V.keysMulti = [{kind: 'bone', id: 'b', t: 0.5}]; undo()`);
  p.$('copyKeys()');
  assert.equal(p.toasts.pop(), 'Sélectionne des clés (Maj + clic pour en choisir plusieurs).', 'nothing hidden is copied after an undo');
});

test('deleting the selection removes exactly the keys at its times, in one undo step', () => {
  const ev = (t, name) => ({ t, name });
  const rows = [
    // label, selection (V.keysMulti, in any order), V.keySel, rotate / translate / event times left
    ['everything (select all)', 'all', null, [], [], []],
    ['two bone times given out of order, the translate key at 0.5 going with its rotate key',
      [['bone', 'b', 1.9], ['bone', 'b', 0.5]], null, [0.2, 1], [], [0.5, 0.5, 0.6]],
    ['the single selected key with the group: both events at its time', [['bone', 'b', 0.2]], ['event', 'events', 0.5], [0.5, 1, 1.9], [0.5], [0.6]],
    ['a time the row has no key at', [['bone', 'b', 0.7]], null, [0.2, 0.5, 1, 1.9], [0.5], [0.5, 0.5, 0.6]],
  ];
  for (const [label, sel, single, rot, tr, evs] of rows) {
    const p = keyed();
    p.$('curAnim().events.push({ t: 0.5, name: "pas2" }); curAnim().events.sort(byTime)');
    const before = JSON.stringify(p.$('S'));
    if (sel === 'all') p.$('selectAllKeys()');
    else p.$(`V.keysMulti = ${JSON.stringify(sel.map(([kind, id, t]) => ({ kind, id, t })))}`);
    if (single) p.$(`V.keySel = ${JSON.stringify({ kind: single[0], id: single[1], t: single[2] })}`);
    const steps = p.$('undoS.length');
    assert.equal(p.$('deleteMulti()'), true, label);
    assert.equal(p.$('undoS.length'), steps + 1, `${label}: one undo step`);
    assert.deepEqual(plain(times(p, '(curAnim().bones.b?.rotate || [])')), rot, label);
    assert.deepEqual(plain(times(p, '(curAnim().bones.b?.translate || [])')), tr, label);
    assert.deepEqual(plain(times(p, 'curAnim().events')), evs, label);
    assert.deepEqual(plain(p.$('[V.keysMulti, V.keySel]')), [[], null], `${label}: nothing stays selected`);
    p.$('undo()');
    assert.equal(JSON.stringify(p.$('S')), before, `${label}: the undo brings every key back`);
  }
});

test('the drawn selection follows the multi-selection as it is picked, moved and replaced', () => {
  const p = keyed();
  const picked = () => plain(p.$("[0.2, 0.5, 1, 1.9].filter((t) => isKeySelected('bone', 'b', t))"));
  p.$('selectAllKeys()');
  assert.deepEqual(picked(), [0.2, 0.5, 1, 1.9], 'select all');
  p.$("toggleMulti({ kind: 'bone', id: 'b', t: 0.5 })");
  assert.deepEqual(picked(), [0.2, 1, 1.9], 'a Shift press takes a key out');
  p.$("toggleMulti({ kind: 'bone', id: 'b', t: 0.5 })");
  assert.deepEqual(picked(), [0.2, 0.5, 1, 1.9], 'and puts it back');
  p.$("V.keysMulti = [{ kind: 'bone', id: 'b', t: 0.2 }]");
  assert.deepEqual(picked(), [0.2], 'a new list');
  assert.equal(p.$('moveMulti(0.1)'), true);
  assert.deepEqual(plain(p.$("[0.2, 0.3].filter((t) => isKeySelected('bone', 'b', t))")), [0.3], 'a group move');
  p.$("V.keysMulti.push({ kind: 'bone', id: 'b', t: 1.9 })");
  assert.deepEqual(plain(p.$("[0.3, 1.9].filter((t) => isKeySelected('bone', 'b', t))")), [0.3, 1.9], 'a key pushed by a script');
});

test('recorded blend durations survive undo, follow a rename and go with a deletion', () => {
  const p = tlPage({ anims: [anim('marche'), anim('saut'), anim('idle')] });
  const mixes = () => plain(p.$('S.mixes')).map((m) => `${m.from}>${m.to}:${m.dur}`);
  const preview = (from, dur) => {
    p.els.mixFrom = { value: String(from) };
    p.els.mixDur = { value: dur };
    p.$('startMixPreview(); togglePlay(false)');
  };
  p.$('V.anim = 1');
  preview(0, '0.5');
  preview(0, '0.7');
  preview(2, '');
  assert.deepEqual(mixes(), ['marche>saut:0.7', 'idle>saut:0.2'], 'one entry per pair, the last duration');
  assert.equal(p.$('undoS.length'), 0, 'a blend record takes no undo step');
  p.$('pushUndo(); curAnim().duration = 4; undo()');
  assert.equal(p.$('curAnim().duration'), 2);
  assert.deepEqual(mixes(), ['marche>saut:0.7', 'idle>saut:0.2'], 'undo keeps the records');
  p.$(`renameAnim(S.anims[1], '  grand   saut ')`);
  assert.equal(p.$('S.anims[1].name'), 'grand_saut');
  assert.deepEqual(mixes(), ['marche>grand_saut:0.7', 'idle>grand_saut:0.2']);
  p.$('undo()');
  assert.deepEqual(mixes(), ['marche>saut:0.7', 'idle>saut:0.2'], 'undoing the rename gives the records their old name back');
  p.$('redo()');
  assert.deepEqual(mixes(), ['marche>grand_saut:0.7', 'idle>grand_saut:0.2']);
  p.$("V.anim = 2; runCommand('deleteAnim'); runCommand('deleteAnim')");
  assert.deepEqual(plain(p.$('S.anims.map((a) => a.name)')), ['marche', 'grand_saut']);
  assert.deepEqual(mixes(), ['marche>grand_saut:0.7'], 'the deleted animation takes its records along');
  p.$('undo()');
  assert.deepEqual(mixes(), ['marche>grand_saut:0.7', 'idle>grand_saut:0.2']);
  preview(p.$('V.anim'), '1');
  assert.equal(p.toasts.pop(), 'Choisis une autre animation de départ.');
});

test('renaming trims, joins white space with "_" and keeps names unique', () => {
  const rows = [['  pas   chassé ', 'pas_chassé'], ['saut', 'saut_2'], ['   ', 'marche'], ['marche', 'marche']];
  for (const [text, want] of rows) {
    const p = tlPage({ anims: [anim('marche'), anim('saut')] });
    const changed = p.$('renameAnim')(p.$('S.anims[0]'), text);
    assert.equal(p.$('S.anims[0].name'), want, JSON.stringify(text));
    assert.equal(p.$('undoS.length'), changed ? 1 : 0);
  }
});

test('a duration is taken only when it is readable and within the bounds', () => {
  const said = 'La durée va de 0,1 à 600 s.';
  for (const [text, want, toast] of [['2.5', 2.5], ['2,5', 2.5], ['0.1', 0.1], ['600', 600], ['', 3], ['  ', 3], ['abc', 3],
    ['1e999', 3], ['0', 3, said], ['-3', 3, said], ['0.05', 3, said], ['1e9', 3, said]]) {
    const p = tlPage({ anims: [anim('marche', { duration: 3 })] });
    const taken = p.$('setDuration')(text);
    assert.equal(p.$('curAnim().duration'), want, JSON.stringify(text));
    assert.equal(p.$('undoS.length'), taken ? 1 : 0, JSON.stringify(text));
    assert.equal(p.toasts.pop(), toast, JSON.stringify(text));
    if (!taken) assert.equal(p.els.animDur.value, '3', 'the field shows the duration again');
  }
});

test('the ruler never draws more marks than it has pixels', () => {
  const p = tlPage();
  const step = p.$('rulerStep'), frames = p.$('frameTicksShown');
  for (const [d, span, want] of [[1.5, 1270, 0.25], [5, 1270, 0.5], [7, 1270, 1], [60, 1270, 2], [600, 1270, 15],
    [1e9, 1270, 1e9], [Infinity, 1270, null], [NaN, 1270, null], [0, 1270, null], [2, 0, null]]) {
    assert.equal(step(d, span), want, `${d} s over ${span} px`);
  }
  assert.deepEqual([[2, 1270], [21, 1270], [22, 1270], [1e9, 1270]].map(([d, span]) => frames(d, span)), [true, true, false, false]);
});

test('events fire between two frame times, across the wrap, with their volume', () => {
  const rows = [
    // from, to, event times, which fire (times read as 32-bit floats, as a game
    // keeps them: 1.95 is a little more, so a frame ending at 1.95 has not reached it)
    [0, 0.5, [0, 0.5, 0.6], [0.5]],
    [1.95, 0.02, [2, 0, 0.01, 1.95, 1], [2, 1.95, 0, 0.01]],
    [0.85, 0.9, [0.9], [0.9]],
    [0.9, 0.95, [0.9], []],
    [0.4, 0.4, [0.4], []],
  ];
  for (const [t0, t1, evs, want] of rows) {
    const p = tlPage({ anims: [anim('a', { events: evs.map((t) => ({ t, name: String(t) })) })] });
    const fired = [];
    p.ctx.flashEvent = (n) => fired.push(Number(n));
    p.$(`fireEvents(${t0}, ${t1})`);
    assert.deepEqual(fired, want, `${t0} → ${t1}`);
  }
  const p = tlPage({
    events: [{ name: 'pas', volume: 1.4, audioData: 'data:audio/wav;base64,AAAA' }],
    anims: [anim('a', { events: [{ t: 0.5, name: 'pas', volume: 0.3 }, { t: 0.5, name: 'pas' }, { t: 0.5, name: 'inconnu' }] })],
  });
  p.$('fireEvents(0.4, 0.6)');
  assert.deepEqual(p.plays.map((s) => s.volume), [0.3, 1], 'key volume first, then the definition clamped to 1; an unknown name plays nothing');
  assert.equal(p.els.evFlash.textContent, '♪ inconnu');
  assert.equal(p.els.evFlash.hidden, false);
});

test('one playback loop runs however playback is started, and frames advance by capped real time', () => {
  const p = tlPage({ anims: [anim('a', { duration: 1, events: [{ t: 0, name: 'debut' }, { t: 1, name: 'fin' }] })] });
  const fired = [];
  p.ctx.flashEvent = (n) => fired.push(n);
  p.$('togglePlay(true); togglePlay(true); togglePlay(); togglePlay()');
  assert.equal(p.frames.size, 1, 'a single pending frame');
  assert.equal(p.els.bPlay.textContent, '❚❚ Pause');
  p.frame(1000);
  assert.equal(p.$('V.time'), 0, 'the first frame moves nothing');
  assert.deepEqual(fired, ['debut'], 'an event at 0 fires on the first frame');
  p.frame(1500);
  assert.ok(near(p.$('V.time'), 0.1), 'half a second later: capped to 0.1 s');
  for (let ts = 1550; ts <= 1950; ts += 50) p.frame(ts);
  assert.ok(near(p.$('V.time'), 0.55));
  p.$('V.loop = false');
  for (let ts = 2000; p.frames.size; ts += 100) p.frame(ts);
  assert.equal(p.$('V.playing'), false);
  assert.equal(p.$('V.time'), 1, 'stops exactly at the end');
  assert.deepEqual(fired, ['debut', 'fin'], 'the key at the end fires once');
  assert.equal(p.els.bPlay.textContent, '▶ Lire');
});

test('stopping puts the playhead on the grid and ends a blend preview', () => {
  const p = tlPage();
  p.$('togglePlay(true); V.time = 0.51; V.mixPrev = {from: 0, dur: 1, t0: 0}; togglePlay(false)');
  assert.ok(near(p.$('V.time'), 0.5));
  assert.equal(p.$('V.mixPrev'), null);
  assert.equal(p.frames.size, 0);
});

test('the blend preview plays the first animation, blends on the frame after its end, then lets the current one go on', () => {
  const p = tlPage({ anims: [anim('from', { duration: 1 }), anim('to')] });
  p.$('V.anim = 1');
  p.els.mixFrom = { value: '0' };
  p.els.mixDur = { value: '0.25' };
  p.$('startMixPreview()');
  assert.equal(p.$('V.playing'), true);
  // frames 62.5 ms apart, the first one starting playback
  const at = (f) => { p.frame(1000 + 62.5 * f); return plain(p.$('mixPose()')); };
  const rows = [
    [0, { t: 0, alpha: 0, phase: 1 }],
    [5, { t: 0.3125, alpha: 0, phase: 1 }],
    [16, { t: 1, alpha: 0, phase: 1 }],
    [17, { t: 1, alpha: 0.25, phase: 2, tCur: 0.0625 }],
    [19, { t: 1, alpha: 0.75, phase: 2, tCur: 0.1875 }],
    // as in a game, the frame that gives the current animation its whole weight still applies from
    [20, { t: 1, alpha: 1, phase: 2, tCur: 0.25 }],
  ];
  for (let f = 0, r = 0; r < rows.length; f++) {
    const got = at(f);
    if (f !== rows[r][0]) continue;
    const want = rows[r++][1];
    assert.equal(got.anim.name, 'from');
    for (const k of Object.keys(want)) assert.ok(near(got[k], want[k]), `frame ${f} ${k}: ${got[k]}`);
  }
  assert.equal(at(21), null, 'the blend is over');
  assert.ok(near(p.$('V.time'), 0.3125), 'normal playback takes over where the blend left the current animation');
  assert.equal(p.$('V.mixPrev'), null);
});

test('the key button keys a bone or a piece and refuses anything else without an undo step', () => {
  const p = tlPage();
  for (const sel of ['null', "{kind: 'con', id: 'x'}", "{kind: 'event', t: 0}", "{kind: 'order', id: 'order'}"]) {
    p.$(`V.sel = ${sel}; keyNow()`);
    assert.equal(p.toasts.pop(), 'Sélectionne un os ou une pièce.', sel);
  }
  assert.equal(p.$('undoS.length'), 0);
  p.$(`V.sel = {kind: 'bone', id: 'b'}; V.time = 1/3; keyNow()`);
  p.$(`V.sel = {kind: 'slot', id: 's'}; keyNow()`);
  const a = plain(p.$('curAnim()'));
  assert.deepEqual(Object.keys(a.bones.b).sort(), ['rotate', 'scale', 'translate']);
  assert.deepEqual(a.slots.s.map((k) => [k.t, k.c, k.name]), [[1 / 3, 'stepped', 'a']]);
  assert.equal(p.$('V.mode'), 'anim');
  assert.equal(p.$('undoS.length'), 2);
});

test('the clean loop copies the first key of bone and deform tracks to the end only', () => {
  const p = tlPage({
    anims: [anim('a', {
      duration: 1.5,
      bones: { b: { rotate: [{ t: 0, v: 3 }, { t: 1.5, v: 40 }], scale: [{ t: 0.2, x: 2, y: 2 }] } },
      deform: { s: { a: [{ t: 0, o: [1, 2] }] } },
      color: { s: [{ t: 0, r: 1, g: 0, b: 0, a: 1 }] },
    })],
  });
  p.$('loopFix()');
  const a = plain(p.$('curAnim()'));
  assert.deepEqual(a.bones.b.rotate.map((k) => [k.t, k.v]), [[0, 3], [1.5, 3]]);
  assert.deepEqual(a.bones.b.scale.map((k) => [k.t, k.x]), [[0.2, 2], [1.5, 2]]);
  assert.deepEqual(a.deform.s.a.map((k) => [k.t, k.o]), [[0, [1, 2]], [1.5, [1, 2]]]);
  assert.equal(a.color.s.length, 1);
});

test('both loop closers end on the last frame of the grid, never past the end nor between frames', () => {
  const start = () => tlPage({
    anims: [anim('a', {
      duration: 1.99,
      bones: { b: { rotate: [{ t: 0, v: 3 }, { t: 1, v: 40 }] } },
      color: { s: [{ t: 0, r: 1, g: 0, b: 0, a: 1 }, { t: 1, r: 1, g: 1, b: 1, a: 1 }] },
    })],
  });
  const rows = [['loopFix()', 2], ['qaLoopFix(0)', 3]];
  for (const [close, colourKeys] of rows) {
    const p = start();
    p.$(close);
    const a = plain(p.$('curAnim()'));
    assert.deepEqual(a.bones.b.rotate.map((k) => [k.t, k.v]), [[0, 3], [1, 40], [59 / 30, 3]], close);
    assert.equal(a.color.s.length, colourKeys, close + ': only the quality fix closes colour');
  }
});

test('"Personnalisée…" starts the custom curve from the key\'s own shape, and reshapes only the keys a curve moves', () => {
  const rows = [
    [{ c: 'linear' }, [0.25, 0, 0.75, 1]],
    [{ c: 'stepped' }, [0.25, 0, 0.75, 1]],
    [{ c: 'overshoot' }, [0.34, 1.56, 0.64, 1]],
    [{ c: 'bezier', cb: [0.1, 0.2, 0.3, 0.4] }, [0.1, 0.2, 0.3, 0.4]],
  ];
  for (const [curve, want] of rows) {
    const p = tlPage({
      anims: [anim('a', {
        bones: { b: { rotate: [{ t: 0.5, v: 1, ...curve }, { t: 1, v: 2 }] } },
        color: { s: [{ t: 0.5, c: 'linear', r: 1, g: 1, b: 1, a: 1 }] },
      })],
    });
    p.$(`V.keySel = {kind: 'bone', id: 'b', t: 0.5}; chooseCurve('bezier')`);
    const k = plain(p.$('curAnim().bones.b.rotate[0]'));
    assert.deepEqual([k.c, k.cb], ['bezier', want], curve.c);
    assert.equal(p.els.curvePanel.hidden, false, 'the editor opens');
    p.$(`setSelKeyCurve('bezier', [0.12345, 1.98765, 0.5, 1])`);
    assert.deepEqual(plain(p.$('curAnim().bones.b.rotate[0].cb')), [0.123, 1.988, 0.5, 1]);
    p.$(`chooseCurve('in'); refreshTLbar()`);
    assert.deepEqual(plain(p.$('curAnim().bones.b.rotate[0]')), { t: 0.5, v: 1, c: 'in' });
    assert.equal(p.els.keyCurve.value, 'in');
    assert.equal(p.els.keyInfo.textContent, 'Clé : b à 0.50 s');
    assert.equal(p.$('undoS.length'), 2, 'one step per choice');
    p.$(`V.keySel = {kind: 'slot', id: 's', t: 0.5}; chooseCurve('stepped')`);
    assert.equal(p.$('curAnim().color.s[0].c'), 'linear', 'a colour key keeps its curve');
    assert.equal(p.$('undoS.length'), 2, 'and nothing changed takes no step');
  }
});

test('an events diamond stands for every event at its time: "Supprimer la clé" removes them all', () => {
  const p = tlPage({ anims: [anim('a', { events: [{ t: 0.5, name: 'a' }, { t: 0.5, name: 'b' }, { t: 1, name: 'c' }] })] });
  p.$('tlDown')(ptr(158 + 300 * 0.5, 22 + 11));
  p.$('dragEnd')();
  assert.deepEqual(plain(p.$('[V.sel, V.keySel]')), [{ kind: 'event', t: 0.5 }, { kind: 'event', id: 'events', t: 0.5 }]);
  p.$('deleteKeySel()');
  assert.deepEqual(plain(p.$('curAnim().events.map((e) => e.name)')), ['c']);
  assert.equal(p.$('V.keySel'), null);
});

// The outline diamondUnion draws, as the points of its path (one closed subpath).
function unionPath(p, xs) {
  p.$(`__pts = []; diamondUnion({ beginPath() {}, closePath() {}, moveTo(x, y) { __pts.push([x, y]); }, lineTo(x, y) { __pts.push([x, y]); } }, ${JSON.stringify(xs)}, 0)`);
  return plain(p.$('__pts'));
}

// The outline's top edge at x, by its points left to right.
function topAt(pts, x) {
  const top = pts.slice(0, pts.findIndex(([, y], i) => i > 0 && y === 0) + 1);
  for (let i = 1; i < top.length; i++) {
    const [x0, y0] = top[i - 1], [x1, y1] = top[i];
    if (x >= x0 && x <= x1) return x1 === x0 ? Math.min(y0, y1) : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
  }
  return 0;
}

test('touching key diamonds are drawn as one outline within a pixel of their union, a dense row in few points', () => {
  const p = tlPage();
  const R = p.$('KEY_R');
  assert.deepEqual(unionPath(p, [50]), [[44, 0], [50, -6], [56, 0], [50, 6]], 'a lone key is its diamond');
  const cases = [
    ['two keys apart enough to dip', [50, 54]],
    ['keys a quarter pixel apart', Array.from({ length: 4000 }, (_, i) => 20 + i / 4)],
    ['uneven gaps', [10, 10.3, 11, 13.5, 14, 20, 25.9, 26, 26.1, 31]],
  ];
  for (const [what, xs] of cases) {
    const pts = unionPath(p, xs);
    for (let x = xs[0] - R; x <= xs[xs.length - 1] + R; x += 0.1) {
      const exact = -Math.max(0, ...xs.map((k) => R - Math.abs(x - k)));
      assert.ok(Math.abs(topAt(pts, x) - exact) <= 1, `${what}: the top at ${x.toFixed(1)}`);
    }
    if (xs.length > 100) assert.ok(pts.length <= 8, `${what}: ${pts.length} points`);
  }
});

// Bone b: rotate keys every 0.2 s from 0 to 1 (v 0, 10, … 50), translate keys at 0.2 and
// 0.6; bone c: rotate keys at 0.4 and 0.8. Selected: b at 0.2 and 0.6, and c's key at 0.8.
function spread() {
  const p = tlPage({
    bones: [bone('root', null), bone('b', 'root'), bone('c', 'root')],
    anims: [anim('a', {
      bones: {
        b: { rotate: [0, 0.2, 0.4, 0.6, 0.8, 1].map((t, i) => ({ t, c: 'smooth', v: i * 10 })), translate: [0.2, 0.6].map((t) => ({ t, x: t, y: 0 })) },
        c: { rotate: [0.4, 0.8].map((t) => ({ t, v: t })) },
      },
    })],
  });
  p.$("V.keysMulti = [{ kind: 'bone', id: 'b', t: 0.2 }, { kind: 'bone', id: 'b', t: 0.6 }]; V.keySel = { kind: 'bone', id: 'c', t: 0.8 }");
  return p;
}
const tracksOf = (p) => plain(p.$(`(() => { const a = curAnim().bones, r = (l) => l.map((k) => Math.round(k.t * 1000) / 1000);
  return [r(a.b.rotate), r(a.b.translate), r(a.c.rotate)]; })()`));

test('group moves, one after another, take exactly the selected keys, the keys of a track replaced meanwhile included', () => {
  const p = spread();
  const steps = [
    // move, moved?, b rotate / b translate / c rotate after
    ['2/30', true, [[0, 0.267, 0.4, 0.667, 0.8, 1], [0.267, 0.667], [0.4, 0.867]]],
    ['2/30', true, [[0, 0.333, 0.4, 0.733, 0.8, 1], [0.333, 0.733], [0.4, 0.933]]],
    ['2/30', false, [[0, 0.333, 0.4, 0.733, 0.8, 1], [0.333, 0.733], [0.4, 0.933]]],
    ['-2/30', true, [[0, 0.267, 0.4, 0.667, 0.8, 1], [0.267, 0.667], [0.4, 0.867]], 'const r = curAnim().bones.b.rotate; r[1] = { ...r[1] }; modelChanged()'],
  ];
  for (const [dt, ok, after, before] of steps) {
    if (before) p.$(before);
    assert.equal(p.$(`moveMulti(${dt})`), ok, dt);
    assert.deepEqual(tracksOf(p), after, `${dt}${before ? ' after a key was replaced' : ''}`);
  }
  assert.deepEqual(plain(p.$('curAnim().bones.b.rotate.map((k) => k.v)')), [0, 10, 20, 30, 40, 50], 'each key keeps its values');
});

test('copy and paste take exactly the selected keys of each track: a pasted key over the one at its time, its own copy', () => {
  const p = spread();
  p.$('copyKeys()');
  assert.equal(p.toasts.pop(), '5 clé(s) copiée(s).');
  p.$('V.time = 0.4; pasteKeys()');
  assert.equal(p.toasts.pop(), '5 clé(s) collée(s).');
  assert.deepEqual(tracksOf(p), [[0, 0.2, 0.4, 0.6, 0.8, 1], [0.2, 0.4, 0.6, 0.8], [0.4, 0.8, 1]]);
  assert.deepEqual(plain(p.$('curAnim().bones.b.rotate.map((k) => k.v)')), [0, 10, 10, 30, 30, 50], 'the pasted values over those at their times');
  assert.deepEqual(plain(p.$('curAnim().bones.b.translate.map((k) => k.x)')), [0.2, 0.2, 0.6, 0.6]);
  p.$('curAnim().bones.b.rotate[2].v = 99; V.time = 1.2; pasteKeys()');
  assert.deepEqual(plain(p.$('curAnim().bones.b.rotate.map((k) => [k.t, k.v])')).slice(-2), [[1.2, 10], [1.6, 30]], 'the clip keeps its own copies');
});

test('a large copy and paste go a track a turn with input held, pasting exactly the copied keys over their own times', async () => {
  const bones = { b1: {}, b2: {} };
  for (const [id, b] of Object.entries(bones)) b.rotate = Array.from({ length: 130000 }, (_, i) => ({ t: i / 30, c: 'linear', v: id === 'b1' ? i : -i }));
  const p = tlPage({ bones: [bone('root', null), bone('b1'), bone('b2')], anims: [anim('a', { duration: 130000 / 30, bones })] });
  const held = [];
  Object.assign(p.$('globalThis'), {
    window: { addEventListener: (type) => held.push('+' + type), removeEventListener: (type) => held.push('-' + type) },
    document: { body: { classList: { toggle: (name, on) => held.push(name + ':' + on) } } },
  });
  const before = p.$('JSON.stringify(curAnim())');
  p.$('selectAllKeys(); V.time = 0');
  const copied = p.$('copyKeys()');
  assert.equal(typeof copied.then, 'function', 'in turns');
  assert.ok(held.includes('held:true'), 'input held while it runs');
  await copied;
  assert.equal(p.toasts.pop(), '260000 clé(s) copiée(s).');
  p.$('curAnim().bones.b1.rotate[7].v = 1e6');
  await p.$('pasteKeys()');
  assert.equal(p.toasts.pop(), '260000 clé(s) collée(s).');
  assert.equal(p.$('JSON.stringify(curAnim())'), before, 'every key back as it was copied, none beside it');
  assert.equal(held.at(-1), 'held:false', 'input let go');
  assert.equal(held.filter((h) => h.startsWith('+')).length, held.filter((h) => h.startsWith('-')).length);
  assert.equal(p.$('undoS.length'), 1, 'one undo step');
});
