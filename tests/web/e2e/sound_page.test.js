// The sound page against the real loopback engine and a fake fal.ai: making sounds,
// the slot pack, listening and perfecting, versions, rename, delete, the key dialog.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { launch } = require('../lib/browser.js');
const { startEngine } = require('../lib/engine.js');

const FAL_KEY = 'fal-test-key-0123456789';
const LISTEN_MODEL = '/openrouter/router/audio';

// A short PCM WAV (8 kHz, 8-bit, mono, 0.1 s of a tone) Chromium can play.
function wav() {
  const n = 800;
  const b = Buffer.alloc(44 + n);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n, 4); b.write('WAVE', 8); b.write('fmt ', 12);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(8000, 24);
  b.writeUInt32LE(8000, 28); b.writeUInt16LE(1, 32); b.writeUInt16LE(8, 34); b.write('data', 36); b.writeUInt32LE(n, 40);
  for (let i = 0; i < n; i++) b[44 + i] = 128 + Math.round(60 * Math.sin(i / 4));
  return b;
}
const OGG = Buffer.concat([Buffer.from('OggS'), Buffer.alloc(60)]);

// fal.ai stand-in: sound models answer with a file URL it serves (WAV for effects,
// OGG for music), the listener with the next scripted verdict. `hold(nth)` keeps the
// reply to the nth request from now until `release()`; a prompt holding "FAIL" gets an HTTP 500.
async function startFal() {
  const fal = { requests: [], verdicts: [], failBody: 'boom', held: null };
  let n = 0;
  const server = http.createServer((req, res) => {
    if (req.method === 'GET' && req.url.startsWith('/files/')) {
      res.writeHead(200, { 'Content-Type': 'application/octet-stream' }).end(req.url.endsWith('.ogg') ? OGG : wav());
      return;
    }
    let raw = '';
    req.setEncoding('utf8');
    req.on('data', (c) => { raw += c; });
    req.on('end', async () => {
      const body = JSON.parse(raw);
      fal.requests.push({ path: req.url, body });
      const held = fal.held;
      if (held && fal.requests.length === held.at) { held.arrive(); await held.gate; }
      if (req.url === LISTEN_MODEL) {
        res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ output: JSON.stringify(fal.verdicts.shift()) }));
        return;
      }
      if (String(body.prompt || body.text || '').includes('FAIL')) { res.writeHead(500).end(fal.failBody); return; }
      const ext = req.url.includes('music') || req.url.includes('stable-audio') ? 'ogg' : 'wav';
      res.writeHead(200, { 'Content-Type': 'application/json' })
        .end(JSON.stringify({ audio: { url: `${fal.base}/files/${++n}.${ext}` } }));
    });
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  fal.base = `http://127.0.0.1:${server.address().port}`;
  fal.hold = (nth = 1) => {
    const held = { at: fal.requests.length + nth };
    held.gate = new Promise((r) => { held.release = r; });
    held.arrived = new Promise((r) => { held.arrive = r; });
    fal.held = held;
    return held;
  };
  fal.since = (k) => fal.requests.slice(k);
  fal.close = () => new Promise((ok) => server.close(ok));
  return fal;
}

let fal, engine, env;
test.before(async () => {
  fal = await startFal();
  engine = await startEngine({ falBase: fal.base });
  env = await launch();
});
test.after(async () => {
  if (env) await env.close();
  if (engine) await engine.stop();
  if (fal) await fal.close();
});

// The page from the engine's own server; `sent` collects the page's engine requests.
async function soundPage(options = {}) {
  const page = await env.page({ ...options, url: null });
  page.sent = [];
  page.on('request', (r) => {
    const { pathname } = new URL(r.url());
    if (pathname.startsWith('/api/')) page.sent.push({ path: pathname, body: r.postData() == null ? null : JSON.parse(r.postData()) });
  });
  await page.goto(engine.origin + '/son.html');
  await page.locator('#lib').waitFor();
  return page;
}
const sentTo = (page, path) => page.sent.filter((s) => s.path === path).map((s) => s.body);
const toast = (page, text) => page.locator('.toast', { hasText: text }).waitFor();
const item = (page, file) => page.locator(`.item[data-file="${file}"]`);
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
  assert.equal((await page.content()).includes(FAL_KEY), false, 'the key is nowhere in the page');
  assert.deepEqual(page.errors, []);
});

