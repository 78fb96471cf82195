// The editor reaching the engine three ways: over HTTP from 127.0.0.1 against the
// real server, through a host bridge, and with no engine at all.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { engineRig } = require('../lib/engine_rig.js');
const { WEB } = require('../lib/load.js');

const CLAUDE_KEY = 'sk-ant-test-0123456789abcdefghijklmnop';

const rig = engineRig();

const visible = (page, id) => page.locator('#' + id).isVisible();
const toastText = (page) => page.locator('.toast').textContent();

const HELP_SEEN = () => localStorage.setItem('tw_help_seen', '1');

test('over HTTP from 127.0.0.1: status, fal.ai key, Claude key, AI stays off', async () => {
  // The pages come from the engine's own server, as a browser user gets them.
  const page = await rig.enginePage('index.html', { init: HELP_SEEN });
  const apiHits = page.sent;
  await page.locator('#bFalKey').waitFor();
  assert.deepEqual(apiHits[0], { path: '/api/status', method: 'GET', body: null });
  assert.deepEqual(await Promise.all(['bClaudeKey', 'aSon'].map((id) => visible(page, id))), [true, true]);
  assert.equal(await page.locator('#bFalKey').getAttribute('class'), 'btn primary', 'no key yet');
  // no Claude through the engine outside the desktop window
  assert.equal(await page.locator('#aiState').textContent(), "L'IA marche quand Tarnwick est ouvert dans Claude. Tout le reste fonctionne ici.");
  assert.deepEqual(await page.evaluate(() => [bAiAnim.disabled, bAiRig.disabled, TW_DESKTOP, LOCAL, FALKEY]), [true, true, false, true, false]);

  await page.click('#bFalKey');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'keyIn');
  assert.equal(await page.locator('#keyIn').getAttribute('type'), 'password');
  await page.fill('#keyIn', 'court');
  await page.click('#bKeySave');
  await page.locator('.toast', { hasText: 'Cette clé paraît incomplète.' }).waitFor();
  assert.deepEqual([await visible(page, 'keyModal'), await page.inputValue('#keyIn')], [true, 'court']);

  await page.fill('#keyIn', 'fal-test-key-0123456789');
  await page.press('#keyIn', 'Enter');
  await page.locator('#keyModal').waitFor({ state: 'hidden' });
  assert.equal(await toastText(page), 'Clé fal.ai enregistrée sur ton ordinateur.');
  assert.equal(await page.inputValue('#keyIn'), '', 'no key left in the field');
  assert.equal(await page.locator('#bFalKey').getAttribute('class'), 'btn');
  assert.equal(await page.evaluate(() => FALKEY), true);
  assert.equal(JSON.parse((await rig.call('/api/status')).text).key, true, 'the engine keeps it');

  await page.click('#bClaudeKey');
  assert.equal(await page.locator('#claudeKeyState').textContent(), 'Aucune clé Claude : Claude passe par fal.ai.');
  assert.equal(await visible(page, 'bClaudeKeyDel'), false);
  await page.click('#bClaudeKeySave');
  assert.equal(await toastText(page), "Colle d'abord ta clé Claude.");
  const sent = apiHits.length;
  await page.fill('#claudeKeyIn', ` ${CLAUDE_KEY} `);
  await page.click('#bClaudeKeySave');
  await page.locator('#claudeKeyModal').waitFor({ state: 'hidden' });
  assert.equal(apiHits.length, sent + 1, 'the empty save sent nothing');
  assert.equal(await toastText(page), 'Clé Claude enregistrée sur ton ordinateur.');
  assert.equal(await page.inputValue('#claudeKeyIn'), '');

  await page.click('#bClaudeKey');
  assert.equal(await page.locator('#claudeKeyState').textContent(), '✓ Une clé Claude est enregistrée : Claude passe directement par Anthropic.');
  await page.click('#bClaudeKeyDel');
  await page.locator('.toast', { hasText: 'Clé Claude retirée : Claude repasse par fal.ai.' }).waitFor();
  assert.equal(JSON.parse((await rig.call('/api/status')).text).claude_key, false);

  // Nothing of this reaches fal.ai, and no key value is kept by the page.
  assert.equal(rig.fal.requests.length, 0);
  const kept = await page.evaluate(() => JSON.stringify({ ...localStorage }) + document.documentElement.outerHTML);
  assert.ok(!kept.includes('fal-test-key') && !kept.includes(CLAUDE_KEY));
  assert.deepEqual(page.errors, []);
});

