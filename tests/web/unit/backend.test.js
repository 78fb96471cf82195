// The engine-access script: bridge and HTTP transports, their errors, sound URLs.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadScripts, plain } = require('../lib/load.js');

// A fetch that answers from a table and records each request.
function fakeFetch(reply) {
  const calls = [];
  const fetch = async (url, init) => {
    calls.push({ url, init: plain(init) });
    if (reply instanceof Error) throw reply;
    return { ok: reply.status >= 200 && reply.status < 300, status: reply.status, text: async () => reply.body };
  };
  return { fetch, calls };
}

function loadHttp(reply) {
  const f = fakeFetch(reply);
  const ctx = loadScripts(['backend.js'], { fetch: f.fetch });
  return { ctx, calls: f.calls };
}

function loadBridge(invoke) {
  const calls = [];
  const bridge = { invoke: (cmd, args) => { calls.push(plain({ cmd, args })); return invoke(cmd, args); } };
  return { ctx: loadScripts(['backend.js'], { tarnwickHost: bridge }), calls };
}

async function failure(p) {
  try { await p; } catch (e) { return e; }
  assert.fail('expected a failure');
}

test('without a bridge the globals speak HTTP to the own origin', async () => {
  const { ctx, calls } = loadHttp({ status: 200, body: '{"ok":true,"key":false}' });
  assert.equal(ctx.TW_DESKTOP, false);
  assert.deepEqual(plain(await ctx.TW_API('/api/status')), { ok: true, key: false });
  await ctx.TW_API('/api/key', { key: 'abc' });
  await ctx.TW_API('/api/son/list', null);
  // A route that changes something is always a POST with a JSON body.
  await ctx.TW_API('/api/son/delete');
  await ctx.TW_API('/api/status', { x: 1 });
  const post = (body) => ({ method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
  assert.deepEqual(calls, [
    { url: '/api/status', init: { method: 'GET', cache: 'no-store' } },
    { url: '/api/key', init: post('{"key":"abc"}') },
    { url: '/api/son/list', init: { method: 'GET', cache: 'no-store' } },
    { url: '/api/son/delete', init: post('{}') },
    { url: '/api/status', init: post('{"x":1}') },
  ]);
});

// The engine's route table, read from its source: each route with its reading flag.
function engineRoutes() {
  const source = fs.readFileSync(path.join(__dirname, '../../../src/engine/router.cpp'), 'utf8');
  const rows = [...source.matchAll(/\{"(\/api\/[^"]+)", route_\w+(, kReads)?(?:, kAtOnce)?\}/g)];
  return rows.map((m) => ({ path: m[1], reads: !!m[2] }));
}

test('the page sends a GET exactly to the routes the engine flags as reading', async () => {
  const routes = engineRoutes();
  assert.ok(routes.length > 10 && routes.some((r) => r.reads));
  for (const route of routes) {
    const { ctx, calls } = loadHttp({ status: 200, body: '{}' });
    await ctx.TW_API(route.path, null);
    assert.equal(calls[0].init.method, route.reads ? 'GET' : 'POST', route.path);
  }
});

test('HTTP failures become Errors with the engine text or the status', async () => {
  const cases = [
    { reply: { status: 404, body: '{"error":"Adresse inconnue."}' }, message: 'Adresse inconnue.' },
    { reply: { status: 404, body: '' }, message: 'Erreur 404' },
    { reply: { status: 500, body: '<html>oops</html>' }, message: 'Erreur 500' },
    { reply: { status: 200, body: '{"error":"Verrou indisponible"}' }, message: 'Verrou indisponible' },
    { reply: { status: 400, body: '{"error":""}' }, message: 'Erreur 400' },
    // a success that cannot be read is not an empty success
    { reply: { status: 200, body: 'not json' }, message: 'Réponse illisible du moteur.' },
    { reply: { status: 204, body: '' }, message: 'Réponse illisible du moteur.' },
  ];
  for (const c of cases) {
    const { ctx } = loadHttp(c.reply);
    const e = await failure(ctx.TW_API('/api/key', { key: 'k' }));
    assert.equal(e.message, c.message, JSON.stringify(c.reply));
  }
});

test('a request that cannot be sent fails with the browser error unchanged', async () => {
  const sent = new TypeError('Failed to fetch');
  const { ctx } = loadHttp(sent);
  assert.equal(await failure(ctx.TW_API('/api/status')), sent);
});

test('JSON values other than objects are returned as they come', async () => {
  for (const body of ['[1,2]', 'null', '"texte"']) {
    const { ctx } = loadHttp({ status: 200, body });
    assert.deepEqual(plain(await ctx.TW_API('/api/x')), JSON.parse(body));
  }
});

test('with the bridge, calls go through invoke and rejections become plain Errors', async () => {
  const { ctx, calls } = loadBridge(async (cmd, args) => {
    if (args.path === '/api/fail') throw 'Verrou indisponible';
    if (args.path === '/api/obj') throw { message: 'job failed' };
    if (args.path === '/api/odd') throw 42;
    return { ok: true };
  });
  assert.equal(ctx.TW_DESKTOP, true);
  assert.deepEqual(plain(await ctx.TW_API('/api/status')), { ok: true });
  await ctx.TW_API('/api/key', { key: 'k' });
  assert.deepEqual(calls, [
    { cmd: 'api', args: { path: '/api/status', body: null } },
    { cmd: 'api', args: { path: '/api/key', body: { key: 'k' } } },
  ]);
  for (const [path, message] of [['/api/fail', 'Verrou indisponible'], ['/api/obj', 'job failed'], ['/api/odd', '42']]) {
    const e = await failure(ctx.TW_API(path));
    assert.ok(ctx.$('(e) => e instanceof Error')(e), path);
    assert.equal(e.message, message);
  }
});

test('a bridge that throws synchronously still rejects', async () => {
  const { ctx } = loadBridge(() => { throw 'cassé'; });
  assert.equal((await failure(ctx.TW_API('/api/status'))).message, 'cassé');
  assert.equal(await failure(ctx.TW_SOUND_URL('a.wav')), 'cassé');
});

test('an object without invoke is not a bridge', () => {
  const ctx = loadScripts(['backend.js'], { tarnwickHost: {} });
  assert.equal(ctx.TW_DESKTOP, false);
});

test('sound URLs: read_sound through the bridge, /sons/ over HTTP', async () => {
  const { ctx, calls } = loadBridge(async (cmd, args) => {
    if (args.file === 'missing.wav') throw 'Son introuvable : missing.wav';
    return 'data:audio/wav;base64,UklGRg==';
  });
  assert.equal(await ctx.TW_SOUND_URL('boum.wav', '17'), 'data:audio/wav;base64,UklGRg==');
  assert.deepEqual(calls, [{ cmd: 'read_sound', args: { file: 'boum.wav' } }]);
  // passed on as it comes, not wrapped
  assert.equal(await failure(ctx.TW_SOUND_URL('missing.wav')), 'Son introuvable : missing.wav');

  const http = loadHttp({ status: 200, body: '{}' }).ctx;
  assert.equal(await http.TW_SOUND_URL('pièce #1.mp3', '1700000000'), '/sons/pi%C3%A8ce%20%231.mp3?v=1700000000');
  assert.equal(await http.TW_SOUND_URL('a&b.ogg'), '/sons/a%26b.ogg?v=');
});