test('a sound effect and a music piece: request bodies, busy while held, ✓, listed, playable', async () => {
  const page = await soundPage();
  await page.fill('#style', 'jazzy brass');
  assert.equal(await text(page, '#sfxCost'), '≈ 0.006 $ (auto ≈ 3 s)');

  await page.click('#bSfx');
  await toast(page, 'Écris une description.');
  assert.deepEqual(sentTo(page, '/api/son/sfx'), [], 'an empty description sends nothing');

  await page.fill('#sfxPrompt', 'small win chime, short cheerful coins jingle. ');
  await page.fill('#sfxName', 'petit_gain');
  const k = fal.requests.length;
  const held = fal.hold();
  await page.click('#bSfx');
  await held.arrived;
  assert.deepEqual(await page.evaluate(() => [bSfx.disabled, bSfx.classList.contains('busy')]), [true, true]);
  held.release();
  await toast(page, '✓ petit_gain.wav');
  assert.deepEqual(await page.evaluate(() => bSfx.disabled), false);
  assert.deepEqual(sentTo(page, '/api/son/sfx'), [{
    prompt: 'small win chime, short cheerful coins jingle. Style: jazzy brass', duration: null, loop: false, influence: 0.3, name: 'petit_gain',
  }]);
  assert.equal(fal.since(k)[0].path, '/fal-ai/elevenlabs/sound-effects/v2');

  const sfx = item(page, 'petit_gain.wav');
  await sfx.waitFor();
  assert.equal(await sfx.locator('.nm').textContent(), 'petit_gain');
  assert.equal(await sfx.locator('.tag').textContent(), 'Bruitage');
  assert.match(await sfx.locator('audio').getAttribute('src'), /^\/sons\/petit_gain\.wav\?v=\d+$/);
  const played = await sfx.locator('audio').evaluate((a) => new Promise((ok, fail) => {
    a.onended = () => ok(a.duration);
    a.onerror = () => fail(new Error('cannot play'));
    a.play().catch(fail);
  }));
  assert.ok(played > 0.05 && played < 0.2, `played ${played} s`);

  // The music form: chips listed in row order whatever the click order, the style last.
  await page.click('#tabs [data-tab="music"]');
  await page.click('#inst .chip[data-w="brass"]');
  await page.click('#inst .chip[data-w="piano"]');
  await page.click('#mood .chip[data-w="jazzy"]');
  await page.selectOption('#musEngine', 'stable');
  assert.equal(await text(page, '#musCost'), '≈ 0.20 $');
  await page.selectOption('#musEngine', 'eleven');
  await page.fill('#musDur', '190');
  assert.equal(await text(page, '#musCost'), '≈ 2.40 $');
  await page.fill('#musDur', '');
  await page.fill('#musName', 'theme');
  await page.click('#bMus');
  await toast(page, '✓ theme.ogg');
  assert.deepEqual(sentTo(page, '/api/son/music'), [{
    prompt: 'instrumental slot game music, jazzy mood, featuring piano, brass, 110 BPM, instrumental, no vocals, '
      + 'seamless loop, the ending flows back into the beginning. Style: jazzy brass',
    seconds: 45, engine: 'eleven', loop: true, name: 'theme',
  }]);
  await item(page, 'theme.ogg').waitFor();
  assert.deepEqual(await page.locator('.item').evaluateAll((els) => els.map((e) => e.dataset.file)), ['theme.ogg', 'petit_gain.wav']);
  assert.equal(await item(page, 'theme.ogg').locator('.tag').textContent(), 'Musique · Boucle · 45 s');
  await page.selectOption('#filter', 'bruitage');
  assert.deepEqual(await page.locator('.item').evaluateAll((els) => els.map((e) => e.dataset.file)), ['petit_gain.wav']);

  // The style is kept for the next visit; a prompt already holding it is sent as it is.
  await page.reload();
  assert.equal(await page.inputValue('#style'), 'jazzy brass');
  assert.equal(await page.evaluate(() => withStyle('Coins, JAZZY Brass hit')), 'Coins, JAZZY Brass hit');
  assert.deepEqual(page.errors, []);
});

