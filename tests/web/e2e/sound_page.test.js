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

test('English: every text, the pack labels and the status switch, and the choice stays', async () => {
  const page = await soundPage();
  await page.locator('#status', { hasText: 'clé fal.ai prête' }).waitFor();
  await page.click('#lang [data-l="en"]');
  await page.locator('#status', { hasText: 'fal.ai key ready' }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  assert.equal(await text(page, '#bSfx'), 'Create sound effect');
  assert.equal(await text(page, '#pack label:nth-child(16) b'), 'Base game music (loop) ♫');
  assert.equal(await text(page, '#lib'), 'No sounds yet. Create your first sound effect on the left.');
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
