// One fake fal.ai, one real loopback engine and one browser for a test file:
// started before its first test, stopped after its last.
'use strict';
const http = require('node:http');
const test = require('node:test');
const { launch } = require('./browser.js');
const { startEngine, startFakeFal } = require('./engine.js');

// `fal` starts the fal.ai stand-in (the plain recording one by default), `anthropic`
// an Anthropic stand-in when the engine should reach one; `setup` runs once all
// are up.
function engineRig({ fal = startFakeFal, anthropic = null, setup = async () => {} } = {}) {
  const rig = {};
  test.before(async () => {
    rig.fal = await fal();
    if (anthropic) rig.anthropic = await anthropic();
    rig.engine = await startEngine({ falBase: rig.fal.base, anthropicBase: rig.anthropic && rig.anthropic.base });
    rig.env = await launch();
    await setup(rig);
  });
  test.after(async () => {
    if (rig.env) await rig.env.close();
    if (rig.engine) await rig.engine.stop();
    if (rig.fal) await rig.fal.close();
    if (rig.anthropic) await rig.anthropic.close();
  });

  // A page served by the engine itself, as a browser user gets it (opened later
  // when `file` is null); `page.sent` collects its engine requests ({path, method,
  // body}) in order.
  rig.enginePage = async (file, options = {}) => {
    const page = await rig.env.page({ ...options, url: null });
    page.sent = [];
    page.on('request', (r) => {
      const { pathname } = new URL(r.url());
      if (!pathname.startsWith('/api/')) return;
      const data = r.postData();
      page.sent.push({ path: pathname, method: r.method(), body: data == null ? null : JSON.parse(data) });
    });
    if (file != null) await page.goto(rig.engine.origin + '/' + file);
    return page;
  };
  rig.sentTo = (page, path) => page.sent.filter((s) => s.path === path).map((s) => s.body);

  // One engine request from Node, as the page's own origin would send it (a GET for
  // the reading routes without a body, else a POST of JSON, like web/backend.js).
  rig.call = (route, body) => new Promise((resolve, reject) => {
    const reading = ['/api/status', '/api/son/list'].includes(route);
    const data = body == null && reading ? null : JSON.stringify(body == null ? {} : body);
    const req = http.request(rig.engine.origin + route, {
      method: data == null ? 'GET' : 'POST',
      headers: data == null ? {} : { 'Content-Type': 'application/json' },
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    req.end(data);
  });

  // A page of the desktop window's kind: the host bridge's invoke hands each
  // command to the real engine from Node and rejects with the engine's text, as
  // the host does. `calls` records the bridge commands, `httpApi` any engine
  // request the page made over HTTP beside it.
  rig.bridgePage = async () => {
    const calls = [], httpApi = [];
    const page = await rig.env.page({ storage: { tw_help_seen: '1' }, init: BRIDGE, url: null });
    page.on('request', (r) => { if (r.url().includes('/api/')) httpApi.push(r.url()); });
    await page.exposeFunction('twForward', async (command, args) => {
      calls.push({ command, args });
      if (command !== 'api') return { ok: false, error: 'commande inconnue : ' + command };
      const r = await rig.call(args.path, args.body);
      let value = null;
      try { value = JSON.parse(r.text); } catch { /* left null */ }
      if (r.status >= 200 && r.status < 300) return { ok: true, value };
      return { ok: false, error: value && value.error };
    });
    await page.goto(rig.env.baseURL + 'index.html');
    return { page, calls, httpApi };
  };
  return rig;
}

const BRIDGE = () => {
  window.tarnwickHost = Object.freeze({
    invoke: (command, args) => window.twForward(command, args).then((r) => {
      if (r.ok) return r.value;
      throw r.error;
    }),
  });
};

module.exports = { engineRig };
