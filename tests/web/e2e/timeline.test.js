'use strict';
// The timeline, its keys and playback as a user drives them, under a clock the
// test moves by hand (frames, the two-click delete and the event flash).
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch, screenshot } = require('../lib/browser.js');
const { installStageImage } = require('../lib/stage_image.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

// Counts every sound the page starts, with its volume.
function countPlays() {
  window.plays = [];
  HTMLMediaElement.prototype.play = function play() {
    window.plays.push({ volume: this.volume, src: this.src.slice(0, 20) });
    return Promise.resolve();
  };
}

async function open() {
  const page = await env.page({ url: null, storage: { tw_help_seen: '1' }, init: countPlays });
  await page.clock.install({ time: new Date('2026-01-05T10:00:00Z') });
  await page.goto(env.baseURL + 'index.html');
  await pauseSoon(page);
  await page.clock.runFor(100);
  return page;
}

// Installed, the clock still follows real time: paused, it moves only when a test says.
// It is paused a second ahead; on a loaded machine it can pass that moment before the
// call is taken, and then it is read again.
async function pauseSoon(page) {
  for (let tries = 1; ; tries++) {
    const at = await page.evaluate(() => Date.now() + 1000);
    try {
      return await page.clock.pauseAt(at);
    } catch (e) {
      if (tries === 5 || !/past/.test(e.message)) throw e;
    }
  }
}

// A small character: a body on a vertical bone, an arm bone pointing right with its piece.
async function rig(page, anims) {
  await page.evaluate(async (anims) => {
    const pic = (key, w, h, color) => {
      const cv = document.createElement('canvas');
      cv.width = w; cv.height = h;
      const cx = cv.getContext('2d');
      cx.fillStyle = color;
      cx.fillRect(0, 0, w, h);
      cx.fillStyle = 'rgba(0,0,0,.25)';
      cx.fillRect(0, 0, w, 6);
      return loadImageFromSrc(key, cv.toDataURL('image/png'));
    };
    await pic('corps', 90, 240, '#3b7dd8');
    await pic('bras', 170, 44, '#e2a13b');
    const bone = (id, parent, x, y, rotation, length) => ({ id, name: id, parent, x, y, rotation, scaleX: 1, scaleY: 1, length });
    const region = (image, x, rotation) => ({ type: 'region', image, x, y: 0, rotation, scaleX: 1, scaleY: 1 });
    S = {
      bones: [bone('root', null, 0, 0, 0, 0), bone('torse', 'root', 0, 0, 90, 240), bone('bras', 'torse', 180, 0, -90, 170)],
      slots: [
        { id: 'corps', name: 'corps', bone: 'torse', attachment: 'corps', atts: { corps: region('corps', 120, -90) } },
        { id: 'main', name: 'main', bone: 'bras', attachment: 'bras', atts: { bras: region('bras', 85, 0) } },
      ],
      anims: anims || [{ name: 'idle', duration: 2, bones: {}, slots: {}, deform: {} }],
      cons: [], events: [], mixes: [],
    };
    ensureModel();
    undoS = []; redoS = [];
    refreshAll();
    fit();
  }, anims);
  await page.clock.runFor(50);
}

// Page coordinates of a timeline time on a row, and of a world point on the stage.
async function tlAt(page, t, row) {
  const box = await page.locator('#tl').boundingBox();
  const x = await page.evaluate(([t, w]) => tlX(t, w), [t, box.width]);
  return [box.x + x, box.y + (row < 0 ? 11 : 22 + row * 22 + 11)];
}
async function stageAt(page, p) {
  const box = await page.locator('#stage').boundingBox();
  const s = await page.evaluate((p) => w2s(p), p);
  return [box.x + s[0], box.y + s[1]];
}

// The colour of the timeline canvas at a page point, and a theme colour, as [r, g, b].
async function tlPixel(page, [px, py]) {
  const box = await page.locator('#tl').boundingBox();
  return page.evaluate(([x, y]) => {
    const cv = $id('tl');
    const r = cv.width / cv.clientWidth;
    return Array.from(cv.getContext('2d').getImageData(Math.round(x * r), Math.round(y * r), 1, 1).data.slice(0, 3));
  }, [px - box.x, py - box.y]);
}
async function themeRGB(page, name) {
  return page.evaluate((name) => {
    const cx = document.createElement('canvas').getContext('2d');
    cx.fillStyle = cssVar(name);
    cx.fillRect(0, 0, 1, 1);
    return Array.from(cx.getImageData(0, 0, 1, 1).data.slice(0, 3));
  }, name);
}

async function drag(page, from, to, steps = 6) {
  await page.mouse.move(from[0], from[1]);
  await page.mouse.down();
  await page.mouse.move(to[0], to[1], { steps });
  await page.mouse.up();
  await page.clock.runFor(50);
}

const rotateKeys = (page, bone) => page.evaluate((b) => JSON.parse(JSON.stringify((curAnim().bones[b] || {}).rotate || [])), bone);
const onGrid = (t) => Math.abs(t * 30 - Math.round(t * 30)) < 1e-9;

test('animation mode: arrows step the playhead, a rotation becomes one key with its diamond, space plays, undo and redo', async () => {
  const page = await open();
  await rig(page);
  await page.click('#mAnim');
  for (let i = 0; i < 10; i++) await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => V.time), 10 / 30);
  assert.equal(await page.textContent('#tTime'), '0.33 s');
  await page.keyboard.press('r');
  assert.equal(await page.evaluate(() => V.tool), 'rotate');

  // Turn the arm 45° about its origin (world (0, 180), pointing right).
  const o = [0, 180];
  const from = await stageAt(page, [o[0] + 100, o[1]]);
  const c = Math.SQRT1_2;
  const to = await stageAt(page, [o[0] + 100 * c, o[1] + 100 * c]);
  await drag(page, from, to);
  const keys = await rotateKeys(page, 'bras');
  assert.equal(keys.length, 1);
  assert.equal(keys[0].t, 1 / 3);
  assert.ok(Math.abs(keys[0].v - 45) < 0.5, `rotation key ${keys[0].v}`);
  assert.equal(await page.evaluate(() => undoS.length), 1, 'one undo step for the gesture');

  const rows = await page.evaluate(() => tlRows().map((r) => r.id));
  const row = rows.indexOf('bras');
  assert.ok(row >= 0);
  const key = await themeRGB(page, '--key');
  const accent = await themeRGB(page, '--accent');
  // Beside the playhead, which stands on the key.
  const [dx, dy] = await tlAt(page, 1 / 3, row);
  const diamond = await tlPixel(page, [dx + 3, dy]);
  assert.ok([key, accent].some((c) => JSON.stringify(c) === JSON.stringify(diamond)), `diamond colour ${diamond}`);
  const empty = await tlPixel(page, await tlAt(page, 1.2, row));
  assert.notDeepEqual(empty, key, 'no diamond where there is no key');
  await page.evaluate(() => { V.zoom *= 0.7; req(); }); // the turned arm in view too
  await page.clock.runFor(50);
  await screenshot(page, 'timeline_keyed_character.png');

  await page.keyboard.press(' ');
  assert.equal(await page.evaluate(() => V.playing), true);
  assert.equal(await page.textContent('#bPlay'), '❚❚ Pause');
  await page.clock.runFor(517);
  await page.keyboard.press(' ');
  const [playing, t] = await page.evaluate(() => [V.playing, V.time]);
  assert.equal(playing, false);
  assert.ok(t > 0.6 && onGrid(t), `stopped on the grid at ${t}`);

  await page.keyboard.press('Control+z');
  assert.deepEqual(await rotateKeys(page, 'bras'), []);
  await page.keyboard.press('Control+Shift+z');
  assert.equal((await rotateKeys(page, 'bras')).length, 1);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('timeline: drag a key, copy a Shift selection, paste at the playhead, delete, reshape a curve, delete an animation', async () => {
  const page = await open();
  const rotate = [0.5, 1].map((t) => ({ t, c: 'smooth', v: t * 20 }));
  await rig(page, [{ name: 'idle', duration: 2, bones: { bras: { rotate } }, slots: {}, deform: {} }]);

  // Drag the key at 0.5 s to about 0.8 s: it lands on the grid, one undo step.
  await drag(page, await tlAt(page, 0.5, 0), await tlAt(page, 0.81, 0));
  let keys = await rotateKeys(page, 'bras');
  assert.deepEqual(keys.map((k) => k.t), [0.8, 1]);
  assert.equal(await page.evaluate(() => undoS.length), 1);
  assert.equal(await page.textContent('#keyInfo'), 'Clé : bras à 0.80 s');

  // Shift picks both keys, Ctrl+C copies them, a press on the ruler moves the playhead.
  await page.keyboard.down('Shift');
  await page.mouse.click(...(await tlAt(page, 0.8, 0)));
  await page.mouse.click(...(await tlAt(page, 1, 0)));
  await page.keyboard.up('Shift');
  assert.equal(await page.evaluate(() => V.keysMulti.length), 2);
  await page.keyboard.press('Control+c');
  assert.equal(await page.textContent('.toast'), '2 clé(s) copiée(s).');
  await page.mouse.click(...(await tlAt(page, 1.5, -1)));
  assert.equal(await page.evaluate(() => [V.time, V.keysMulti.length, V.keySel].join()), '1.5,0,');
  await page.keyboard.press('Control+v');
  assert.equal(await page.textContent('.toast'), '2 clé(s) collée(s).');
  keys = await rotateKeys(page, 'bras');
  assert.deepEqual(keys.map((k) => Math.round(k.t * 30)), [24, 30, 45, 51]);

  // A plain click selects one key, Delete removes it.
  await page.mouse.click(...(await tlAt(page, 1, 0)));
  await page.keyboard.press('Delete');
  keys = await rotateKeys(page, 'bras');
  assert.deepEqual(keys.map((k) => Math.round(k.t * 30)), [24, 45, 51]);

  // The curve editor: the first handle dragged far above stops at the top of the range.
  await page.mouse.click(...(await tlAt(page, 0.8, 0)));
  await page.click('#bCurve');
  assert.equal(await page.isVisible('#curvePanel'), true);
  const cv = await page.locator('#curveCv').boundingBox();
  const sc = cv.width / 440;
  const h1 = [cv.x + (14 + 0.25 * 412) * sc, cv.y + (300 - 14 - (0.7 / 2.4) * 272) * sc];
  const undoBefore = await page.evaluate(() => undoS.length);
  await drag(page, h1, [cv.x - 300, cv.y - 400]);
  const k = (await rotateKeys(page, 'bras'))[0];
  assert.equal(k.c, 'bezier');
  assert.deepEqual(k.cb, [0, 1.7, 0.75, 1]);
  assert.equal(await page.evaluate(() => undoS.length), undoBefore + 1, 'one undo step for the handle drag');
  assert.equal(await page.inputValue('#keyCurve'), 'bezier');

  // Deleting an animation takes two clicks within 2.5 s.
  await page.click('#bAnimNew');
  await page.click('#bAnimNew');
  assert.deepEqual(await page.evaluate(() => S.anims.map((a) => a.name)), ['idle', 'animation', 'animation_2']);
  await page.click('#bAnimDel');
  assert.equal(await page.textContent('#bAnimDel'), 'Confirmer ?');
  await page.clock.runFor(2600);
  assert.equal(await page.textContent('#bAnimDel'), 'Supprimer');
  await page.click('#bAnimDel');
  assert.equal(await page.evaluate(() => S.anims.length), 3, 'a late click only arms again');
  await page.click('#bAnimDel');
  assert.deepEqual(await page.evaluate(() => [S.anims.map((a) => a.name), V.anim]), [['idle', 'animation'], 0]);
  assert.equal(await page.textContent('#bAnimDel'), 'Supprimer');
  assert.deepEqual(await page.evaluate(() => [...$id('animSel').options].map((o) => o.textContent)), ['idle', 'animation']);

  // Names are shown as text, never read as markup.
  await page.click('#bAnimRen');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('<img src=x onerror=window.hit=1>');
  await page.keyboard.press('Enter');
  await page.evaluate(() => { boneById('bras').name = '<b>bras</b>'; V.keySel = { kind: 'bone', id: 'bras', t: 0.8 }; refreshAll(); });
  await page.clock.runFor(50);
  assert.deepEqual(await page.evaluate(() => [$id('animSel').options[0].textContent, $id('keyInfo').textContent,
    document.querySelectorAll('.tbar img, .tbar b').length, window.hit]),
  ['<img_src=x_onerror=window.hit=1>', 'Clé : <b>bras</b> à 0.80 s', 0, undefined]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// A short mono 8-bit WAV (a 440 Hz beep of 50 ms) as a data URL.
function beepWav() {
  const rate = 8000, n = 400;
  const b = Buffer.alloc(44 + n);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n, 4); b.write('WAVE', 8);
  b.write('fmt ', 12); b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24); b.writeUInt32LE(rate, 28); b.writeUInt16LE(1, 32); b.writeUInt16LE(8, 34);
  b.write('data', 36); b.writeUInt32LE(n, 40);
  for (let i = 0; i < n; i++) b[44 + i] = 128 + Math.round(100 * Math.sin((2 * Math.PI * 440 * i) / rate));
  return 'data:audio/wav;base64,' + b.toString('base64');
}

test('events: a sound key at 0.5 s flashes and plays once per pass; a blend preview records one mix', async () => {
  const page = await open();
  await rig(page, [{ name: 'marche', duration: 1, bones: {}, slots: {}, deform: {} }]);
  await page.click('#mAnim');
  for (let i = 0; i < 15; i++) await page.keyboard.press('ArrowRight');
  await page.click('#bEvKey');
  // The event panel that loads a sound comes later: the definition gets its sound here.
  await page.evaluate((wav) => { S.events[0].audioData = wav; S.events[0].volume = 0.6; }, beepWav());
  assert.deepEqual(await page.evaluate(() => [S.events.map((e) => e.name), curAnim().events]), [['son'], [{ t: 0.5, name: 'son' }]]);
  assert.equal(await page.evaluate(() => undoS.length), 1);

  await page.evaluate(() => { V.time = 0; });
  await page.click('#bPlay');
  await page.clock.runFor(700);
  assert.equal(await page.isVisible('#evFlash'), true);
  assert.equal(await page.textContent('#evFlash'), '♪ son');
  await page.clock.runFor(300);
  assert.deepEqual(await page.evaluate(() => window.plays.map((p) => p.volume)), [0.6], 'one sound in the first pass');
  await page.clock.runFor(1000);
  assert.equal(await page.evaluate(() => window.plays.length), 2, 'and one more in the second');
  await page.click('#bPlay');
  await page.clock.runFor(800);
  assert.equal(await page.isVisible('#evFlash'), false, 'the flash goes 700 ms after the last event');

  // Blend from "marche" into a new animation: one record, kept by undo, and a preview that ends.
  await page.click('#bAnimNew');
  await page.selectOption('#mixFrom', '0');
  await page.fill('#mixDur', '0.3');
  await page.click('#bMixGo');
  await page.click('#bMixGo');
  assert.deepEqual(await page.evaluate(() => [V.playing, !!V.mixPrev, S.mixes]), [true, true, [{ from: 'marche', to: 'animation', dur: 0.3 }]]);
  assert.equal(await page.evaluate(() => window.plays.length), 2, 'the blended-from animation fires no event');
  await page.clock.runFor(1500);
  const [mixPrev, t] = await page.evaluate(() => [V.mixPrev, V.time]);
  assert.equal(mixPrev, null);
  assert.ok(t > 0.1, `normal playback goes on at ${t}`);
  await page.click('#bPlay');
  await page.keyboard.press('Control+z');
  assert.deepEqual(await page.evaluate(() => [S.anims.length, S.mixes]), [1, []], 'undoing the new animation drops the blend into it');
  await page.keyboard.press('Control+Shift+z');
  assert.deepEqual(await page.evaluate(() => S.mixes), [{ from: 'marche', to: 'animation', dur: 0.3 }], 'redo brings it back');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('"Mélange depuis" offers another animation after an open, a change of animation and an undo', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  const choice = () => page.evaluate(() => [V.anim, Number($id('mixFrom').value)]);
  const anim = (name) => ({ name, duration: 1, bones: {}, slots: {}, deform: {} });
  const file = await page.evaluate((anims) => {
    const data = saveProjectData();
    data.S = { ...data.S, anims };
    return JSON.stringify(data);
  }, ['marche', 'course', 'saut'].map(anim));
  await page.setInputFiles('#fProject', { name: 'p.json', mimeType: 'application/json', buffer: Buffer.from(file) });
  await page.waitForFunction(() => S.anims.length === 3);
  assert.deepEqual(await choice(), [0, 1], 'after the open');
  await page.click('#bMixGo');
  assert.deepEqual(await page.evaluate(() => [V.playing, S.mixes]), [true, [{ from: 'course', to: 'marche', dur: 0.2 }]]);
  await page.click('#bPlay');
  await page.selectOption('#animSel', '1');
  assert.deepEqual(await choice(), [1, 0], 'the chosen one became the current one');
  await page.selectOption('#mixFrom', '2');
  await page.selectOption('#animSel', '0');
  assert.deepEqual(await choice(), [0, 2], 'a choice that is another animation stays');
  await page.click('#bAnimNew');
  await page.selectOption('#mixFrom', '3');
  await page.keyboard.press('Control+z');
  await page.waitForFunction(() => S.anims.length === 3);
  const [cur, from] = await choice();
  assert.ok(from !== cur && from < 3, `after the undo: ${cur}, ${from}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('keyboard: tool letters, K, Ctrl+A and Delete, a held space pans without playing, text fields keep their keys', async () => {
  const page = await open();
  const k = (t, v) => ({ t, c: 'smooth', v });
  await rig(page, [{ name: 'idle', duration: 2, bones: { torse: { rotate: [k(1, 2)] }, bras: { rotate: [k(0.5, 1)] } }, slots: {}, deform: {} }]);
  for (const [key, tool] of [['r', 'rotate'], ['Shift+S', 'scale'], ['b', 'bone'], ['d', 'deform'], ['i', 'ik'], ['w', 'weights'], ['h', 'pan'], ['v', 'move']]) {
    await page.keyboard.press(key);
    assert.equal(await page.evaluate(() => V.tool), tool, key);
  }

  await page.keyboard.press('Control+a');
  assert.equal(await page.textContent('.toast'), '2 clé(s) sélectionnée(s).');
  await page.keyboard.press('Delete');
  assert.deepEqual(await page.evaluate(() => [Object.keys(curAnim().bones), V.keysMulti.length, undoS.length]), [[], 0, 1]);
  await page.keyboard.press('Control+z');

  // A click on a row's label selects its bone; K keys it at the playhead.
  const [, y] = await tlAt(page, 0, 1);
  const box = await page.locator('#tl').boundingBox();
  await page.mouse.click(box.x + 40, y);
  assert.deepEqual(await page.evaluate(() => V.sel), { kind: 'bone', id: 'bras' });
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('k');
  assert.deepEqual(await page.evaluate(() => ['rotate', 'translate', 'scale'].map((ch) => curAnim().bones.bras[ch].map((key) => key.t))),
    [[0.1, 0.5], [0.1], [0.1]]);

  // Keys typed into a text field stay there.
  const undoBefore = await page.evaluate(() => undoS.length);
  await page.click('#wish');
  await page.keyboard.type('vk h');
  assert.equal(await page.inputValue('#wish'), 'vk h');
  assert.deepEqual(await page.evaluate(() => [V.tool, V.playing, undoS.length]), ['move', false, undoBefore]);

  // The rename field too: Enter ends it, white space becomes "_".
  await page.click('#bAnimRen');
  await page.keyboard.press('Control+a');
  await page.keyboard.type('pas  k ');
  await page.keyboard.press('Enter');
  assert.deepEqual(await page.evaluate(() => [S.anims[0].name, $id('animSel').hidden, V.tool, document.querySelector('.tbar input[type=text]')]), ['pas_k', false, 'move', null]);

  // Space held during a stage drag pans and does not start playback; a tap plays.
  await page.evaluate(() => document.activeElement.blur());
  const panX = await page.evaluate(() => V.panX);
  const st = await page.locator('#stage').boundingBox();
  await page.keyboard.down(' ');
  await drag(page, [st.x + 60, st.y + 60], [st.x + 160, st.y + 90]);
  await page.keyboard.up(' ');
  assert.deepEqual(await page.evaluate((p0) => [V.panX - p0, V.playing], panX), [100, false]);
  await page.keyboard.press(' ');
  assert.equal(await page.evaluate(() => V.playing), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('onion skin controls: the box turns it on in Animation mode, the two choices set count and spacing, each change redraws', async () => {
  const page = await open();
  await rig(page, [{ name: 'wave', duration: 2, bones: { bras: { rotate: [{ t: 0, v: 0, c: 'linear' }, { t: 2, v: 120 }] } }, slots: {}, deform: {} }]);
  await page.evaluate(() => { setMode('setup'); V.time = 1; req(); });
  await page.clock.runFor(50);
  await page.evaluate(installStageImage);
  const stagePixels = () => page.evaluate(() => Array.from(stageImage().data.filter((_, i) => i % 4 === 0)).join());
  const changed = async (act) => {
    const before = await stagePixels();
    await act();
    await page.clock.runFor(50);
    return (await stagePixels()) !== before;
  };
  const state = () => page.evaluate(() => ({ onion: V.onion, mode: V.mode, n: V.onionCount, step: V.onionStep }));

  assert.ok(await changed(() => page.locator('#onion').check()));
  assert.deepEqual(await state(), { onion: true, mode: 'anim', n: 2, step: 3 });
  assert.ok(await changed(() => page.locator('#onionN').selectOption('3')));
  assert.ok(await changed(() => page.locator('#onionStep').selectOption('8')));
  assert.deepEqual(await state(), { onion: true, mode: 'anim', n: 3, step: 8 });
  assert.ok(await changed(() => page.locator('#onion').uncheck()));
  assert.deepEqual(await state(), { onion: false, mode: 'anim', n: 3, step: 8 });
  await page.close();
});