test('the pack: ticked entries in order, a failure logged, Stop lets the current sound finish', async () => {
  const page = await soundPage();
  await page.click('#tabs [data-tab="pack"]');
  assert.equal(await text(page, '#packCost'), '≈ 1.26 $');
  await page.check('#packListen');
  assert.equal(await text(page, '#packCost'), '≈ 1.26 $ + écoute ≈ 0,01 $');
  await page.uncheck('#packListen');
  await page.click('#bNone');
  assert.equal(await text(page, '#packCost'), '≈ 0.000 $');
  await page.click('#bPack');
  assert.deepEqual(sentTo(page, '/api/son/sfx'), [], 'nothing ticked, nothing made');

  // arret_rouleau_1 fails at fal.ai; clic_bouton is held while Stop is pressed.
  await page.evaluate(() => { PACK[2].prompt = 'FAIL ' + PACK[2].prompt; });
  for (const i of [6, 5, 2, 0]) await page.check('#pk' + i);
  const k = fal.requests.length;
  const held = fal.hold(3);
  await page.click('#bPack');
  await page.locator('#bPackStop').waitFor();
  await held.arrived;
  await page.click('#bPackStop');
  held.release();
  await page.locator('#bPackStop').waitFor({ state: 'hidden' });
  assert.equal(await text(page, '#packLog'), [
    '… Lancement des rouleaux', '✓ lancement_rouleaux.wav',
    '… Arrêt de rouleau (variante 1)', '✗ Arrêt de rouleau (variante 1) : fal.ai a répondu 500 : boom',
    '… Clic de bouton', '✓ clic_bouton.wav', '■ arrêté', ''].join('\n'));
  assert.deepEqual(fal.since(k).map((r) => r.body.text.split(',')[0]),
    ['slot machine reels start spinning', 'FAIL single slot reel stopping', 'clean short UI button click']);
  assert.deepEqual(sentTo(page, '/api/son/sfx')[0],
    { prompt: 'slot machine reels start spinning, quick mechanical whoosh', duration: 1.2, loop: false, influence: null, name: 'lancement_rouleaux' });
  assert.equal(await page.evaluate(() => bPack.disabled), false);
  await item(page, 'clic_bouton.wav').waitFor();

  // A music entry goes to the music route, with the listening loop.
  await page.click('#bNone');
  await page.check('#pk16');
  await page.check('#packListen');
  fal.verdicts.push({ heard: 'ok', score: 9, problems: [], loop_ok: true, better_prompt: '' });
  await page.click('#bPack');
  await page.locator('#bPackStop').waitFor({ state: 'hidden' });
  assert.deepEqual(sentTo(page, '/api/son/music'), [{
    prompt: 'exciting bonus round slot music, faster and more intense than the base game, instrumental, seamless loop',
    seconds: 45, engine: 'eleven', loop: true, name: 'musique_bonus',
  }]);
  assert.equal(await text(page, '#packLog'), ['… Musique du bonus (boucle)', '✓ musique_bonus.ogg',
    '  musique_bonus.ogg → 9/10', '  → musique_bonus.ogg : 9/10', ''].join('\n'));
  assert.deepEqual(page.errors, []);
});

const VERDICT = (score, better) => ({ heard: 'un carillon', score, problems: ['trop court'], loop_ok: false, better_prompt: better });

