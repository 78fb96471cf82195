// Slot symbols as a user makes them against the real engine and a fake fal.ai:
// the confirmation and its cost, four versions drawn and saved as files, one
// picked and mounted with its seven animations, the export, one undo back, and
// the pictures that cannot be mounted.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { engineRig } = require('../lib/engine_rig.js');
const { startFakeFal } = require('../lib/engine.js');
const { installStageImage } = require('../lib/stage_image.js');
const { screenshot } = require('../lib/browser.js');
const { Rig } = require('../unit/spine_check.js');

// The fake serves the drawings it names from /r/<k>.png; while `held` is set, the
// drawing waits for it.
const pictures = new Map();
let falBase = '', held = null;
const fal = async () => {
  const f = await startFakeFal(async (req) => {
    if (req.url.startsWith('/r/')) return { status: 200, body: pictures.get(req.url), type: 'image/png' };
    if (req.body && /panne/.test(req.body.prompt)) return { status: 500, body: { detail: '<img src=x onerror=window.pwned=1>modèle en panne' } };
    if (held) await held;
    const n = (req.body && req.body.num_images) || 1;
    return { status: 200, body: { images: Array.from({ length: n }, (_, k) => ({ url: `${falBase}r/${k + 1}.png` })), usage: { cost: 0.4 } } };
  });
  falBase = f.base;
  return f;
};
const rig = engineRig({ fal, setup: (r) => r.call('/api/key', { key: 'fal-test-key-0123456789' }) });

const SEEN = () => localStorage.setItem('tw_help_seen', '1');

async function symbolPage() {
  const page = await rig.enginePage('index.html', { init: SEEN });
  await page.locator('#bSymOpen').waitFor();
  await page.evaluate(installStageImage);
  return page;
}

// A coloured disc on white (opaque: the mount clears the white), as PNG bytes.
const discs = (page, colours) => page.evaluate((list) => list.map((col) => {
  const cv = document.createElement('canvas');
  cv.width = 400; cv.height = 300;
  const cx = cv.getContext('2d');
  cx.fillStyle = '#fff'; cx.fillRect(0, 0, 400, 300);
  cx.fillStyle = col; cx.fillRect(20, 30, 360, 240);
  return cv.toDataURL('image/png').split(',')[1];
}), colours);

// A project of the user's own that the mount replaces.
const OWN = () => {
  pushUndo();
  S.slots.push({ id: 's900', name: 'mien', bone: 'root', attachment: null, atts: {} });
  refreshAll();
  return JSON.stringify(S);
};

const logLines = (page) => page.$$eval('#aiLog > div', (ds) => ds.map((d) => d.textContent));

