// The sound page against the real loopback engine and a fake fal.ai: making sounds,
// the slot pack, listening and perfecting, versions, rename, delete. Each test makes
// the sounds it needs under names of its own.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { engineRig } = require('../lib/engine_rig.js');
const { startSoundFal, LISTEN_MODEL } = require('../lib/sound_fal.js');

const rig = engineRig({
  fal: startSoundFal,
  setup: async () => {
    const saved = await rig.call('/api/key', { key: 'fal-test-key-0123456789' });
    assert.equal(saved.status, 200, saved.text);
  },
});
const sons = () => path.join(rig.engine.data, 'com.tarnwick.app', 'sons');

// A sound made straight through the engine; its library item.
async function make(name, { route = '/api/son/sfx', prompt = 'a short test chime' } = {}) {
  const r = await rig.call(route, { prompt, name, seconds: 45, loop: route.endsWith('music') });
  assert.equal(r.status, 200, r.text);
  return JSON.parse(r.text);
}

async function soundPage(options) {
  const page = await rig.enginePage('son.html', options);
  await page.locator('#status', { hasText: 'clé fal.ai prête' }).waitFor();
  return page;
}
const sentTo = (page, route) => rig.sentTo(page, '/api/son/' + route);
const toast = (page, text) => page.locator('.toast', { hasText: text }).waitFor();
const item = (page, file) => page.locator(`.item[data-file="${file}"]`);
const files = (page) => page.locator('.item').evaluateAll((els) => els.map((e) => e.dataset.file));
const text = (page, sel) => page.locator(sel).textContent();
const released = (page, id) => page.waitForFunction((b) => !document.getElementById(b).disabled, id);
const VERDICT = (score, better) => ({ heard: 'un carillon', score, problems: ['trop court'], loop_ok: false, better_prompt: better });

// Waits until fal.ai holds the call made for the page request that names `name`;
// fails at once when the engine answers that request without ever reaching fal.ai.
async function heldFor(page, held, name) {
  const answered = page.waitForResponse((r) => {
    try { return (r.request().postDataJSON() || {}).name === name; } catch { return false; }
  }, { timeout: 0 }).then(async (r) => { throw new Error(`answered without fal.ai: ${await r.text()}`); });
  answered.catch(() => {});
  await Promise.race([held.arrived, answered]);
}

