// Page tests in Debian's Chromium, headless: the pages of web/ are served on
// loopback by a small static server started here, one per test file.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { WEB } = require('./load.js');

const ARTIFACTS = path.join(__dirname, '..', '..', '..', 'build', 'artifacts');
const FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
];
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.png': 'image/png', '.svg': 'image/svg+xml', '.woff2': 'font/woff2',
  '.wav': 'audio/wav', '.mp3': 'audio/mpeg', '.ogg': 'audio/ogg', '.txt': 'text/plain; charset=utf-8',
};

// routes: { '/api/status': (req, res, body) => ... } answered before the files.
function startServer(routes = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const route = routes[url.pathname];
    if (route) {
      let body = '';
      req.on('data', (c) => { body += c; });
      req.on('end', () => route(req, res, body));
      return;
    }
    const file = path.join(WEB, decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
    if (!file.startsWith(WEB + path.sep)) { res.writeHead(403).end(); return; }
    fs.readFile(file, (err, data) => {
      if (err) { res.writeHead(404).end(); return; }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
      res.end(data);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, baseURL: `http://127.0.0.1:${server.address().port}/` }));
  });
}

// One browser and one server for a test file. `page(options)` opens a fresh
// context (empty storage) with the given locale, colour scheme and viewport,
// and records page errors in `page.errors`.
async function launch({ routes } = {}) {
  const { server, baseURL } = await startServer(routes);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: FLAGS });
  const contexts = [];
  async function page({ locale = 'fr-FR', colorScheme = 'light', viewport = { width: 1440, height: 900 }, storage, init, url = 'index.html' } = {}) {
    const storageState = storage && {
      cookies: [],
      origins: [{ origin: baseURL.slice(0, -1), localStorage: Object.entries(storage).map(([name, value]) => ({ name, value })) }],
    };
    const context = await browser.newContext({ locale, colorScheme, viewport, storageState });
    contexts.push(context);
    if (init) await context.addInitScript(init);
    const p = await context.newPage();
    p.errors = [];
    p.on('pageerror', (e) => p.errors.push(e.message));
    p.on('console', (m) => { if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) p.errors.push(m.text()); });
    p.on('response', (r) => { if (r.status() >= 400) p.errors.push(`${r.status()} ${r.url()}`); });
    if (url) await p.goto(baseURL + url);
    return p;
  }
  async function close() {
    for (const c of contexts) await c.close().catch(() => {});
    await browser.close();
    await new Promise((r) => server.close(r));
  }
  return { browser, baseURL, page, close };
}

async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, name);
  await page.screenshot({ path: file });
  return file;
}

module.exports = { launch, startServer, screenshot, FLAGS, ARTIFACTS };