test('draw four versions, pick one: mounted with its seven animations, exported, one undo back', async () => {
  const page = await symbolPage();
  (await discs(page, ['#d02020', '#2050d0', '#20a040', '#e0a000'])).forEach((b64, k) => pictures.set(`/r/${k + 1}.png`, Buffer.from(b64, 'base64')));
  const before = await page.evaluate(OWN);
  await page.click('#bSymOpen');
  await page.selectOption('#symType', 'wild');
  await page.selectOption('#symN', '4');
  assert.equal(await page.textContent('#symInfo'), 'Coût sur ton compte fal.ai : ≈ 0,40 à 0,60 $. Avec ta propre image : gratuit.');
  await page.click('#symGo');
  assert.equal(await page.textContent('.decText'), "L'IA va dessiner 4 version(s) du symbole « WILD ».\nCoût estimé : ≈ 0,40 à 0,60 $ sur ton compte fal.ai.");
  await page.click('.decBtns .btn:not(.primary)');
  assert.equal(await page.locator('.decModal').count(), 0);
  assert.deepEqual(rig.sentTo(page, '/api/perso/dessins'), [], 'cancel sends nothing');

  await page.click('#symGo');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Annuler', 'the safe answer is the default');
  let release;
  held = new Promise((ok) => { release = ok; });
  await page.click('.decBtns .btn.primary');
  await page.waitForFunction(() => document.getElementById('symInfo').textContent === "L'IA dessine… (≈ 20 s à 1 min)");
  assert.equal(await page.isDisabled('#symGo'), true, 'no second run while one is drawing');
  held = null;
  release();
  await page.waitForFunction(() => document.querySelectorAll('#symPick img').length === 4, null, { timeout: 30000 });
  const [asked] = rig.sentTo(page, '/api/perso/dessins');
  assert.equal(asked.n, 4);
  assert.equal(asked.aspect, '1:1');
  assert.match(asked.prompt, /^A single slot machine symbol: the word WILD in huge bold 3D letters, colorful and exciting\. glossy cartoon/);
  assert.ok(!asked.prompt.includes('no text'));
  assert.deepEqual(rig.sentTo(page, '/api/perso/sauver').map((b) => b.name), ['symbole-wild-1', 'symbole-wild-2', 'symbole-wild-3', 'symbole-wild-4']);
  const dir = path.join(rig.engine.data, 'Documents', 'Tarnwick', 'Dessins');
  // The engine stamps each file name with the time of the save.
  assert.deepEqual(fs.readdirSync(dir).sort().map((f) => f.replace(/_\d+\.png$/, '')), ['symbole-wild-1', 'symbole-wild-2', 'symbole-wild-3', 'symbole-wild-4']);
  assert.equal(await page.textContent('#symInfo'), 'Clique sur le symbole que tu préfères. Enregistré dans : ' + dir);
  assert.equal(await page.isDisabled('#symGo'), false);
  await screenshot(page, 'symbol_versions.png');

  const undoBefore = await page.evaluate(() => undoS.length);
  await page.click('#symPick img >> nth=0');
  await page.waitForFunction(() => [...document.querySelectorAll('#aiLog > div.ok')].some((d) => d.textContent.startsWith('✓ Symbole prêt avec 7 animations')));
  assert.equal(await page.locator('#symModal').count(), 0);
  const made = await page.evaluate(() => ({
    anims: S.anims.map((a) => [a.name, !!a.loop]), slots: S.slots.map((s) => s.name), bones: S.bones.map((b) => b.name),
    size: [images.symbole.w, images.symbole.h], mode: V.mode, cell: S.cell, undo: undoS.length, show: QA.showCell,
  }));
  assert.deepEqual(made.anims, [['idle', true], ['land', false], ['win', false], ['big_win', true], ['anticipation', true], ['appear', false], ['disappear', false]]);
  assert.deepEqual([made.slots, made.bones], [['symbole', 'reflet'], ['root', 'symbole', 'haut']]);
  assert.deepEqual(made.size, [189, 126], 'the 360 × 240 box fitted to 74 % of 256');
  assert.deepEqual([made.mode, made.cell, made.undo - undoBefore, made.show], ['anim', { w: 256, h: 256, x: 0, y: 128 }, 1, true]);
  assert.deepEqual(await page.evaluate(() => [$id('cellW').value, $id('cellH').value, $id('cellShow').checked]), ['256', '256', true], 'the panel shows the cell');

  // The stage changes over "win" (the symbol grows, the glint passes).
  await page.selectOption('#animSel', '2');
  const diff = await page.evaluate(() => {
    const at = (t) => { V.time = t; return stageImage().data; };
    const a = at(0), b = at(0.6);
    let n = 0;
    for (let i = 0; i < a.length; i += 4) if (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]) > 30) n++;
    return n;
  });
  assert.ok(diff > 500, `${diff} pixels changed`);
  await screenshot(page, 'symbol_win.png');

  const sk = await page.evaluate(() => buildSpine().sk);
  const spine = new Rig(sk);
  for (const [name, t] of [['land', 0], ['win', 0.4], ['big_win', 0.7], ['disappear', 0.3]]) {
    const ed = await page.evaluate(({ name, t }) => {
      const P = computePose(true, t, { anim: S.anims.find((a) => a.name === name) });
      return Object.fromEntries(S.bones.map((b) => [b.name, P.world[b.id]]));
    }, { name, t });
    const sp = spine.pose(name, t).world;
    for (const b of Object.keys(ed)) ed[b].forEach((v, k) => assert.ok(Math.abs(v - sp[b][k]) < 1e-3, `${name} at ${t}: ${b}`));
  }
  // The glint a runtime shows over "win": hidden, a frame of the pass, hidden again.
  assert.deepEqual([0.2, 0.6, 1.2].map((t) => spine.pose('win', t).att.reflet), [null, 'reflet_1', null]);

  await page.keyboard.press('Control+z');
  assert.equal(await page.evaluate(() => JSON.stringify(S)), before, 'one undo restores the previous project');
  assert.deepEqual(page.errors, []);
});