test('a sound effect and a music piece: request bodies, busy while held, ✓, listed, playable', async () => {
  const { fal } = rig;
  const page = await soundPage();
  await page.fill('#style', 'jazzy brass');
  assert.equal(await text(page, '#sfxCost'), '≈ 0,006 $ (auto ≈ 3 s)');
  await page.click('#bSfx');
  await toast(page, 'Écris une description.');
  assert.deepEqual(sentTo(page, 'sfx'), [], 'an empty description sends nothing');

  await page.fill('#sfxPrompt', 'small win chime, short cheerful coins jingle. ');
  await page.fill('#sfxName', 'petit_gain');
  const held = fal.hold('small win chime');
  await page.click('#bSfx');
  await heldFor(page, held, 'petit_gain');
  assert.deepEqual(await page.evaluate(() => [bSfx.disabled, bSfx.classList.contains('busy')]), [true, true]);
  held.release();
  await toast(page, '✓ petit_gain.wav');
  await released(page, 'bSfx');
  assert.equal(await page.evaluate(() => bSfx.classList.contains('busy')), false);
  assert.deepEqual(sentTo(page, 'sfx'), [{
    prompt: 'small win chime, short cheerful coins jingle. Style: jazzy brass', duration: null, loop: false, influence: 0.3, name: 'petit_gain',
  }]);
  assert.equal(fal.models().at(-1).url, '/fal-ai/elevenlabs/sound-effects/v2');

  const sfx = item(page, 'petit_gain.wav');
  await sfx.waitFor();
  assert.deepEqual([await sfx.locator('.nm').textContent(), await sfx.locator('.tag').textContent()], ['petit_gain', 'Bruitage']);
  assert.match(await sfx.locator('audio').getAttribute('src'), /^\/sons\/petit_gain\.wav\?v=\d+$/);
  const played = await sfx.locator('audio').evaluate((a) => new Promise((ok, fail) => {
    a.onended = () => ok(a.duration);
    a.onerror = () => fail(new Error('cannot play'));
    a.play().catch(fail);
  }));
  assert.ok(played > 0.05 && played < 0.2, `played ${played} s`);

  // A prompt that already holds the style, in another case, goes as typed.
  await page.fill('#sfxPrompt', 'Coins, JAZZY Brass hit');
  await page.fill('#sfxName', '');
  await page.fill('#sfxDur', '2.5');
  await page.check('#sfxLoop');
  await page.click('#bSfx');
  await released(page, 'bSfx');
  assert.match(await text(page, '.toast'), /^✓ \S+\.wav$/);
  assert.deepEqual(sentTo(page, 'sfx')[1], { prompt: 'Coins, JAZZY Brass hit', duration: 2.5, loop: true, influence: 0.3, name: null });

  // Music: chips in row order whatever the click order, the style last.
  await page.click('#tabs [data-tab="music"]');
  assert.deepEqual(await page.evaluate(() => [t_sfx.hidden, t_music.hidden, t_pack.hidden]), [true, false, true]);
  await page.click('#inst .chip[data-w="brass"]');
  await page.click('#inst .chip[data-w="piano"]');
  await page.click('#mood .chip[data-w="jazzy"]');
  await page.selectOption('#musEngine', 'stable');
  assert.equal(await text(page, '#musCost'), '≈ 0,20 $');
  await page.selectOption('#musEngine', 'eleven');
  await page.fill('#musDur', '190');
  assert.equal(await text(page, '#musCost'), '≈ 2,40 $');
  await page.fill('#musDur', '');
  await page.fill('#musName', 'theme');
  const heldMusic = fal.hold('instrumental slot game music');
  await page.click('#bMus');
  await heldFor(page, heldMusic, 'theme');
  assert.deepEqual(await page.evaluate(() => [bMus.disabled, bMus.classList.contains('busy'), bSfx.disabled]), [true, true, false]);
  heldMusic.release();
  await toast(page, '✓ theme.ogg');
  assert.deepEqual(sentTo(page, 'music'), [{
    prompt: 'instrumental slot game music, jazzy mood, featuring piano, brass, 110 BPM, instrumental, no vocals, '
      + 'seamless loop, the ending flows back into the beginning. Style: jazzy brass',
    seconds: 45, engine: 'eleven', loop: true, name: 'theme',
  }]);
  assert.equal(fal.models().at(-1).url, '/fal-ai/elevenlabs/music');
  await item(page, 'theme.ogg').waitFor();
  assert.equal((await files(page))[0], 'theme.ogg', 'newest first');
  assert.equal(await item(page, 'theme.ogg').locator('.tag').textContent(), 'Musique · Boucle · 45 s');
  assert.match(await item(page, 'theme.ogg').locator('audio').getAttribute('src'), /^\/sons\/theme\.ogg\?v=\d+$/);
  await page.selectOption('#filter', 'musique');
  assert.deepEqual(await files(page), ['theme.ogg']);

  await page.reload();
  assert.equal(await page.inputValue('#style'), 'jazzy brass', 'the style is kept for the next visit');
  assert.deepEqual(page.errors, []);
});

