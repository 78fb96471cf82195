// How long the page stops answering during each heavy step, in headless Chromium on
// the pages of `build/tarnwick --serve`: the largest gap of a timer heartbeat and of
// the animation frames, and the longest long task the browser reports. Goal: no
// freeze over 200 ms. Each step is one record of STEPS; a step's set-up runs before
// the watch starts, its action and done condition inside it.
// Usage: node bench/responsiveness/run.js [--base-build DIR] [STEP...]
//   --base-build: the same steps on another build's pages (e.g. main's), in the same run.
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { loadLine, ROOT } = require('../base.js');
const { startPages, FLAGS } = require('../../tests/web/lib/browser.js');
const { SIDE, PARTS, EVERYDAY, benchFile } = require('../psd/file.js');
const { project: qaProject, qaPictures } = require('../qa/project.js');
const { cutCharacter } = require('../mesh/character.js');
const { onSquare } = require('../rig/square.js');
const { projectText } = require('../project/files.js');
const { characterProject } = require('../export_character.js');
const F = require('../../tests/web/unit/rig_fixture.js');
const { startWatch, stopWatch, startMP4Export, line, GOAL_MS } = require('./watch.js');
const { swingProject } = require('../../tests/web/lib/swing_project.js');
const { groupDragPoints, keyCountIs } = require('./keys.js');

const STEP_TIMEOUT = 600000;

// Files the steps give the page, made once per run.
const files = {
  dir: fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-responsiveness-')),
  psd(scale = 1) {
    const file = path.join(files.dir, `perso-${scale}.psd`);
    if (!fs.existsSync(file)) fs.writeFileSync(file, benchFile(scale));
    return file;
  },
  keys() {
    const file = path.join(files.dir, 'keys.json');
    if (!fs.existsSync(file)) fs.writeFileSync(file, projectText(KEY_BOUND));
    return file;
  },
};

const psdToast = (page) => page.waitForFunction((n) => /calques importés/.test(document.querySelector('.toast')?.textContent || '')
  && S.slots.length >= n, PARTS.length, { timeout: STEP_TIMEOUT, polling: 100 });

// The set-up's pictures on the stage: their first drawings upload them, over several
// frames where the stage spreads that work, which belongs to the set-up, not the step.
async function stageSettled(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.waitForFunction(() => !glRendererFor(document.getElementById('stageGL'))?.uploading, null, { timeout: STEP_TIMEOUT, polling: 100 });
}

async function importBenchPSD(page) {
  await page.setInputFiles('#fImg', files.psd());
  await psdToast(page);
  await stageSettled(page);
}

// The front-view drawing on a square of `side` px, as a canvas in the page (window.rigBench),
// the image model answering each edit with the picture it was given.
async function rigBenchDrawing(page, side) {
  const fig = onSquare(F.frontFigure(), side);
  await page.evaluate(({ W, H, b64, pts }) => {
    window.TW_API = async (route, body) => (route === '/api/perso/planche' ? { image: body.image } : {});
    window.rigBench = { cv: bytesCanvas(Uint8ClampedArray.from(atob(b64), (c) => c.charCodeAt(0)), W, H), pts };
  }, { W: fig.W, H: fig.H, b64: Buffer.from(fig.d.buffer, fig.d.byteOffset, fig.d.byteLength).toString('base64'), pts: fig.pts });
}

const ended = async () => {};

const opened = (page) => page.waitForFunction(() => /Projet ouvert/.test(document.querySelector('.toast')?.textContent || ''), null, { timeout: STEP_TIMEOUT, polling: 100 });

// A project of bigProject(spec), with a piece to export, opened as a user opens a file.
const openBig = (spec) => async (page) => {
  await page.evaluate((t) => openProjectFile(new File([t], 'big.json')), projectText({ slots: 1, ...spec }));
  await opened(page);
  await stageSettled(page);
};
// 1 000 000 keys on 60 bones of a 600 s animation.
const KEY_BOUND = { bones: 60, keys: 1000000, duration: 600, slots: 1 };
const openKeyBound = openBig(KEY_BOUND);
const downloaded = (page) => page.waitForEvent('download', { timeout: STEP_TIMEOUT });
// "Enregistrer le projet" after setup, done once the file is handed over.
const saveStep = (name, what, setup) => ({ name, what, setup, action: (page) => page.click('#bSave'), done: downloaded });

