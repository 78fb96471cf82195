// The sound page against the real loopback engine: the key dialog, the language,
// and the page without an engine. Making sounds and the library are in
// sound_page_library.test.js.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { engineRig } = require('../lib/engine_rig.js');

const FAL_KEY = 'fal-test-key-0123456789';

const rig = engineRig();

async function soundPage(options) {
  const page = await rig.enginePage('son.html', options);
  await page.locator('#lib').waitFor();
  return page;
}
const sentTo = (page, path) => rig.sentTo(page, path);
const toast = (page, text) => page.locator('.toast', { hasText: text }).waitFor();
const text = (page, sel) => page.locator(sel).textContent();

test('key dialog: the key is sent once, the field emptied, never shown; the status follows', async () => {
  const page = await soundPage();
  await page.locator('#status', { hasText: 'clé fal.ai manquante' }).waitFor();
  assert.equal(await text(page, '#lib'), "Aucun son pour l'instant. Crée ton premier bruitage à gauche.");
  await page.click('#bKey');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'keyIn');
  assert.deepEqual(await page.evaluate(() => [keyIn.type, keyIn.autocomplete]), ['password', 'off']);

  await page.fill('#keyIn', 'court');
  await page.click('#bKeySave');
  await toast(page, 'Cette clé paraît incomplète.');
  assert.equal(await page.locator('#keyModal').isVisible(), true, 'a refused key keeps the dialog open');

  await page.fill('#keyIn', FAL_KEY);
  await page.click('#bKeySave');
  await page.locator('#keyModal').waitFor({ state: 'hidden' });
  await toast(page, 'clé fal.ai prête');
  await page.locator('#status', { hasText: 'clé fal.ai prête' }).waitFor();
  assert.deepEqual(sentTo(page, '/api/key'), [{ key: 'court' }, { key: FAL_KEY }]);
  assert.equal(await page.inputValue('#keyIn'), '');
  const kept = await page.evaluate(() => document.documentElement.outerHTML + JSON.stringify({ ...localStorage }));
  assert.equal(kept.includes(FAL_KEY), false, 'the key is nowhere in the page nor its storage');
  for (const close of [() => page.click('#bKeyClose'), () => page.press('#keyIn', 'Escape')]) {
    await page.click('#bKey');
    await page.fill('#keyIn', 'typed-then-left');
    await close();
    await page.locator('#keyModal').waitFor({ state: 'hidden' });
    assert.equal(await page.inputValue('#keyIn'), '', 'a dialog left without saving empties its field');
  }
  assert.deepEqual(page.errors, []);
});

test('English: every text, the pack labels and the status switch, and the choice stays', async () => {
  const page = await soundPage();
  await page.locator('#status', { hasText: 'clé fal.ai prête' }).waitFor();
  await page.click('#lang [data-l="en"]');
  await page.locator('#status', { hasText: 'fal.ai key ready' }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  assert.equal(await text(page, '#bSfx'), 'Create sound effect');
  assert.equal(await text(page, '#pack label:nth-child(16) b'), 'Base game music (loop) ♫');
  assert.equal(await text(page, '#lib'), 'No sounds yet. Create your first sound effect on the left.');
  await page.click('#tabs [data-tab="pack"]');
  await page.check('#packListen');
  assert.equal(await text(page, '#packCost'), '≈ $1.26 + listening ≈ $0.010', 'costs are written as the editor writes them');
  await page.reload();
  assert.equal(await text(page, '#create h2'), 'Slot sound style');
  assert.equal(await page.locator('#lang [data-l="en"]').getAttribute('class'), 'on');
  // the engine's refusal of a key, in English too
  await page.click('#bKey');
  await page.fill('#keyIn', 'court');
  await page.click('#bKeySave');
  await toast(page, 'This key looks incomplete.');
  await page.click('#bKeyClose');
  assert.deepEqual(page.errors, []);
});

test('without an engine: the status says how to start it, the list is empty', async () => {
  const page = await rig.env.page({ url: 'son.html', locale: 'en-GB' });
  await page.locator('#status', { hasText: 'Local server not found: ' }).waitFor();
  assert.equal(await text(page, '#lib'), 'No sounds yet. Create your first sound effect on the left.');
});