test('a second mount keeps the first one\'s pictures; empty and unreadable pictures change nothing', async () => {
  const page = await symbolPage();
  const [red] = await discs(page, ['#d02020']);
  const file = (name, buffer) => ({ name, mimeType: 'image/png', buffer });
  await page.setInputFiles('#symFile', file('rouge.png', Buffer.from(red, 'base64')));
  await page.waitForFunction(() => S.slots.length === 2);
  await page.setInputFiles('#symFile', file('rouge.png', Buffer.from(red, 'base64')));
  await page.waitForFunction(() => S.slots.length === 2 && S.slots[0].atts.symbole.image === 'symbole_2');
  assert.deepEqual(await page.evaluate(() => S.slots[1].atts.reflet_0.image), 'reflet_0_2');
  assert.deepEqual(rig.sentTo(page, '/api/perso/dessins'), [], 'one\'s own picture costs nothing');

  const empty = await page.evaluate(() => { const cv = document.createElement('canvas'); cv.width = 50; cv.height = 40; return cv.toDataURL('image/png').split(',')[1]; });
  const state = await page.evaluate(() => JSON.stringify(S) + undoS.length);
  for (const [f, msg] of [[file('vide.png', Buffer.from(empty, 'base64')), "L'image est vide."],
    [file('casse.png', Buffer.from('pas une image')), 'Image illisible.']]) {
    await page.evaluate(() => { document.getElementById('aiLog').textContent = ''; });
    await page.setInputFiles('#symFile', f);
    await page.waitForFunction((m) => [...document.querySelectorAll('#aiLog > div.bad')].some((d) => d.textContent === m), msg);
    assert.equal(await page.textContent('.toast'), msg);
    assert.equal(await page.evaluate(() => JSON.stringify(S) + undoS.length), state, `${f.name} leaves the project unchanged`);
  }
  assert.deepEqual(page.errors, []);
});

test('no key, "libre" without details and a failed drawing say so and keep nothing; a run outlives the dialog', async () => {
  const page = await symbolPage();
  await page.click('#bSymOpen');
  const toast = async (msg) => page.waitForFunction((m) => document.querySelector('.toast').textContent === m, msg);
  await page.evaluate(() => { FALKEY = false; });
  await page.click('#symGo');
  await toast("Ajoute d'abord ta clé fal.ai (bouton « Clé fal.ai »).");
  await page.evaluate(() => { FALKEY = true; });
  await page.selectOption('#symType', 'libre');
  await page.click('#symGo');
  await toast("Décris d'abord ton symbole dans « Détails ».");
  assert.equal(await page.locator('.decModal').count(), 0);
  const desc = '<b>un coffre</b> en panne';
  await page.fill('#symDesc', desc);
  await page.click('#symGo');
  await page.click('.decBtns .btn.primary');
  await page.waitForFunction(() => /^fal\.ai a échoué/.test(document.getElementById('symInfo').textContent));
  // The service's failure as one sentence: its markup never reaches the page.
  const info = await page.evaluate(() => { const e = document.getElementById('symInfo'); return [e.textContent, e.children.length, !!window.pwned]; });
  assert.equal(info[0], 'fal.ai a échoué : panne du service (500) ; réessaie dans un moment.');
  assert.deepEqual(info.slice(1), [0, false]);
  assert.equal(await page.isDisabled('#symGo'), false);
  assert.deepEqual(await page.evaluate(() => [SYM.pick.length, SYM.busy, SYM.desc, document.getElementById('symDesc').value]), [0, false, desc, desc]);
  assert.deepEqual(rig.sentTo(page, '/api/perso/sauver'), []);

  // Closed while drawing: the four versions are still saved and show at the next opening.
  (await discs(page, ['#d02020', '#2050d0', '#20a040', '#e0a000'])).forEach((b64, k) => pictures.set(`/r/${k + 1}.png`, Buffer.from(b64, 'base64')));
  await page.selectOption('#symType', 'cloche');
  await page.fill('#symDesc', '');
  await page.selectOption('#symN', '4');
  let release;
  held = new Promise((ok) => { release = ok; });
  await page.click('#symGo');
  await page.click('.decBtns .btn.primary');
  await page.waitForFunction(() => SYM.busy);
  await page.click('#symClose');
  held = null;
  release();
  await page.waitForFunction(() => !SYM.busy && SYM.pick.length === 4, null, { timeout: 30000 });
  assert.deepEqual(rig.sentTo(page, '/api/perso/sauver').map((b) => b.name), ['symbole-cloche-1', 'symbole-cloche-2', 'symbole-cloche-3', 'symbole-cloche-4']);
  assert.equal(await page.locator('#symModal').count(), 0);
  await page.click('#bSymOpen');
  assert.equal(await page.locator('#symPick img').count(), 4);
  assert.equal(await page.isDisabled('#symGo'), false);
  assert.deepEqual(page.errors, []);
});
