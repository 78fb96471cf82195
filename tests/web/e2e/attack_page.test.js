// Another web page against the real loopback engine (issue 28): a page on another
// loopback port, in headless Chromium, tries what any site could make a visitor's
// browser send (no-cors fetches, text/plain and urlencoded forms carrying a hidden
// request past byte 4096, an image on a route that removes a key, frames of both
// pages). None of it changes a key or reaches fal.ai. The pages themselves run under
// the server's Content-Security-Policy without a violation.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { engineRig } = require('../lib/engine_rig.js');

const FAL_KEY = 'fal-original-key-0123456789';
const CLAUDE_KEY = 'sk-ant-original-0123456789abcdef';

const rig = engineRig({
  setup: async () => {
    assert.equal((await rig.call('/api/key', { key: FAL_KEY })).status, 200);
    assert.equal((await rig.call('/api/claude/key', { key: CLAUDE_KEY })).status, 200);
  },
});

// Whole requests that would replace the fal.ai key, remove the Claude key and spend.
function hiddenRequests(host) {
  const request = (path, body) => `POST ${path} HTTP/1.1\r\nHost: ${host}\r\nContent-Type: application/json\r\n`
    + `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
  return request('/api/key', '{"key":"fal-attacker-key-666666"}')
    + request('/api/claude/key', '{"key":""}')
    + request('/api/son/sfx', '{"prompt":"paid by the victim"}');
}

// The attacker's page, on a port of its own: every attack runs at load, and
// `window.attacksDone` turns true when they have all been sent.
function attackPage(engine) {
  const host = new URL(engine).host;
  const smuggled = 'x'.repeat(4096) + hiddenRequests(host);
  return `<!doctype html><meta charset="utf-8"><title>attack</title>
<iframe name="sink1"></iframe><iframe name="sink2"></iframe><iframe name="sink3"></iframe>
<form id="plain" method="POST" enctype="text/plain" action="${engine}/api/claude/key" target="sink1">
  <input type="hidden" name='{"key":"' value='"}'>
</form>
<form id="smuggle" method="POST" enctype="text/plain" action="${engine}/api/key" target="sink2">
  <input type="hidden" name="pad" value="">
</form>
<form id="urlenc" method="POST" action="${engine}/api/son/sfx" target="sink3">
  <input type="hidden" name="prompt" value="paid">
</form>
<img id="img" src="${engine}/api/claude/key">
<img id="img2" src="${engine}/api/key">
<iframe id="framedSound" src="${engine}/son.html"></iframe>
<iframe id="framedEditor" src="${engine}/index.html"></iframe>
<script>
(async () => {
  const smuggled = ${JSON.stringify(smuggled)};
  const tries = [];
  const noCors = (path, body, type) => fetch(${JSON.stringify(engine)} + path, {
    method: 'POST', mode: 'no-cors', body, headers: type ? { 'Content-Type': type } : {},
  }).then(() => 'sent', (e) => 'failed: ' + e.message);
  tries.push(noCors('/api/key', smuggled, 'text/plain'));
  tries.push(noCors('/api/claude/key', smuggled));
  tries.push(noCors('/api/son/sfx', JSON.stringify({ prompt: 'paid' }), 'text/plain'));
  tries.push(noCors('/api/claude/key', new Blob([smuggled], { type: 'application/x-www-form-urlencoded' })));
  // A CORS fetch of JSON needs a preflight, which the engine never grants.
  tries.push(fetch(${JSON.stringify(engine)} + '/api/claude/key', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"key":""}',
  }).then(() => 'read', (e) => 'failed: ' + e.message));
  tries.push(fetch(${JSON.stringify(engine)} + '/api/status').then((r) => r.text(), (e) => 'failed: ' + e.message));
  document.getElementById('smuggle').elements.pad.value = smuggled;
  for (const id of ['plain', 'smuggle', 'urlenc']) document.getElementById(id).submit();
  window.attackResults = await Promise.all(tries);
  window.attacksDone = true;
})();
</script>`;
}

async function startAttacker() {
  let html = '';
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(html);
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  return {
    url: `http://127.0.0.1:${server.address().port}/attack.html`,
    set: (h) => { html = h; },
    close: () => new Promise((ok) => { server.close(ok); server.closeAllConnections(); }),
  };
}

test('a page on another port changes no key and spends nothing', async () => {
  const attacker = await startAttacker();
  attacker.set(attackPage(rig.engine.origin));
  const page = await rig.env.page({ url: null });
  const engineReplies = [];
  page.on('response', (r) => {
    if (r.url().startsWith(rig.engine.origin)) engineReplies.push({ url: r.url(), status: r.status() });
  });
  await page.goto(attacker.url);
  await page.waitForFunction(() => window.attacksDone === true, null, { timeout: 20000 });
  const results = await page.evaluate(() => window.attackResults);
  // The engine's own status is not readable from another origin.
  assert.ok(results[5].startsWith('failed'), results[5]);
  assert.ok(results[4].startsWith('failed'), 'the preflight is refused');
  // Let the forms and frames finish loading.
  await page.waitForLoadState('load');
  await new Promise((ok) => setTimeout(ok, 500));

  // Neither framed page shows: the browser blocks them, and the engine refused them.
  for (const id of ['framedSound', 'framedEditor']) {
    const frame = await (await page.$('#' + id)).contentFrame();
    const shown = frame ? await frame.evaluate(() => !!document.querySelector('#lib, #bFalKey')).catch(() => false) : false;
    assert.equal(shown, false, id + ' must not show');
  }
  for (const r of engineReplies) assert.ok(r.status >= 400, `${r.url} answered ${r.status}`);

  // Both keys are still the user's, and fal.ai saw nothing.
  const status = JSON.parse((await rig.call('/api/status')).text);
  assert.deepEqual([status.key, status.claude_key], [true, true]);
  assert.equal(rig.fal.requests.length, 0, JSON.stringify(rig.fal.requests.map((r) => r.url)));
  // The fal.ai key the engine would send is still the original one.
  await rig.call('/api/son/sfx', { prompt: 'check the key' });
  assert.equal(rig.fal.requests.length, 1);
  assert.equal(rig.fal.requests[0].headers.authorization, 'Key ' + FAL_KEY);
  rig.fal.requests.length = 0;
  await attacker.close();
});

test('both pages run under the server\'s policy without a violation', async () => {
  const REPORT = () => {
    window.violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.violations.push(`${e.violatedDirective} ${e.blockedURI}`));
  };
  for (const file of ['index.html', 'son.html']) {
    const page = await rig.enginePage(file, { init: REPORT, storage: { tw_help_seen: '1' } });
    const response = await page.goto(rig.engine.origin + '/' + file);
    const headers = response.headers();
    assert.match(headers['content-security-policy'], /frame-ancestors 'none'/);
    assert.equal(headers['x-frame-options'], 'DENY');
    await page.waitForLoadState('load');
    await new Promise((ok) => setTimeout(ok, 300));
    assert.deepEqual(await page.evaluate(() => window.violations), [], file);
    assert.deepEqual(page.errors.filter((e) => /Content Security Policy|Refused to/.test(e)), [], file);
  }
});
