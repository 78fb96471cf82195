'use strict';
// Every dialog is modal as the platform's own: keys and Tab stay in it, Space and Enter
// press its focused button, Escape and the backdrop close it through its own close
// button, and the focus comes back to the control that opened it. The editor asks its
// questions with its own dialog, the safe answer first; notices cover no control.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch } = require('../lib/browser.js');
const { swingProject } = require('../lib/swing_project.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

// A project with a piece, a selected bone and the AI buttons, as after the engine answered.
async function editor({ storage, ...opts } = {}) {
  const page = await env.page({ ...opts, storage: { tw_help_seen: '1', ...storage } });
  await swingProject(page, 2);
  await page.evaluate(() => {
    ['bFalKey', 'bClaudeKey'].forEach((id) => { document.getElementById(id).hidden = false; });
    FALKEY = true;
    genSetup();
    V.mode = 'anim';
    V.sel = { kind: 'bone', id: S.bones[1].id };
    refreshAll();
  });
  return page;
}

const behind = (page) => page.evaluate(() => ({
  bones: S.bones.length, playing: V.playing, tool: V.tool, undo: undoS.length,
  keys: JSON.stringify(curAnim().bones || {}).length,
}));

const focusIn = (page, sel) => page.evaluate((sel) => {
  const d = document.querySelector(sel);
  return !!d && d.contains(document.activeElement) && document.activeElement !== d;
}, sel);

const isOpen = (page, sel) => page.evaluate((sel) => { const d = document.querySelector(sel); return !!d && d.open && !d.hidden; }, sel);

// opener, dialog, its close button
const DIALOGS = [
  ['#bHelp', '#help', '#bHelpClose'],
  ['#bExportVid', '#expModal', '#bExpClose'],
  ['#bGenOpen', '#genModal', '#bGenClose'],
  ['#bFalKey', '#keyModal', '#bKeyClose'],
  ['#bClaudeKey', '#claudeKeyModal', '#bClaudeKeyClose'],
  ['#bSymOpen', '#symModal', '#symClose'],
];

test('each dialog keeps the keys, the focus and Tab to itself, and gives the focus back', async () => {
  const page = await editor();
  for (const [opener, dialog, close] of DIALOGS) {
    for (const how of ['Escape', 'backdrop', 'button']) {
      const before = await behind(page);
      await page.focus(opener);
      await page.keyboard.press('Enter');
      await page.locator(dialog).waitFor();
      assert.equal(await focusIn(page, dialog), true, `${dialog}: the focus moves into it`);
      // shortcuts of the editor do nothing behind it
      await page.evaluate(() => document.activeElement.blur());
      for (const key of ['Delete', 'k', 'b', ' ', 'Control+z', 'ArrowRight']) await page.keyboard.press(key);
      assert.deepEqual(await behind(page), before, `${dialog}: nothing acted behind it`);
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press(i % 3 ? 'Tab' : 'Shift+Tab');
        assert.equal(await focusIn(page, dialog), true, `${dialog}: Tab stays inside (${i})`);
      }
      // a click inside the card keeps it open
      await page.click(`${dialog} .card`, { position: { x: 4, y: 4 } });
      assert.equal(await isOpen(page, dialog), true);
      if (how === 'Escape') await page.keyboard.press('Escape');
      else if (how === 'backdrop') await page.mouse.click(3, 3);
      else {
        await page.focus(close);
        await page.keyboard.press(' ');
      }
      assert.equal(await isOpen(page, dialog), false, `${dialog} closed by ${how}`);
      assert.equal(await page.evaluate(() => '#' + document.activeElement.id), opener, `${dialog}: focus back on its opener`);
      assert.deepEqual(await behind(page), before, `${dialog}: Space on its button pressed the button only`);
    }
  }
  assert.deepEqual(page.errors, []);
});

test('a dialog closed and opened again at once stays open when the close event comes late', async () => {
  const page = await editor();
  const shown = await page.evaluate(async () => {
    hideModal('help');
    showModal('help');
    await new Promise((r) => setTimeout(r, 0));
    const d = document.getElementById('help');
    return { open: d.open, hidden: d.hidden, counted: dialogOpen() };
  });
  assert.deepEqual(shown, { open: true, hidden: false, counted: true });
  assert.deepEqual(page.errors, []);
});

test('a running export keeps its dialog against Escape and the backdrop', async () => {
  const page = await editor();
  await page.click('#bExportVid');
  await page.locator('#expModal').waitFor();
  await page.evaluate(() => { expBusy = true; });
  await page.keyboard.press('Escape');
  await page.keyboard.press('Escape');
  await page.mouse.click(3, 3);
  assert.equal(await isOpen(page, '#expModal'), true);
  await page.evaluate(() => { expBusy = false; });
  await page.keyboard.press('Escape');
  assert.equal(await isOpen(page, '#expModal'), false);
});

