// The real executable under Xvfb, driven through WebKit's own WebDriver: a display, a
// session bus (for the accessibility tree), a fake fal.ai and a home of its own per
// test file. open() starts it all; the helpers then act on the one window.
'use strict';
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { wav } = require('../../web/lib/sound_fal.js');

const ROOT = path.join(__dirname, '..', '..', '..');

// A session bus with the system's session services but the keyring's.
function ownBusConfig(home) {
  const system = '/usr/share/dbus-1/services', services = path.join(home, 'bus-services');
  fs.mkdirSync(services);
  for (const f of fs.readdirSync(system)) {
    if (!/secret|keyring/i.test(f)) fs.copyFileSync(path.join(system, f), path.join(services, f));
  }
  const config = path.join(home, 'bus.conf');
  fs.writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=${os.tmpdir()}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${services}</servicedir>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
`);
  return config;
}

const BUILD = process.env.TARNWICK_BUILD_DIR || path.join(ROOT, 'build');
const EXE = path.join(BUILD, 'tarnwick');
const ARTIFACTS = path.join(BUILD, 'artifacts');
const BRIDGE = 'tarnwickHost';

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A fal.ai stand-in that holds every model call until the test lets it answer
// (a failure by default); the sound files it names are served at once.
function heldService() {
  const held = [];
  let arrived;
  const server = http.createServer((req, res) => {
    req.resume();
    if (req.method === 'GET' && req.url.startsWith('/files/')) { res.end(wav()); return; }
    held.push(res);
    if (arrived) arrived();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    base: `http://127.0.0.1:${server.address().port}/`,
    request: () => (held.length ? Promise.resolve() : new Promise((resolve, reject) => {
      const late = setTimeout(() => reject(new Error('the service was never called')), 15000);
      arrived = () => { clearTimeout(late); resolve(); };
    })),
    release: (status = 500, body = { detail: 'indisponible' }) => held.splice(0)
      .forEach((res) => res.writeHead(status, { 'content-type': 'application/json' }).end(JSON.stringify(body))),
    close: () => new Promise((r) => server.close(r)),
  })));
}

// A file's size, 0 while it is not there: WebKit can replace the name it reserved for a
// download with the finished file between two looks.
const sizeOf = (file) => fs.statSync(file, { throwIfNoEntry: false })?.size || 0;