test('listen, perfect (keeps the first best, stops at 8), variant, recreate from a verdict', async () => {
  const page = await soundPage();
  const base = item(page, 'petit_gain.wav');
  fal.verdicts.push(VERDICT(6, 'brighter chime'));
  await base.getByRole('button', { name: 'Écouter (IA)' }).click();
  await base.locator('.score', { hasText: '6/10' }).waitFor();
  assert.equal(await base.locator('.avis').innerText(),
    "L'IA entend : un carillon\nDéfauts :\n\ntrop court\nBoucle propre : non\nConsigne proposée : brighter chime Recréer avec cette consigne");
  assert.deepEqual(sentTo(page, '/api/son/ecouter'), [{ file: 'petit_gain.wav' }]);

  // 6, 7, 7, 5: three new versions, the first 7 is the best.
  const k = fal.requests.length;
  fal.verdicts.push(VERDICT(6, 'v2 prompt'), VERDICT(7, 'v3 prompt'), VERDICT(7, ''), VERDICT(5, 'unused'));
  await base.getByRole('button', { name: 'Perfectionner' }).click();
  await toast(page, '✓ petit_gain_v2.wav : 7/10');
  const calls = fal.since(k).map((r) => (r.path === LISTEN_MODEL ? 'listen' : r.body.text));
  assert.deepEqual(calls, ['listen', 'v2 prompt', 'listen', 'v3 prompt', 'listen', 'v3 prompt', 'listen']);
  for (const f of ['petit_gain_v2.wav', 'petit_gain_v3.wav', 'petit_gain_v4.wav']) await item(page, f).waitFor();

  // A first score of 9 ends the loop at once.
  const j = fal.requests.length;
  fal.verdicts.push(VERDICT(9, 'never used'));
  await item(page, 'theme.ogg').getByRole('button', { name: 'Perfectionner' }).click();
  await toast(page, '✓ theme.ogg : 9/10');
  assert.deepEqual(fal.since(j).map((r) => r.path), [LISTEN_MODEL]);

  // A variant takes the next free version name; a music variant keeps its engine.
  await item(page, 'theme.ogg').getByRole('button', { name: 'Variante' }).click();
  await toast(page, '✓ theme_v2.ogg');
  await item(page, 'theme_v2.ogg').waitFor();
  assert.equal(sentTo(page, '/api/son/music').at(-1).engine, 'eleven');
  assert.equal(await page.evaluate(() => nextVersion('petit_gain_v3')), 'petit_gain_v5');

  fal.verdicts.push(VERDICT(4, 'a rounder chime'));
  await item(page, 'petit_gain_v4.wav').getByRole('button', { name: 'Écouter (IA)' }).click();
  await item(page, 'petit_gain_v4.wav').getByRole('button', { name: 'Recréer avec cette consigne' }).click();
  await item(page, 'petit_gain_v5.wav').waitFor();
  assert.equal(sentTo(page, '/api/son/sfx').at(-1).prompt, 'a rounder chime');
  assert.deepEqual(page.errors, []);
});

test('hostile prompt, verdict and engine error render as literal text', async () => {
  const page = await soundPage();
  await page.evaluate(() => { window.hit = 0; });
  const evil = '<img src=x onerror="window.hit=1">';
  await page.fill('#style', '');
  await page.fill('#sfxPrompt', 'coin ' + evil);
  await page.fill('#sfxName', 'evil');
  await page.click('#bSfx');
  const evilItem = item(page, 'evil.wav');
  await evilItem.waitFor();
  assert.equal(await evilItem.locator('.pr').textContent(), 'coin ' + evil);

  fal.verdicts.push({ heard: evil, score: '7', problems: [evil], loop_ok: null, better_prompt: '<b>bold</b>', extra: 1 });
  await evilItem.getByRole('button', { name: 'Écouter (IA)' }).click();
  await evilItem.locator('.score', { hasText: '7/10' }).waitFor();
  assert.equal(await evilItem.locator('.avis li').textContent(), evil);
  assert.match(await evilItem.locator('.avis').textContent(), /<b>bold<\/b>/);

  fal.failBody = evil;
  await page.fill('#sfxPrompt', 'FAIL again');
  await page.click('#bSfx');
  await toast(page, 'fal.ai a répondu 500 : ' + evil);
  fal.failBody = 'boom';
  assert.equal(await page.locator('img').count(), 0);
  assert.equal(await page.evaluate(() => window.hit), 0);
  assert.deepEqual(page.errors, []);
});