test('the pack: ticked entries in table order, a failure logged, Stop lets the current sound finish', async () => {
  const { fal } = rig;
  const page = await soundPage();
  await page.click('#tabs [data-tab="pack"]');
  assert.equal(await text(page, '#packCost'), '≈ 1,26 $');
  await page.check('#packListen');
  assert.equal(await text(page, '#packCost'), '≈ 1,26 $ + écoute ≈ 0,010 $');
  await page.uncheck('#packListen');
  await page.click('#bNone');
  assert.equal(await text(page, '#packCost'), '≈ 0,000 $');
  await page.click('#bPack');
  assert.deepEqual([await text(page, '#packLog'), await page.evaluate(() => bPackStop.hidden)], ['', true], 'nothing ticked, no run');

  // arret_rouleau_1 fails at fal.ai; clic_bouton is held while Stop is pressed.
  fal.script.fail = (prompt) => prompt.startsWith('single slot reel stopping, short soft thud');
  for (const i of [6, 5, 2, 0]) await page.check('#pk' + i);
  const before = fal.models().length;
  const held = fal.hold('clean short UI button click');
  await page.click('#bPack');
  await heldFor(page, held, 'clic_bouton');
  await page.click('#bPackStop');
  held.release();
  await page.locator('#bPackStop').waitFor({ state: 'hidden' });
  delete fal.script.fail;
  assert.equal(await text(page, '#packLog'), [
    '… Lancement des rouleaux', '✓ lancement_rouleaux.wav',
    '… Arrêt de rouleau (variante 1)', '✗ Arrêt de rouleau (variante 1) : fal.ai a échoué : panne du service (500) ; réessaie dans un moment.',
    '… Clic de bouton', '✓ clic_bouton.wav', '■ arrêté', ''].join('\n'));
  assert.deepEqual(sentTo(page, 'sfx').map((b) => b.name), ['lancement_rouleaux', 'arret_rouleau_1', 'clic_bouton']);
  assert.equal(fal.models().length - before, 3, 'nothing more reaches fal.ai after Stop');
  assert.deepEqual(sentTo(page, 'sfx')[0],
    { prompt: 'slot machine reels start spinning, quick mechanical whoosh', duration: 1.2, loop: false, influence: null, name: 'lancement_rouleaux' });
  assert.equal(await page.evaluate(() => bPack.disabled), false);
  await item(page, 'clic_bouton.wav').waitFor();

  // A music entry goes to the music route, then through the listening loop.
  await page.click('#bNone');
  await page.check('#pk16');
  await page.check('#packListen');
  fal.script.verdicts.push({ heard: 'ok', score: 9, problems: [], loop_ok: true, better_prompt: '' });
  await page.click('#bPack');
  await page.locator('#bPackStop').waitFor({ state: 'hidden' });
  assert.deepEqual(sentTo(page, 'music'), [{
    prompt: 'exciting bonus round slot music, faster and more intense than the base game, instrumental, seamless loop',
    seconds: 45, engine: 'eleven', loop: true, name: 'musique_bonus',
  }]);
  assert.equal(await text(page, '#packLog'), ['… Musique du bonus (boucle)', '✓ musique_bonus.ogg',
    '  musique_bonus.ogg → 9/10', '  → musique_bonus.ogg : 9/10', ''].join('\n'));

  // A verdict without a score: "?" in the log, no badge.
  await page.click('#bNone');
  await page.check('#pk9');
  fal.script.verdicts.push({ heard: 'bof', score: null, problems: [], loop_ok: null, better_prompt: '' });
  fal.script.verdicts.push(...[1, 2, 3].map(() => ({ heard: 'bof', problems: [], better_prompt: '' })));
  await page.click('#bPack');
  await page.locator('#bPackStop').waitFor({ state: 'hidden' });
  assert.equal((await text(page, '#packLog')).split('\n').at(-2), '  → gain_moyen.wav : ?');
  await item(page, 'gain_moyen.wav').waitFor();
  assert.equal(await item(page, 'gain_moyen.wav').locator('.score').count(), 0);
  assert.deepEqual(page.errors, []);
});

