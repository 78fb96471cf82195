// The heavy steps of run.js in the desktop window (`build/tarnwick` under Xvfb, driven
// through WebKitWebDriver), each run paired with the same step in headless Chromium on
// `--serve`, with the load average: the page's own heartbeat and frame gaps in both.
// WebKit reports no long tasks. Goal: no freeze over 200 ms in either.
// Usage: node bench/responsiveness/window.js [--runs N] [--base-build DIR] [STEP...]
//   steps: psd-import first-save; --base-build: the same runs with another build (main's, say).
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { loadLine, ROOT } = require('../base.js');
const { startPages, FLAGS } = require('../../tests/web/lib/browser.js');
const { PARTS } = require('../psd/file.js');
const { startWatch, stopWatch, line } = require('./watch.js');
const { STEPS, files, runStep } = require('./run.js');

const STEP_MS = 600000;

const children = [];
function start(command, args, options) {
  const child = spawn(command, args, options);
  children.push(child);
  return child;
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function until(check, what, ms = STEP_MS) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check().catch(() => false);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Xvfb, a bus and WebKitWebDriver, with a home of their own; the driver's address.
async function startDriver(home) {
  const env = {
    ...process.env,
    XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'), FAL_KEY: 'bench-key-0123456789abcdef',
  };
  delete env.WAYLAND_DISPLAY;
  fs.mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  fs.writeFileSync(path.join(env.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${path.join(home, 'downloads')}"\n`);
  const bus = start('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  env.DBUS_SESSION_BUS_ADDRESS = await new Promise((resolve) => bus.stdout.once('data', (d) => resolve(String(d).trim())));
  const xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'inherit', 'pipe'] });
  env.DISPLAY = await new Promise((resolve) => xvfb.stdio[3].once('data', (d) => resolve(`:${String(d).trim()}`)));
  const port = await freePort();
  start('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  const driver = `http://127.0.0.1:${port}`;
  await until(() => fetch(`${driver}/status`).then((r) => r.ok), 'the WebDriver', 30000);
  return driver;
}

// One window, fresh for each run, as Chromium gets a fresh context.
class Window {
  constructor(driver, build) {
    this.driver = driver;
    this.exe = path.join(build, 'tarnwick');
  }

  async call(method, route, body) {
    const reply = await fetch(`${this.driver}${route}`, {
      method, headers: { 'content-type': 'application/json' }, body: body && JSON.stringify(body),
      signal: AbortSignal.timeout(STEP_MS),
    });
    const json = await reply.json();
    if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
    return json.value;
  }

  async open() {
    const value = await this.call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: this.exe, args: ['--automation'] } } },
    });
    this.session = `/session/${value.sessionId}`;
    await this.call('POST', `${this.session}/window/rect`, { width: 1440, height: 900 });
    await until(() => this.run('return !!window.tarnwick && document.readyState === "complete";'), 'the page');
    // The help shown at first start would cover the buttons.
    await this.run('localStorage.setItem("tw_help_seen", "1"); return true;');
    await this.call('POST', `${this.session}/refresh`, {});
    await until(() => this.run('return !!window.tarnwick && document.readyState === "complete";'), 'the page');
  }

  close() { return this.call('DELETE', this.session).catch(() => {}); }

  // `body` run in the page as an async function; its value.
  async run(body, args = []) {
    const out = await this.call('POST', `${this.session}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(done, (e) => done({ thrown: String(e) }));`,
      args,
    });
    if (out && out.thrown) throw new Error(out.thrown);
    return out;
  }

  async element(css) {
    const found = await this.call('POST', `${this.session}/element`, { using: 'css selector', value: css });
    return `${this.session}/element/${Object.values(found)[0]}`;
  }

  async chooseFile(css, file) {
    await this.call('POST', `${await this.element(css)}/value`, { text: file });
  }

  async click(css) {
    await this.call('POST', `${await this.element(css)}/click`, {});
  }
}

const imported = (win) => until(() => win.run(`return /calques importés|layers imported/.test(document.querySelector('.toast')?.textContent || '')
  && S.slots.length >= ${PARTS.length};`), 'the import');

const settled = (win) => until(() => win.run(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return !glRendererFor(document.getElementById('stageGL'))?.uploading;`), 'the stage');

// The window's side of each step: set-up before the watch, action and done inside it.
const WINDOW_STEPS = {
  'psd-import': {
    setup: async () => { files.psd(); },
    action: (win) => win.chooseFile('#fImg', files.psd()),
    done: imported,
  },
  'first-save': {
    setup: async (win) => {
      await win.chooseFile('#fImg', files.psd());
      await imported(win);
      await settled(win);
      await win.run('window.__savedBefore = savedPrint; return true;');
    },
    action: (win) => win.click('#bSave'),
    done: (win) => until(() => win.run('return savedPrint !== window.__savedBefore;'), 'the save'),
  },
};

async function runInWindow(driver, build, name) {
  const win = new Window(driver, build), step = WINDOW_STEPS[name];
  try {
    await win.open();
    await step.setup(win);
    await win.run(`(${startWatch})(); return true;`);
    const t0 = Date.now();
    await Promise.all([step.done(win), step.action(win)]);
    const ms = Date.now() - t0;
    return { ...(await win.run(`return await (${stopWatch})();`)), ms };
  } finally {
    await win.close();
  }
}

function options(argv) {
  const value = (flag) => (argv.indexOf(flag) >= 0 ? argv[argv.indexOf(flag) + 1] : null);
  const runs = Math.max(1, Number(value('--runs')) || 1), base = value('--base-build');
  const names = argv.filter((a, i) => !a.startsWith('--') && !argv[i - 1]?.startsWith('--'));
  const steps = names.length ? names : Object.keys(WINDOW_STEPS);
  const unknown = steps.filter((n) => !WINDOW_STEPS[n]);
  if (unknown.length) throw new Error('no such step: ' + unknown.join(' ') + ' (steps: ' + Object.keys(WINDOW_STEPS).join(' ') + ')');
  return { runs, steps, base: base && path.resolve(base) };
}

async function main() {
  const { runs, steps, base } = options(process.argv.slice(2));
  const builds = [['this', process.env.TARNWICK_BUILD_DIR || path.join(ROOT, 'build')], ...(base ? [['base', base]] : [])];
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-window-bench-'));
  const servers = await Promise.all(builds.map(([, dir]) => startPages(dir)));
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: FLAGS });
  try {
    const driver = await startDriver(home);
    console.log(`longest freeze per step, the window beside Chromium (goal: none over 200 ms)`);
    for (const name of steps) {
      console.log(`${name}: ${STEPS.find((s) => s.name === name).what}`);
      for (let i = 0; i < runs; i++) {
        for (let b = 0; b < builds.length; b++) {
          const [label, dir] = builds[b], tag = builds.length > 1 ? ` ${label}` : '';
          console.log(`  ${loadLine()}`);
          console.log(line('window' + tag, await runInWindow(driver, dir, name)));
          console.log(line('chromium' + tag, await runStep(browser, servers[b].address, STEPS.find((s) => s.name === name))));
        }
      }
    }
    console.log(loadLine());
  } finally {
    await browser.close();
    for (const s of servers) s.stop();
    for (const child of children.reverse()) child.kill();
    fs.rmSync(files.dir, { recursive: true, force: true });
    fs.rmSync(home, { recursive: true, force: true });
  }
}

if (require.main === module) main().catch((e) => { console.error(e); process.exit(1); });

module.exports = { startDriver, Window, WINDOW_STEPS, imported, settled, children };