async function until(check, what, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// One display, bus, WebDriver and home; `fal` may be a service of the caller's own
// (its `base` is what the window's engine calls), `extraEnv` more variables.
function windowHarness({ fal: ownFal, extraEnv = {} } = {}) {
  const children = [];
  const start = (command, args, options) => {
    const child = spawn(command, args, options);
    children.push(child);
    return child;
  };
  const w = { session: null, env: null, fal: ownFal || null, downloads: null, home: null };

  w.webdriver = async (method, route, body) => {
    const reply = await fetch(`${w.driver}${route}`, {
      method, headers: { 'content-type': 'application/json' }, body: body && JSON.stringify(body),
      signal: AbortSignal.timeout(60000),
    });
    const json = await reply.json();
    if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
    return json.value;
  };

  w.startDriver = async () => {
    const port = await freePort();
    w.driverProcess = start('WebKitWebDriver', [`--port=${port}`], { env: w.env, stdio: 'ignore' });
    w.driver = `http://127.0.0.1:${port}`;
    await until(() => fetch(`${w.driver}/status`).then(() => true, () => false), 'the WebDriver');
  };

  // A driver whose last window ended on its own (closed by the user, its page killed)
  // can still be ending that session and never answer: a fresh driver then opens it.
  w.openWindow = async () => {
    const ask = () => w.webdriver('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: EXE, args: ['--automation'] } } },
    });
    let value;
    try {
      value = await ask();
    } catch (e) {
      for (const p of descendants(w.driverProcess.pid).reverse()) {
        try { process.kill(p.pid); } catch (gone) { /* ended already */ }
      }
      w.driverProcess.kill();
      await w.startDriver();
      value = await ask();
    }
    w.session = `/session/${value.sessionId}`;
    return w.session;
  };

  // Runs `body` in the page as an async function and gives its value.
  w.inPage = (body, args = []) => w.webdriver('POST', `${w.session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(done, (e) => done({ thrown: String(e) }));`,
    args,
  });

  // An element of the page by CSS selector, clicked or given a file as WebDriver does.
  w.element = async (css) => Object.values(await w.webdriver('POST', `${w.session}/element`, { using: 'css selector', value: css }))[0];
  w.click = async (css) => w.webdriver('POST', `${w.session}/element/${await w.element(css)}/click`, {});
  w.choose = async (css, file) => w.webdriver('POST', `${w.session}/element/${await w.element(css)}/value`, { text: file });

  // Waits, from now, for a new download whose name passes `wanted` once it holds bytes,
  // and gives its path.
  w.nextDownload = (wanted, what, ms) => {
    const list = () => (fs.existsSync(w.downloads) ? fs.readdirSync(w.downloads) : []);
    const seen = new Set(list());
    return () => until(() => {
      const fresh = list().find((f) => !seen.has(f) && wanted(f) && sizeOf(path.join(w.downloads, f)) > 0);
      return fresh && path.join(w.downloads, fresh);
    }, what, ms);
  };

  w.invoke = (command, args) => w.inPage(
    `try { return { value: await window[${JSON.stringify(BRIDGE)}].invoke(args[0], args[1]) }; }
     catch (e) { return { rejected: e, type: typeof e }; }`, [command, args]);

  w.pageReady = () => until(() => w.inPage(
    `return typeof window[${JSON.stringify(BRIDGE)}] === 'object' && document.readyState === 'complete';`)
    .catch(() => false), 'the page', 60000);

  w.open = async () => {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-window-'));
    w.home = home;
    w.downloads = path.join(home, 'Téléchargements');
    fs.mkdirSync(path.join(home, 'config'), { recursive: true });
    fs.writeFileSync(path.join(home, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${w.downloads}"\n`);
    if (!w.fal) { w.fal = await heldService(); w.ownFal = true; }
    w.env = {
      ...process.env,
      XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_CONFIG_HOME: path.join(home, 'config'), FAL_BASE: w.fal.base, FAL_KEY: 'test-key-0123456789abcdef',
      ...extraEnv,
    };
    delete w.env.WAYLAND_DISPLAY;
    // The accessibility bus keeps its socket there: not shared with other runs.
    w.env.XDG_RUNTIME_DIR = path.join(home, 'run');
    fs.mkdirSync(w.env.XDG_RUNTIME_DIR, { mode: 0o700 });
    if (!('ANTHROPIC_API_KEY' in extraEnv)) delete w.env.ANTHROPIC_API_KEY;
    // A bus of our own, so that the window's accessibility tree can be read; no Secret
    // Service answers on it (nor the test session's keyring, through
    // GNOME_KEYRING_CONTROL), as the window's key tests expect.
    delete w.env.GNOME_KEYRING_CONTROL;
    const bus = start('dbus-daemon', ['--config-file', ownBusConfig(home), '--nofork', '--print-address=1'], { env: w.env, stdio: ['ignore', 'pipe', 'ignore'] });
    w.env.DBUS_SESSION_BUS_ADDRESS = await new Promise((resolve) => bus.stdout.once('data', (d) => resolve(String(d).trim())));
    const xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'inherit', 'pipe'] });
    w.env.DISPLAY = await new Promise((resolve) => xvfb.stdio[3].once('data', (d) => resolve(`:${String(d).trim()}`)));
    await w.startDriver();
    await w.openWindow();
    await w.pageReady();
  };

  // The window's own process, started by the WebDriver.
  w.host = () => descendants(w.driverProcess.pid).find((p) => p.name === 'tarnwick');

  w.close = async () => {
    if (w.session) await w.webdriver('DELETE', w.session).catch(() => {});
    // A window the session no longer drives (its page stopped) ends with the display.
    for (const p of descendants(w.driverProcess.pid).reverse()) {
      try { process.kill(p.pid); } catch (e) { /* gone already */ }
    }
    for (const child of children.reverse()) child.kill();
    if (w.ownFal) await w.fal.close();
  };

  return w;
}