test('listen, perfect (keeps the first best, stops at 8), variant, recreate from a verdict', async () => {
  const { fal } = rig;
  await make('carillon', { prompt: 'a small chime' });
  const theme = await make('air', { route: '/api/son/music', prompt: 'a calm air' });
  const page = await soundPage();
  const base = item(page, 'carillon.wav');
  fal.script.verdicts.push(VERDICT(6, 'brighter chime'));
  await base.getByRole('button', { name: 'Écouter (IA)' }).click();
  await base.locator('.score', { hasText: '6/10' }).waitFor();
  assert.deepEqual(sentTo(page, 'ecouter'), [{ file: 'carillon.wav' }]);
  const avis = base.locator('.avis');
  assert.deepEqual(await avis.locator(':scope > div').evaluateAll((ds) => ds.map((d) => d.textContent)), [
    "L'IA entend : un carillon", 'Boucle propre : non', 'Consigne proposée : brighter chime Recréer avec cette consigne']);
  assert.deepEqual(await avis.locator('li').allTextContents(), ['trop court']);
  assert.equal(await avis.locator(':scope > b').textContent(), 'Défauts :');

  // 6, 7, 7, 5: three new versions, the first 7 is the best.
  const k = fal.models().length;
  fal.script.verdicts.push(VERDICT(6, 'v2 prompt'), VERDICT(7, 'v3 prompt'), VERDICT(7, ''), VERDICT(5, 'unused'));
  await base.getByRole('button', { name: 'Perfectionner' }).click();
  await toast(page, '✓ carillon_v2.wav : 7/10');
  const calls = fal.models().slice(k).map((r) => (r.url === LISTEN_MODEL ? 'listen' : r.body.text));
  assert.deepEqual(calls, ['listen', 'v2 prompt', 'listen', 'v3 prompt', 'listen', 'v3 prompt', 'listen']);
  for (const f of ['carillon_v2.wav', 'carillon_v3.wav', 'carillon_v4.wav']) await item(page, f).waitFor();
  assert.equal(await item(page, 'carillon_v2.wav').locator('.score').textContent(), '7/10', 'the verdicts stay');

  // A first score of 9 ends the loop at once.
  const j = fal.models().length;
  fal.script.verdicts.push(VERDICT(9, 'never used'));
  await item(page, 'air.ogg').getByRole('button', { name: 'Perfectionner' }).click();
  await toast(page, '✓ air.ogg : 9/10');
  assert.deepEqual(fal.models().slice(j).map((r) => r.url), [LISTEN_MODEL]);

  // A variant takes the next free version name; a music variant keeps its engine.
  await item(page, 'air.ogg').getByRole('button', { name: 'Variante' }).click();
  await item(page, 'air_v2.ogg').waitFor();
  assert.deepEqual(sentTo(page, 'music').at(-1), { prompt: theme.prompt, seconds: 45, engine: 'eleven', loop: true, name: 'air_v2' });
  assert.equal(await page.evaluate(() => nextVersion('carillon_v3')), 'carillon_v5');

  fal.script.verdicts.push(VERDICT(4, 'a rounder chime'));
  await item(page, 'carillon_v4.wav').getByRole('button', { name: 'Écouter (IA)' }).click();
  await item(page, 'carillon_v4.wav').locator('.score', { hasText: '4/10' }).waitFor();
  await item(page, 'carillon_v4.wav').getByRole('button', { name: 'Recréer avec cette consigne' }).click();
  await item(page, 'carillon_v5.wav').waitFor();
  assert.deepEqual(sentTo(page, 'sfx').at(-1), { prompt: 'a rounder chime', duration: null, loop: false, influence: null, name: 'carillon_v5' });
  assert.deepEqual(page.errors, []);
});