test('the export dialog opens at once and fills in the encoder check when it answers; Escape closes it meanwhile', async () => {
  const page = await editor();
  // The check answers only when the test says so.
  await page.evaluate(() => {
    window.checkAnswers = [];
    encodableFormats = () => new Promise((resolve) => window.checkAnswers.push(resolve));
  });
  const answer = (i) => page.evaluate((i) => window.checkAnswers[i]({ mp4: true, webm: false }), i);
  const state = () => page.evaluate(() => ({
    go: document.getElementById('bExpGo').disabled, mp4: !document.querySelector('#expFmt option[value="mp4"]').disabled,
    method: document.getElementById('expMethod').textContent,
  }));
  await page.click('#bExportVid');
  assert.equal(await isOpen(page, '#expModal'), true, 'open before the check answers');
  assert.equal((await state()).go, true, 'nothing to export until the check answers');
  await page.keyboard.press('Escape');
  assert.equal(await isOpen(page, '#expModal'), false);
  await answer(0);
  assert.equal(await isOpen(page, '#expModal'), false, 'a late answer opens nothing');
  await page.click('#bExportVid');
  await answer(1);
  await page.waitForFunction(() => !document.getElementById('bExpGo').disabled);
  const after = await state();
  assert.equal(after.mp4, true);
  assert.match(after.method, /encodée image par image/);
  await page.keyboard.press('Escape');
  assert.equal(await isOpen(page, '#expModal'), false);
  assert.deepEqual(page.errors, []);
});

test('the export card has no horizontal scroll bar, whatever its height', async () => {
  for (const viewport of [{ width: 1000, height: 640 }, { width: 1000, height: 420 }, { width: 1440, height: 900 }]) {
    const page = await editor({ viewport, storage: { tw_lang: 'en' } });
    await page.click('#bExportVid');
    await page.locator('#expModal').waitFor();
    const card = await page.$eval('#expModal .card', (c) => ({ over: c.scrollWidth - c.clientWidth }));
    assert.equal(card.over, 0, JSON.stringify(viewport));
  }
});

// The page's own question over unsaved work: in its language, Cancel first and default.
test('opening a project over unsaved work asks with the editor\'s own dialog, keeping the work by default', async () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-ask-'));
  const other = path.join(tmp, 'autre.json');
  fs.writeFileSync(other, JSON.stringify({ format: 'tarnwick', version: 1, uid: 10, S: { bones: [{ id: 'root', name: 'racine', parent: null }] }, images: {}, ref: null }));
  for (const [lang, title, cancel, replace] of [['fr', 'Ouvrir un projet', 'Annuler', 'Remplacer le projet'], ['en', 'Open a project', 'Cancel', 'Replace the project']]) {
    const page = await editor({ storage: { tw_lang: lang } });
    const native = [];
    page.on('dialog', (d) => { native.push(d.type()); d.dismiss(); });
    const before = await page.evaluate(() => S.bones.length);
    for (const how of ['Enter', 'Escape', 'Space']) {
      await page.setInputFiles('#fProject', other);
      await page.locator('.decModal').waitFor();
      const shown = await page.evaluate(() => ({
        title: document.querySelector('.decModal h2').textContent,
        buttons: [...document.querySelectorAll('.decModal button')].map((b) => b.textContent),
        focused: document.activeElement.textContent,
      }));
      assert.deepEqual(shown, { title, buttons: [cancel, replace], focused: cancel });
      await page.keyboard.press(how === 'Space' ? ' ' : how);
      await page.locator('.decModal').waitFor({ state: 'detached' });
      assert.equal(await page.evaluate(() => S.bones.length), before, `${how} keeps the work`);
    }
    await page.setInputFiles('#fProject', other);
    await page.click(`.decModal button:text-is("${replace}")`);
    await page.waitForFunction(() => S.bones.length === 1 && S.bones[0].name === 'racine');
    assert.deepEqual(native, [], 'no browser dialog');
    assert.deepEqual(page.errors, []);
  }
  fs.rmSync(tmp, { recursive: true, force: true });
});

test('the sound page\'s key dialog is modal too', async () => {
  const page = await env.page({ url: 'son.html' });
  await page.focus('#bKey');
  await page.keyboard.press('Enter');
  await page.locator('#keyModal').waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.id), 'keyIn');
  for (let i = 0; i < 6; i++) {
    await page.keyboard.press('Tab');
    assert.equal(await focusIn(page, '#keyModal'), true);
  }
  await page.keyboard.press('Escape');
  assert.equal(await isOpen(page, '#keyModal'), false);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'bKey');
  await page.click('#bKey');
  await page.mouse.click(3, 3);
  assert.equal(await isOpen(page, '#keyModal'), false);
});

// The controls (and captions) a notice's box lies over, sampled on a grid of points.
const coveredByNotice = (page) => page.evaluate(() => {
  const t = document.querySelector('.toast');
  const r = t.getBoundingClientRect();
  const hits = new Set();
  for (let x = r.left + 1; x < r.right; x += 8) {
    for (let y = r.top + 1; y < r.bottom; y += 4) {
      const under = document.elementsFromPoint(x, y).find((e) => !t.contains(e));
      const control = under && under.closest('button, input, select, textarea, a, label, .tools, .hud, .tbar');
      if (control) hits.add(control.id || control.className || control.tagName);
    }
  }
  return [...hits];
});

test('a notice covers no control, at the smallest and a large window, in French and English', async () => {
  for (const viewport of [{ width: 1000, height: 640 }, { width: 1440, height: 900 }]) {
    for (const lang of ['fr', 'en']) {
      const page = await editor({ viewport, storage: { tw_lang: lang } });
      await page.evaluate(() => toast('Projet illisible : le fichier est tronqué ou n’est pas du JSON. Le projet ouvert est conservé. '.repeat(2)));
      assert.deepEqual(await coveredByNotice(page), [], `${viewport.width} × ${viewport.height} ${lang}`);
      assert.equal(await page.$eval('.toast', (t) => getComputedStyle(t).pointerEvents), 'none');
    }
  }
});