// The next frame drawn after the page has answered the last input.
const nextFrame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
const toastSays = (page, re) => page.waitForFunction((src) => new RegExp(src).test(document.querySelector('.toast')?.textContent || ''),
  re.source, { timeout: STEP_TIMEOUT, polling: 50 });

// Ctrl+A, then Suppr once the selection is drawn, on `keys` keys over `bones` - 1 bones
// (one track of them all with 2); done once every key is gone and the timeline has drawn it.
const selectDelete = (keys, bones = 60) => ({
  name: `select-delete-${keys / 1000}k` + (bones === 2 ? '-1bone' : ''),
  what: `Ctrl+A then Suppr on ${keys.toLocaleString('fr-FR')} keys of ${bones - 1} bone(s)`,
  setup: openBig({ bones, keys, duration: Math.ceil(keys / (bones === 2 ? 30 : 1700)) }),
  action: async (page) => {
    await page.keyboard.press('Control+a');
    await toastSays(page, /clé\(s\) sélectionnée\(s\)/);
    await nextFrame(page);
    await page.keyboard.press('Delete');
  },
  done: async (page) => {
    await page.waitForFunction(() => !Object.keys(S.anims[0].bones).length, null, { timeout: STEP_TIMEOUT, polling: 50 });
    await nextFrame(page);
  },
});

// K on a selected bone, then Ctrl+Z and Ctrl+Y, each once the frame after the one before is drawn.
const keyPresses = async (page, presses) => {
  for (const p of presses) {
    await page.keyboard.press(p);
    await nextFrame(page);
    await page.waitForTimeout(300);
  }
};

const keysLeft = (page, n) => page.waitForFunction(keyCountIs, n, { timeout: STEP_TIMEOUT, polling: 50 });
// Ctrl+A and Suppr on the key bound (set-up), then Ctrl+Z and Ctrl+Y, each done once
// the keys are back (gone) and the next frame is drawn.
const undoDelete = {
  name: 'undo-delete-1000k',
  what: 'Ctrl+Z then Ctrl+Y of deleting all 1 000 000 keys (Ctrl+A, Suppr)',
  setup: async (page) => {
    await openKeyBound(page);
    await page.keyboard.press('Control+a');
    await toastSays(page, /clé\(s\) sélectionnée\(s\)/);
    await page.keyboard.press('Delete');
    await keysLeft(page, 0);
    await nextFrame(page);
  },
  action: async (page) => {
    await page.keyboard.press('Control+z');
    await keysLeft(page, 1000000);
    await nextFrame(page);
    await page.keyboard.press('Control+y');
    await keysLeft(page, 0);
  },
  done: nextFrame,
};

// Ctrl+A (set-up), then Ctrl+C and, with the playhead at 0, Ctrl+V: the keys of bigProject lie
// off the 1/30 s grid by up to 0.3 ms, so each pasted key goes beside its original.
const copyPaste = (keys) => ({
  name: `copy-paste-${keys / 1000}k`,
  what: `Ctrl+C then Ctrl+V at 0 s of all ${keys.toLocaleString('fr-FR')} keys (off the frame grid: pasted beside them)`,
  setup: async (page) => {
    await openBig({ bones: 60, keys, duration: Math.ceil(keys / 1700) })(page);
    await page.keyboard.press('Control+a');
    await toastSays(page, /clé\(s\) sélectionnée\(s\)/);
    await page.evaluate(() => seek(0));
    await nextFrame(page);
  },
  action: async (page) => {
    await page.keyboard.press('Control+c');
    await toastSays(page, /clé\(s\) copiée\(s\)/);
    await nextFrame(page);
    await page.keyboard.press('Control+v');
    await toastSays(page, /clé\(s\) collée\(s\)/);
  },
  done: nextFrame,
});

// All keys selected, one pressed and dragged 40 px right in 4 moves, then released.
const groupDrag = (keys) => ({
  name: `group-drag-${keys / 1000}k`,
  what: `a drag of all ${keys.toLocaleString('fr-FR')} selected keys, 40 px right in 4 moves`,
  setup: async (page) => {
    await openBig({ bones: 60, keys, duration: Math.ceil(keys / 1700) })(page);
    page.dragFrom = await page.evaluate(groupDragPoints);
    await nextFrame(page);
  },
  action: async (page) => {
    const [[x, y], [x1]] = page.dragFrom;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await nextFrame(page);
    for (let i = 1; i <= 4; i++) {
      await page.mouse.move(x + (x1 - x) * i / 4, y);
      await nextFrame(page);
    }
    await page.mouse.up();
  },
  done: nextFrame,
});

