// Page tests in Debian's Chromium, headless: the pages are served on loopback by
// a small server started here, one per test file, which answers the test's routes
// and takes every page file from `build/tarnwick --serve`, the asset table the
// desktop window shows.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const ARTIFACTS = path.join(__dirname, '..', '..', '..', 'build', 'artifacts');
const FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run',
];
const BUILD = process.env.TARNWICK_BUILD_DIR || path.join(__dirname, '..', '..', '..', 'build');

// `tarnwick --serve --port 0` of a build folder, with a data folder of its own;
// resolves with its address.
function startPages(build = BUILD) {
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-pages-'));
  const child = spawn(path.join(build, 'tarnwick'), ['--serve', '--port', '0'], {
    env: { ...process.env, XDG_DATA_HOME: data }, stdio: ['ignore', 'pipe', 'inherit'],
  });
  const stop = () => { child.kill(); fs.rmSync(data, { recursive: true, force: true }); };
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    child.stdout.once('data', (d) => resolve({ address: String(d).trim().replace(/\/$/, ''), stop }));
  });
}

// routes: { '/api/status': (req, res, body) => ... } answered before the files.
async function startServer(routes = {}) {
  const pages = await startPages();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const route = routes[url.pathname];
    if (route) {
      let body = '';
      req.on('data', (c) => { body += c; });
      req.on('end', () => route(req, res, body));
      return;
    }
    if (req.method !== 'GET' || url.pathname.startsWith('/api/')) { res.writeHead(404).end(); return; }
    http.get(pages.address + url.pathname, (file) => {
      res.writeHead(file.statusCode, { 'Content-Type': file.headers['content-type'] || 'application/octet-stream', 'Cache-Control': 'no-store' });
      file.pipe(res);
    }).on('error', () => res.writeHead(502).end());
  });
  server.on('close', pages.stop);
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
    // A loaded machine can take far longer than the default 30 s to open the editor.
    context.setDefaultNavigationTimeout(180000);
    contexts.push(context);
    if (init) await context.addInitScript(init);
    const p = await context.newPage();
    p.errors = [];
    p.on('pageerror', (e) => p.errors.push(e.message));
    p.on('console', (m) => { if (m.type() === 'error' && !m.text().startsWith('Failed to load resource')) p.errors.push(m.text()); });
    // Engine refusals (and no engine behind a static server) are answers the page handles.
    p.on('response', (r) => { if (r.status() >= 400 && !new URL(r.url()).pathname.startsWith('/api/')) p.errors.push(`${r.status()} ${r.url()}`); });
    if (url) await p.goto(baseURL + url);
    // Every pose checked against one computed afresh (core/pose_check.js).
    // Every read of the change counter for what is kept checked against the document (core/model.js).
    if (url === 'index.html') await p.evaluate(() => { POSE_CHECK = true; MODEL_CHECK = true; });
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

module.exports = { launch, startServer, startPages, screenshot, FLAGS, ARTIFACTS };