test('rename commits once (Enter then blur), refuses a taken name, sends nothing unchanged', async () => {
  const page = await soundPage();
  const start = async (file) => {
    await item(page, file).getByRole('button', { name: 'Renommer' }).click();
    const input = item(page, file).locator('input.ren');
    assert.deepEqual(await input.evaluate((i) => [document.activeElement === i, i.selectionStart, i.selectionEnd, i.value.length]).then(
      ([focused, a, b, n]) => [focused, a, b === n]), [true, 0, true]);
    return input;
  };
  let input = await start('evil.wav');
  await input.fill('Éclat doré');
  await input.press('Enter');
  await item(page, 'eclat_dore.wav').waitFor();
  assert.deepEqual(sentTo(page, '/api/son/rename'), [{ file: 'evil.wav', name: 'Éclat doré' }]);

  input = await start('eclat_dore.wav');
  await input.fill('petit gain');
  await input.press('Enter');
  await toast(page, 'Ce nom existe déjà.');
  input = await start('eclat_dore.wav');
  await input.fill('  eclat_dore ');
  await input.press('Tab');
  await item(page, 'eclat_dore.wav').locator('.nm').waitFor();
  assert.equal(sentTo(page, '/api/son/rename').length, 2, 'an unchanged name is not sent');
  assert.deepEqual(page.errors, []);
});

test('delete: two clicks within 3 s, the arming runs out, a failure is shown', async () => {
  const page = await env.page({ url: null });
  await page.clock.install();
  page.sent = [];
  page.on('request', (r) => { if (r.url().includes('/api/son/delete')) page.sent.push({ path: '/api/son/delete', body: JSON.parse(r.postData()) }); });
  await page.goto(engine.origin + '/son.html');
  const del = () => item(page, 'eclat_dore.wav').locator('button.danger');
  await del().click();
  assert.equal(await del().textContent(), 'Confirmer ?');
  await page.clock.runFor(3000);
  assert.equal(await del().textContent(), 'Supprimer');
  await del().click();
  await page.clock.runFor(2900);
  assert.equal(await del().textContent(), 'Confirmer ?');
  await del().click();
  await item(page, 'eclat_dore.wav').waitFor({ state: 'detached' });
  assert.deepEqual(page.sent.map((s) => s.body), [{ file: 'eclat_dore.wav' }]);

  // The sound went while the list still showed it.
  const stale = item(page, 'theme_v2.ogg');
  await page.evaluate(() => fetch('/api/son/delete', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"file":"theme_v2.ogg"}' }));
  await stale.locator('button.danger').click();
  await stale.locator('button.danger').click();
  await toast(page, 'Son introuvable : theme_v2.ogg');
  await stale.waitFor({ state: 'detached' });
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
  assert.equal(await item(page, 'theme.ogg').locator('.tag').textContent(), 'Music · Loop · 45 s');
  assert.equal(await item(page, 'theme.ogg').locator('button.danger').textContent(), 'Delete');
  await page.reload();
  assert.equal(await text(page, '#create h2'), 'Slot sound style');
  assert.equal(await page.locator('#lang [data-l="en"]').getAttribute('class'), 'on');
  assert.deepEqual(page.errors, []);
});

test('without an engine: the status says how to start it, the list is empty', async () => {
  const page = await env.page({ url: 'son.html', locale: 'en-GB' });
  await page.locator('#status', { hasText: 'Local server not found: ' }).waitFor();
  assert.equal(await text(page, '#lib'), 'No sounds yet. Create your first sound effect on the left.');
});