// A step made in the set-up (the paste, the drag), then Ctrl+Z at once: done once it
// is undone and the next frame is drawn.
const undoAfter = (step) => ({
  name: `undo-${step.name}`,
  what: `Ctrl+Z just after ${step.what}`,
  setup: async (page) => {
    await step.setup(page);
    await step.action(page);
    await step.done(page);
  },
  action: (page) => page.keyboard.press('Control+z'),
  done: async (page) => {
    await page.waitForFunction(() => redoS.length === 1, null, { timeout: STEP_TIMEOUT, polling: 50 });
    await nextFrame(page);
  },
});

// name, what it is; setup(page) before the watch; action(page) starts the step;
// done(page) resolves once it is over. Both of the last run inside the watch.
const STEPS = [
  {
    name: 'psd-import',
    what: `PSD import, ${SIDE} × ${SIDE}, ${PARTS.length} run-length layers`,
    setup: async () => { files.psd(); },
    action: (page) => page.setInputFiles('#fImg', files.psd()),
    done: psdToast,
  },
  saveStep('first-save', '"Enregistrer le projet" just after that import (every picture to PNG)', importBenchPSD),
  {
    name: 'psd-everyday',
    what: `PSD import of the same character at ${SIDE * EVERYDAY} × ${SIDE * EVERYDAY}`,
    setup: async () => { files.psd(EVERYDAY); },
    action: (page) => page.setInputFiles('#fImg', files.psd(EVERYDAY)),
    done: psdToast,
  },
  {
    name: 'video-mp4',
    what: 'MP4 export from « Vidéo / PNG » of a 2 s animation, 1080 × 1080, 30 fps, 3 times',
    setup: async (page) => { await swingProject(page, 2); await stageSettled(page); },
    action: (page) => page.evaluate(startMP4Export),
    done: downloaded,
  },
  {
    name: 'keys-step-undo',
    what: '"+ Événement" then its undo, on 1 000 000 keys',
    setup: async (page) => {
      await openKeyBound(page);
      await page.evaluate(async () => {
        for (let i = 0; i < 3; i++) { document.getElementById('bEvNew').click(); await new Promise((r) => setTimeout(r, 500)); undo(); }
      });
    },
    action: (page) => page.evaluate(async () => {
      document.getElementById('bEvNew').click();
      await new Promise((r) => setTimeout(r, 600));
      document.getElementById('bUndo').click();
      await new Promise((r) => setTimeout(r, 600));
    }),
    done: ended,
  },
  {
    name: 'key-undo-redo',
    what: 'a key added (K on a bone), undone (Ctrl+Z), redone (Ctrl+Y), on 1 000 000 keys',
    setup: async (page) => {
      await openKeyBound(page);
      await page.evaluate(() => { selectItem('bone', S.bones[1].id); refreshAll(); });
      await keyPresses(page, ['k', 'Control+z', 'Control+y', 'Control+z']);
    },
    action: (page) => keyPresses(page, ['k', 'Control+z', 'Control+y']),
    done: ended,
  },
  selectDelete(10000, 2),
  selectDelete(10000),
  selectDelete(100000),
  selectDelete(1000000),
  undoDelete,
  copyPaste(100000),
  copyPaste(1000000),
  groupDrag(100000),
  groupDrag(1000000),
  undoAfter(copyPaste(1000000)),
  undoAfter(groupDrag(1000000)),
  saveStep('save-keys', '"Enregistrer le projet" of 1 000 000 keys on 60 bones', openKeyBound),
  {
    name: 'qa-first',
    what: 'the quality check\'s first run: 30 bones, 20 pieces of 1024 × 1024, 7 animations',
    setup: async (page) => {
      await page.evaluate(qaPictures);
      await page.evaluate((S0) => { S = S0; ensureModel(); refreshAll(); }, qaProject());
      await stageSettled(page);
    },
    action: (page) => page.evaluate(() => COMMANDS.qaCheck.run()),
    done: ended,
  },
  {
    name: 'cut',
    what: '"Découper cette image" on a 2048 × 2048 piece, 15 bones',
    setup: async (page) => { await page.evaluate(cutCharacter); await stageSettled(page); },
    action: (page) => page.evaluate(() => cutSlotByBones(S.slots[0], 'perso', 12)),
    done: ended,
  },
  {
    name: 'rig-drawing',
    what: 'drawing to rig, front view on 1500 × 1500 (the image model answering at once)',
    setup: (page) => rigBenchDrawing(page, 1500),
    action: (page) => page.evaluate(() => rigDrawing(rigBench.cv, rigBench.pts, { fill: true })),
    done: ended,
  },
  {
    name: 'open-keys',
    what: '"Ouvrir un projet" of 1 000 000 keys on 60 bones, until "Projet ouvert."',
    setup: async () => { files.keys(); },
    action: (page) => page.setInputFiles('#fProject', files.keys()),
    done: opened,
  },
  {
    name: 'export-character',
    what: '"Exporter Spine (.zip)" of the bench character: 60 pictures, 30 bones, 10 animations',
    setup: async (page) => { await page.evaluate(characterProject); await stageSettled(page); },
    action: (page) => page.click('#bExport'),
    done: downloaded,
  },
  {
    name: 'export-keys',
    what: '"Exporter Spine (.zip)" of 1 000 000 keys on 60 bones',
    setup: openKeyBound,
    action: (page) => page.click('#bExport'),
    done: downloaded,
  },
  {
    name: 'export-bones',
    what: '"Exporter Spine (.zip)" of 2000 bones, each with 61 keys',
    setup: openBig({ bones: 2000, keys: 122000, duration: 2 }),
    action: (page) => page.click('#bExport'),
    done: downloaded,
  },
  {
    name: 'qa-keys',
    what: '"Vérifier tout" (the quality check) of 1 000 000 keys on 60 bones',
    setup: async (page) => { await openKeyBound(page); await page.evaluate(() => { window.qaBefore = QA.last; }); },
    action: (page) => page.click('#bQa'),
    done: async (page) => {
      await page.waitForFunction(() => QA.last && QA.last !== window.qaBefore, null, { timeout: STEP_TIMEOUT, polling: 50 });
      await nextFrame(page);
    },
  },
];