// The labels and buttons the window and its dialogs show around the page, from the
// accessibility tree (tests/host/window_texts.py), after pressing the button `press`
// when given. A loaded machine may start the accessibility bus late: a failed read (or
// no such button) gives [] and its error in `lastError`.
function windowTexts(env, press) {
  const args = [path.join(__dirname, '..', 'window_texts.py'), 'tarnwick', ...(press ? [press] : [])];
  const run = spawnSync('/usr/bin/python3', args, { env, encoding: 'utf8', timeout: 60000 });
  if (run.status === 0) return JSON.parse(run.stdout);
  windowTexts.lastError = run.stderr || String(run.error);
  return [];
}
windowTexts.lastError = '';

// The window's texts once `shown` holds for them, after pressing `press` when given.
function seenTexts(env, what, shown, press) {
  return until(() => {
    const texts = windowTexts(env);
    if (!shown(texts)) return false;
    if (press && !windowTexts(env, press).length) return false;
    return texts;
  }, what, 120000).catch((e) => { throw new Error(`${e.message}: ${windowTexts.lastError}`); });
}

// Page code that adds one square picture of `colour` as a piece `key` on the root bone,
// its centre `y` above the origin.
function squarePiece(key, colour, y) {
  return `const pic = document.createElement('canvas');
    pic.width = pic.height = 40;
    const cx = pic.getContext('2d');
    cx.fillStyle = '${colour}'; cx.fillRect(0, 0, 40, 40);
    await loadImageFromSrc('${key}', pic.toDataURL('image/png'));
    S.slots.push({ id: '${key}', name: '${key}', bone: S.bones[0].id, attachment: 'a',
      atts: { a: { type: 'region', image: '${key}', x: 0, y: ${y}, rotation: 0, scaleX: 1, scaleY: 1 } } });`;
}

// The processes under `pid`, each { pid, name }, children first.
function descendants(pid) {
  const out = [];
  let tasks = [];
  try { tasks = fs.readdirSync(`/proc/${pid}/task`); } catch (e) { return out; }
  for (const task of tasks) {
    let kids = '';
    try { kids = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8'); } catch (e) { continue; }
    for (const kid of kids.split(/\s+/).filter(Boolean).map(Number)) {
      let name = '';
      try { name = fs.readFileSync(`/proc/${kid}/comm`, 'utf8').trim(); } catch (e) { continue; }
      out.push({ pid: kid, name }, ...descendants(kid));
    }
  }
  return out;
}

// Drags `files` from a file manager's window (tests/host/drag_files.py) onto the middle of
// the stage, with the pointer as a person moves it.
async function dragFiles(w, files) {
  const rect = await w.webdriver('GET', `${w.session}/window/rect`);
  const at = await w.inPage(`const r = document.getElementById('stage').getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];`);
  const point = [rect.x + at[0], rect.y + at[1]].map((v) => String(Math.round(v)));
  const run = spawnSync('/usr/bin/python3', [path.join(__dirname, '..', 'drag_files.py'), ...point, ...files], { env: w.env, encoding: 'utf8', timeout: 60000 });
  if (run.status !== 0) throw new Error('the drag did not end in a drop: ' + (run.stderr || run.error));
}

// Asks the window to close as its close button does.
function closeWindow(env) {
  const run = spawnSync('/usr/bin/python3', [path.join(__dirname, '..', 'window_close.py'), 'Tarnwick'], { env, encoding: 'utf8', timeout: 30000 });
  if (run.status !== 0) throw new Error('the window could not be asked to close: ' + (run.stderr || run.error));
}

module.exports = { ROOT, BUILD, EXE, ARTIFACTS, BRIDGE, until, sizeOf, heldService, windowHarness, windowTexts, seenTexts, descendants, closeWindow, squarePiece, dragFiles };