test('through a host bridge: desktop flag, plain-text rejections, the AI request', async () => {
  const { page, calls, httpApi } = await rig.bridgePage();
  await page.locator('#bFalKey').waitFor();
  assert.deepEqual(httpApi, [], 'no HTTP engine request beside the bridge');
  assert.deepEqual(calls[0], { command: 'api', args: { path: '/api/status', body: null } });
  assert.equal(await page.evaluate(() => TW_DESKTOP), true);
  assert.match(await page.locator('#aiState').textContent(), /^L'IA \(Claude\) passe par ta clé fal\.ai : chaque demande coûte/);
  assert.deepEqual(await page.evaluate(() => [bAiAnim.disabled, bAiRig.disabled]), [false, false]);

  const refusal = await page.evaluate(() => TW_API('/api/key', { key: 'x' }).then(() => null, (e) => [e instanceof Error, e.message]));
  assert.deepEqual(refusal, [true, 'Cette clé paraît incomplète.']);

  // Eight pictures, the quick tier and a stored model: six pictures and that model go out.
  await page.evaluate(() => localStorage.setItem('tw_ia_model', 'anthropic/claude-opus-5.5'));
  await page.selectOption('#aiTier', 'quick');
  const shown = await page.evaluate(async () => {
    const cv = document.createElement('canvas');
    cv.width = cv.height = 4;
    const blobs = [];
    for (let i = 0; i < 8; i++) blobs.push(await new Promise((ok) => cv.toBlob(ok, 'image/png')));
    return ask('Anime le personnage', blobs).then(() => 'resolved', errMsg);
  });
  const aiCall = calls.find((c) => c.args.path === '/api/ia/claude');
  assert.ok(aiCall, 'the provider asked the engine');
  assert.equal(aiCall.args.body.prompt, 'Anime le personnage');
  assert.equal(aiCall.args.body.model, 'anthropic/claude-opus-5.5');
  assert.equal(aiCall.args.body.images.length, 6);
  for (const img of aiCall.args.body.images) assert.match(img, /^data:image\/png;base64,iVBORw0KGgo/);
  // The engine's refusal (no key, or no such route yet) reaches the user as one line,
  // with no second "Erreur : " before a sentence already written for the user.
  assert.match(shown, /^\S[^\n{<]*$/);
  assert.doesNotMatch(shown, /Erreur : Erreur/);

  // Texts written by language follow a later switch.
  await page.evaluate(() => setLang('en'));
  assert.match(await page.locator('#aiState').textContent(), /^The AI \(Claude\) runs through your fal\.ai key: .* click "Generate the perfect prompt"\.$/);
  assert.equal(await page.locator('#claudeKeyState').textContent(), 'No Claude key: Claude goes through fal.ai.');
  assert.deepEqual(page.errors, []);
});

test('in the window: the AI state names the service and the account that pays; the key dialogs answer in English', async () => {
  await rig.call('/api/claude/key', { key: '' });
  const { page } = await rig.bridgePage();
  await page.locator('#bClaudeKey').waitFor();
  await page.click('#langSeg [data-l="en"]');
  assert.match(await page.locator('#aiState').textContent(), /^The AI \(Claude\) runs through your fal\.ai key: /);

  await page.click('#bFalKey');
  await page.fill('#keyIn', 'court');
  await page.click('#bKeySave');
  await page.locator('.toast', { hasText: 'This key looks incomplete.' }).waitFor();
  await page.click('#bKeyClose');

  await page.click('#bClaudeKey');
  await page.fill('#claudeKeyIn', 'not-a-claude-key-0123456789');
  await page.click('#bClaudeKeySave');
  await page.locator('.toast', { hasText: 'This is not a Claude key: one starts with “sk-ant-”.' }).waitFor();
  await page.fill('#claudeKeyIn', CLAUDE_KEY);
  await page.click('#bClaudeKeySave');
  await page.locator('#claudeKeyModal').waitFor({ state: 'hidden' });
  await page.locator('#aiState', { hasText: 'goes straight to Anthropic with your Claude key' }).waitFor();
  assert.equal(await page.locator('#aiState').textContent(),
    'The AI (Claude) goes straight to Anthropic with your Claude key: each request is billed to your Claude (Anthropic) account. Write your wish or click "Generate the perfect prompt".');
  await page.click('#langSeg [data-l="fr"]');
  assert.match(await page.locator('#aiState').textContent(), /^L'IA \(Claude\) passe directement par Anthropic avec ta clé Claude : chaque demande se paie sur ton compte Claude \(Anthropic\)\./);

  // a window opened with the key already stored says the same from the start
  const reopened = (await rig.bridgePage()).page;
  await reopened.locator('#aiState', { hasText: 'Anthropic' }).waitFor();
  await reopened.click('#bClaudeKey');
  await reopened.click('#bClaudeKeyDel');
  await reopened.locator('#aiState', { hasText: 'ta clé fal.ai' }).waitFor();
  assert.deepEqual([page.errors, reopened.errors], [[], []]);
});

test('with no engine at all nothing is asked and nothing shows', async () => {
  const requests = [];
  const page = await rig.env.page({ url: null });
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(pathToFileURL(path.join(WEB, 'index.html')).href);
  await page.waitForLoadState('load');
  assert.deepEqual(requests.filter((u) => !u.startsWith('file:')), []);
  assert.equal(await page.locator('#aiState').textContent(), "L'IA marche quand Tarnwick est ouvert dans Claude. Tout le reste fonctionne ici.");
  assert.deepEqual(await page.evaluate(() => [bAiAnim.disabled, bAiRig.disabled, LOCAL, TW_DESKTOP]), [true, true, false, false]);
  for (const id of ['bFalKey', 'bClaudeKey', 'aSon']) assert.equal(await visible(page, id), false, id);
  assert.equal(await page.locator('.toast').count(), 0);
  assert.deepEqual(page.errors, []);
});