test('a hostile name, prompt, verdict and engine error render as literal text', async () => {
  const { fal } = rig;
  const evil = '<img src=x onerror="window.hit=1">';
  const made = await make('piege', { prompt: 'coin ' + evil });
  // A record written by hand, or by another program, can name anything.
  const index = path.join(sons(), '_index.json');
  const items = JSON.parse(fs.readFileSync(index, 'utf8'));
  items.find((it) => it.file === made.file).name = evil;
  fs.writeFileSync(index, JSON.stringify(items));

  const page = await soundPage();
  await page.evaluate(() => { window.hit = 0; });
  const trap = item(page, made.file);
  assert.equal(await trap.locator('.nm').textContent(), evil);
  assert.equal(await trap.locator('.pr').textContent(), 'coin ' + evil);

  fal.script.verdicts.push({ heard: evil, score: '7', problems: [evil], loop_ok: null, better_prompt: '<b>bold</b>' });
  await trap.getByRole('button', { name: 'Écouter (IA)' }).click();
  await trap.locator('.score', { hasText: '7/10' }).waitFor();
  assert.equal(await trap.locator('.avis li').textContent(), evil);
  assert.match(await trap.locator('.avis').textContent(), /^L'IA entend : <img src=x onerror="window\.hit=1">.*<b>bold<\/b>/);

  // the service's message is shown, never its markup
  fal.script.failBody = JSON.stringify({ detail: evil });
  await page.fill('#sfxPrompt', 'FAIL again');
  await page.click('#bSfx');
  await toast(page, 'fal.ai a échoué : panne du service (500) ; réessaie dans un moment.');
  fal.script.failBody = 'boom';
  assert.equal(await page.locator('img').count() + await page.locator('#lib b', { hasText: /^bold$/ }).count(), 0);
  assert.equal(await page.evaluate(() => window.hit), 0);
  assert.deepEqual(page.errors, []);
});

test('rename commits once (Enter then blur), refuses a taken name, sends nothing unchanged', async () => {
  await make('renomme');
  await make('deja_pris');
  const page = await soundPage();
  const start = async (file) => {
    await item(page, file).getByRole('button', { name: 'Renommer' }).click();
    const input = item(page, file).locator('input.ren');
    assert.deepEqual(await input.evaluate((i) => [document.activeElement === i, i.selectionStart, i.selectionEnd === i.value.length]),
      [true, 0, true], 'focused, all selected');
    return input;
  };
  let input = await start('renomme.wav');
  assert.equal(await input.inputValue(), 'renomme');
  await input.fill('Éclat doré');
  await input.press('Enter');
  await item(page, 'eclat_dore.wav').waitFor();
  assert.deepEqual(sentTo(page, 'rename'), [{ file: 'renomme.wav', name: 'Éclat doré' }]);

  input = await start('eclat_dore.wav');
  await input.fill('deja pris');
  await input.press('Enter');
  await toast(page, 'Ce nom existe déjà.');
  await item(page, 'eclat_dore.wav').locator('.nm').waitFor();
  for (const typed of ['  eclat_dore ', '   ']) {
    input = await start('eclat_dore.wav');
    await input.fill(typed);
    await input.press('Tab');
    await item(page, 'eclat_dore.wav').locator('.nm').waitFor();
  }
  assert.equal(sentTo(page, 'rename').length, 2, 'an unchanged or empty name is not sent');
  assert.deepEqual(page.errors, []);
});

test('delete: two clicks within 3 s, the arming runs out, a failure is shown', async () => {
  await make('a_jeter');
  await make('deja_parti');
  const page = await rig.enginePage(null);
  await page.clock.install();
  await page.goto(rig.engine.origin + '/son.html');
  const del = () => item(page, 'a_jeter.wav').locator('button.danger');
  await del().waitFor();
  // From here on the page's time moves only when the test moves it.
  await page.clock.pauseAt(Date.now() + 10000);
  await del().click();
  assert.equal(await del().textContent(), 'Confirmer ?');
  await page.clock.runFor(3000);
  assert.equal(await del().textContent(), 'Supprimer');
  await del().click();
  await page.clock.runFor(2900);
  assert.equal(await del().textContent(), 'Confirmer ?');
  await del().click();
  await item(page, 'a_jeter.wav').waitFor({ state: 'detached' });
  assert.deepEqual(sentTo(page, 'delete'), [{ file: 'a_jeter.wav' }]);
  const trash = path.join(sons(), '_corbeille');
  assert.ok(fs.readdirSync(trash).includes('a_jeter.wav'), 'the sound went to the trash');

  // The sound went while the list still showed it.
  await rig.call('/api/son/delete', { file: 'deja_parti.wav' });
  const stale = item(page, 'deja_parti.wav');
  await stale.locator('button.danger').click();
  await stale.locator('button.danger').click();
  await toast(page, 'Son introuvable : deja_parti.wav');
  await stale.waitFor({ state: 'detached' });
  assert.deepEqual(page.errors, []);
});

test('English: the library, its verdicts and the pack labels follow the switch', async () => {
  const { fal } = rig;
  await make('anglais', { route: '/api/son/music' });
  const page = await soundPage();
  fal.script.verdicts.push(VERDICT(8, 'warmer'));
  await item(page, 'anglais.ogg').getByRole('button', { name: 'Écouter (IA)' }).click();
  await item(page, 'anglais.ogg').locator('.score').waitFor();
  await page.click('#lang [data-l="en"]');
  await page.locator('#status', { hasText: 'fal.ai key ready' }).waitFor();
  const it = item(page, 'anglais.ogg');
  assert.equal(await it.locator('.tag').textContent(), 'Music · Loop · 45 s');
  assert.deepEqual(await it.locator('button').allTextContents(),
    ['Listen (AI)', 'Perfect it', 'Variant', 'Rename', 'Delete', 'Recreate with this prompt']);
  assert.equal(await it.locator('.avis b').first().textContent(), 'The AI hears:');
  assert.equal(await text(page, '#pack label:nth-child(16) b'), 'Base game music (loop) ♫');
  assert.deepEqual(page.errors, []);
});

test('English: service failures through the editor\'s sentences, the engine\'s own texts, no space before ":"', async () => {
  const { fal } = rig;
  await make('pris_en');
  await make('autre_en');
  const page = await soundPage();
  await page.click('#lang [data-l="en"]');
  await page.locator('#status', { hasText: 'fal.ai key ready' }).waitFor();
  fal.script.failBody = JSON.stringify({ detail: 'GPU pool exhausted' });
  await page.fill('#sfxPrompt', 'FAIL in English');
  await page.click('#bSfx');
  await toast(page, 'fal.ai failed: service failure (500, “GPU pool exhausted”); try again in a moment.');
  fal.script.failBody = 'boom';

  await item(page, 'autre_en.wav').getByRole('button', { name: 'Rename' }).click();
  await item(page, 'autre_en.wav').locator('input.ren').fill('pris en');
  await item(page, 'autre_en.wav').locator('input.ren').press('Enter');
  await toast(page, 'This name is already taken.');

  await page.click('#tabs [data-tab="pack"]');
  await page.click('#bNone');
  await page.check('#pk2');
  fal.script.fail = (prompt) => prompt.startsWith('single slot reel stopping, short soft thud');
  await page.click('#bPack');
  await page.locator('#packLog', { hasText: '✗' }).waitFor();
  await page.locator('#bPackStop').waitFor({ state: 'hidden' });
  delete fal.script.fail;
  assert.equal((await text(page, '#packLog')).split('\n')[1], '✗ Reel stop (variant 1): fal.ai failed: service failure (500); try again in a moment.');
  assert.deepEqual(page.errors, []);
});

test('entries the page cannot show are skipped, the records around them listed', async () => {
  await make('entoure');
  const page = await soundPage();
  await item(page, 'entoure.wav').waitFor();
  const listed = JSON.parse((await rig.call('/api/son/list')).text).items;
  await page.route('**/api/son/list', (route) => route.fulfill({
    contentType: 'application/json',
    body: JSON.stringify({ items: [null, 1, 'x', [], { name: 'sans fichier' }, { file: 7 }, ...listed] }),
  }));
  await page.evaluate(() => loadLib());
  await item(page, 'entoure.wav').waitFor();
  assert.deepEqual(await files(page), listed.map((it) => it.file));
  assert.equal(await page.locator('#lib .muted').count(), 0, 'no "Aucun son" while sounds exist');
  assert.deepEqual(page.errors, []);
});