async function runStep(browser, address, step) {
  // The help shown at first start would cover the buttons.
  const storageState = { cookies: [], origins: [{ origin: address, localStorage: [{ name: 'tw_help_seen', value: '1' }] }] };
  const context = await browser.newContext({ locale: 'fr-FR', viewport: { width: 1440, height: 900 }, acceptDownloads: true, storageState });
  try {
    const page = await context.newPage();
    await page.goto(address + '/index.html');
    await page.waitForFunction(() => window.tarnwick, null, { timeout: STEP_TIMEOUT });
    await step.setup(page);
    await page.evaluate(startWatch);
    const t0 = Date.now();
    await Promise.all([step.done(page), step.action(page)]);
    const ms = Date.now() - t0;
    return { ...(await page.evaluate(stopWatch)), ms };
  } finally {
    await context.close();
  }
}

function options(argv) {
  const at = argv.indexOf('--base-build');
  const base = at >= 0 ? path.resolve(argv[at + 1]) : null;
  const names = argv.filter((a, i) => !a.startsWith('--') && (at < 0 || i !== at + 1));
  const steps = names.length ? STEPS.filter((s) => names.includes(s.name)) : STEPS;
  if (!steps.length) throw new Error('no such step: ' + names.join(' ') + ' (steps: ' + STEPS.map((s) => s.name).join(' ') + ')');
  return { base, steps };
}

(async () => {
  const { base, steps } = options(process.argv.slice(2));
  const builds = [['this', path.join(ROOT, 'build')], ...(base ? [['base', base]] : [])];
  const servers = await Promise.all(builds.map(([, dir]) => startPages(dir)));
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: FLAGS });
  try {
    console.log(loadLine());
    console.log(`longest freeze per step (goal: none over ${GOAL_MS} ms)`);
    for (const step of steps) {
      console.log(`${step.name}: ${step.what}`);
      for (let i = 0; i < builds.length; i++) console.log(line(builds[i][0], await runStep(browser, servers[i].address, step)));
    }
    console.log(loadLine());
  } finally {
    await browser.close();
    for (const s of servers) s.stop();
    fs.rmSync(files.dir, { recursive: true, force: true });
  }
})().catch((e) => { console.error(e); process.exit(1); });
