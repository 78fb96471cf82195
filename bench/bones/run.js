// How long the page stops answering on large skeletons, from the user's click to the
// next frame drawn, in headless Chromium on the pages of `build/tarnwick --serve`, or
// with --window in the desktop window (build/tarnwick under Xvfb, driven by
// WebKitWebDriver; WebKit reports no long tasks: the heartbeat and the frames tell).
// Trees of up to 2000 bones: a chain (each bone under the one before), a rig (limbs
// of 54 bones from the root), wide (every bone under the root), a hub (every bone under
// b1, itself under the root). Each step opens its project as a user opens a file and
// makes its set-up in the page, then the watched click, until two frames are drawn
// after its outcome.
// Usage: node bench/bones/run.js [--window] [--base-build DIR] [STEP...]
//   --base-build: in Chromium, the same steps on another build (e.g. main's), in the same run;
//   TARNWICK_BUILD_DIR=DIR: the window of another build.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { loadLine, ROOT } = require('../base.js');
const { startPages, FLAGS } = require('../../tests/web/lib/browser.js');
const { windowHarness, until } = require('../../tests/host/lib/window.js');
const { bigProject } = require('../../tests/web/lib/big_project.js');
const { startWatch, stopWatch, line, GOAL_MS } = require('../responsiveness/watch.js');

const STEP_MS = 600000;
const LIMB = 54;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-bones-'));

// A project of n bones shaped `shape`, with one piece on the root: its 1 × 1 picture
// scaled to 400 px, so that a mesh made of it spans the first bones.
function treeFile(shape, n) {
  const p = bigProject({ bones: n, slots: 1 });
  const bones = p.S.bones;
  for (let i = 1; i < n; i++) {
    const first = shape === 'wide' || (shape === 'rig' ? (i - 1) % LIMB === 0 : i === 1);
    bones[i].parent = first ? 'root' : shape === 'hub' ? 'b1' : 'b' + (i - 1);
    bones[i].x = shape === 'wide' ? i % 100 : 20;
    bones[i].rotation = shape === 'rig' && first ? (i * 7) % 360 : 0;
  }
  const slot = p.S.slots[0];
  slot.atts[slot.attachment] = { ...slot.atts[slot.attachment], x: 200, y: 0, rotation: 0, scaleX: 400, scaleY: 400 };
  const file = path.join(dir, `${shape}-${n}.json`);
  if (!fs.existsSync(file)) fs.writeFileSync(file, JSON.stringify(p));
  return file;
}

// In the page: two frames drawn, then the test's value.
const drawn = (test) => `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return ${test};`;

// The row of bone `id` in the hierarchy, brought into sight and named #benchRow: in
// these trees bone bI is row I + 1 (the root's piece comes after it). Long lists build
// a block of rows as it comes in sight: the block first, then the row.
const rowOf = (id) => [
  `const box = treeEl.querySelector('[data-block="' + Math.floor((Number('${id}'.slice(1)) + 1) / LIST_BLOCK) + '"]');
  (box || treeEl).scrollIntoView({ block: 'center' }); return true;`,
  `const find = () => [...treeEl.querySelectorAll('.it')].find((r) => r.title === boneById('${id}').name);
  let row;
  for (let i = 0; !(row = find()); i++) {
    if (i > 600) throw new Error('no row for ${id}');
    await new Promise((r) => requestAnimationFrame(r));
  }
  row.scrollIntoView({ block: 'center' }); row.id = 'benchRow'; return true;`,
];

// Each step: its project, the set-up run in the page before the watch (after the open),
// the element clicked inside the watch, and the page-side condition that ends it.
const selectStep = (shape, n, id) => ({
  name: `select-${shape}-${n}-${id}`, what: `a click on bone ${id} in the hierarchy, ${n} bones, ${shape}`,
  file: () => treeFile(shape, n), setup: rowOf(id), click: '#benchRow',
  done: `V.sel && V.sel.id === '${id}' && !!document.querySelector('#insp h3')`,
});
const selected = (id) => [...rowOf(id), "document.getElementById('benchRow').click(); return true;"];
const deleted = [...selected('b1000'), "document.getElementById('bDel').click(); return true;"];
const bones = (n) => `S.bones.length === ${n}`;
const chain = () => treeFile('chain', 2000);
const STEPS = [
  selectStep('chain', 2000, 'b1'),
  selectStep('chain', 2000, 'b1000'),
  selectStep('chain', 1000, 'b500'),
  selectStep('rig', 2000, 'b28'),
  selectStep('wide', 2000, 'b1000'),
  { name: 'delete-chain', what: '"Suppr." on bone b1000 of a 2000-bone chain', file: chain, setup: selected('b1000'), click: '#bDel', done: bones(1999) },
  { name: 'delete-hub', what: '"Suppr." on bone b1, which holds the 1998 others', file: () => treeFile('hub', 2000), setup: selected('b1'), click: '#bDel', done: bones(1999) },
  { name: 'undo-chain', what: '"↶ Annuler" of that delete', file: chain, setup: deleted, click: '#bUndo', done: bones(2000) },
  { name: 'redo-chain', what: '"Rétablir" of that delete', file: chain, setup: [...deleted, 'undo(); return true;'], click: '#bRedo', done: bones(1999) },
  { name: 'select-after-redo', what: 'a click on b500 after that delete, undo and redo', file: chain,
    setup: [...deleted, 'undo(); return true;', 'redo(); return true;', ...rowOf('b500')], click: '#benchRow', done: "V.sel && V.sel.id === 'b500'" },
  { name: 'add-bone-chain', what: '"+ Os" under bone b1998, the end of a 1999-bone chain', file: () => treeFile('chain', 1999),
    setup: selected('b1998'), click: '#bAddBone', done: bones(2000) },
  { name: 'bind-2000', what: '"Lier aux os cochés", a 16 × 16 mesh to all 2000 bones of a rig ("Tout cocher" first)', file: () => treeFile('rig', 2000),
    setup: ["const s = S.slots[0]; makeMesh(s, s.attachment, 16, 16); refreshAll(); selectItem('slot', s.id); return true;",
      `const all = [...document.querySelectorAll('#insp button')].find((b) => b.textContent === 'Tout cocher');
        if (all) all.click(); else document.querySelectorAll('.bindList input').forEach((b) => { b.checked = true; }); // a build without it
        document.querySelector('#insp .btn.primary').id = 'benchBind'; return true;`],
    click: '#benchBind', done: '!!attOf(S.slots[0], S.slots[0].attachment).weights' },
  ...['wide', 'chain'].map((shape) => ({ name: `open-${shape}`, what: `opening 2000 bones, ${shape}`, file: () => treeFile(shape, 2000), watchOpen: true, setup: [] })),
];

const opened = 'S.slots.length > 0 && /Projet ouvert/.test(document.querySelector(".toast")?.textContent || "") && !glRendererFor(document.getElementById("stageGL"))?.uploading';

// What each environment does: choose a project file, run page code, click, wait.
function chromiumDriver(page) {
  return {
    choose: (file) => page.setInputFiles('#fProject', file),
    run: (body) => page.evaluate(`(async () => { ${body} })()`),
    click: (css) => page.click(css),
    until: (body) => page.waitForFunction(`(async () => { ${body} })()`, null, { timeout: STEP_MS, polling: 50 }),
  };
}
function windowDriver(w) {
  return {
    choose: (file) => w.choose('#fProject', file),
    run: (body) => w.inPage(body),
    // A row the window's driver finds hidden behind the panel's edge is clicked by the page itself.
    click: (css) => w.click(css).catch((e) => {
      if (!/not interactable/.test(e.message)) throw e;
      return w.inPage(`setTimeout(() => document.querySelector('${css}').click()); return true;`);
    }),
    until: (body) => until(() => w.inPage(body), 'the step', STEP_MS),
  };
}

async function runStep(d, step) {
  const file = step.file();
  await d.run('hideModal("help"); setLang("fr"); return true;');
  const open = async () => { await d.choose(file); await d.until(drawn(opened)); };
  if (!step.watchOpen) await open();
  for (const body of step.setup) { await d.run(body); await d.until(drawn('true')); }
  await d.run(`(${startWatch})(); return true;`);
  const t0 = Date.now();
  if (step.watchOpen) await open();
  else { await d.click(step.click); await d.until(drawn(step.done)); }
  const ms = Date.now() - t0;
  return { ...(await d.run(`return await (${stopWatch})();`)), ms };
}

async function inChromium(steps, builds) {
  const servers = await Promise.all(builds.map(([, b]) => startPages(b)));
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: FLAGS });
  try {
    for (const step of steps) {
      console.log(`${step.name}: ${step.what}`);
      for (let i = 0; i < builds.length; i++) {
        const address = servers[i].address;
        const storageState = { cookies: [], origins: [{ origin: address, localStorage: [{ name: 'tw_help_seen', value: '1' }] }] };
        const context = await browser.newContext({ locale: 'fr-FR', viewport: { width: 1440, height: 900 }, storageState });
        const page = await context.newPage();
        await page.goto(address + '/index.html');
        await page.waitForFunction(() => window.tarnwick, null, { timeout: STEP_MS });
        console.log(line(builds[i][0], await runStep(chromiumDriver(page), step)));
        await context.close();
      }
    }
  } finally {
    await browser.close();
    for (const s of servers) s.stop();
  }
}

// The window runs the build of TARNWICK_BUILD_DIR, else this tree's; a fresh one per step.
async function inWindow(steps) {
  const w = windowHarness();
  try {
    await w.open();
    await w.webdriver('DELETE', w.session);
    for (const step of steps) {
      await w.openWindow();
      await w.pageReady();
      await until(() => w.inPage(drawn('glRenderers.get(document.getElementById("stageGL"))?.frame > 0')), 'the stage', STEP_MS);
      console.log(`${step.name}: ${step.what}`);
      console.log(line('window', await runStep(windowDriver(w), step)));
      await w.webdriver('DELETE', w.session);
      w.session = null;
    }
  } finally {
    await w.close();
  }
}

(async () => {
  const argv = process.argv.slice(2);
  const at = argv.indexOf('--base-build');
  const base = at >= 0 ? path.resolve(argv[at + 1]) : null;
  const names = argv.filter((a, i) => !a.startsWith('--') && (at < 0 || i !== at + 1));
  const steps = names.length ? STEPS.filter((s) => names.includes(s.name)) : STEPS;
  if (!steps.length) throw new Error('no such step (steps: ' + STEPS.map((s) => s.name).join(' ') + ')');
  const builds = [['this', path.join(ROOT, 'build')], ...(base ? [['base', base]] : [])];
  const win = argv.includes('--window');
  console.log(loadLine() + (win ? ', the desktop window' : ', headless Chromium'));
  console.log(`longest freeze per step (goal: none over ${GOAL_MS} ms)`);
  try {
    await (win ? inWindow(steps) : inChromium(steps, builds));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log(loadLine());
})().catch((e) => { console.error(e); process.exit(1); });
