// The PSD import and the first save after it, the Spine export and the quality check
// at the key bound, as bench/responsiveness/run.js measures them, in the desktop window (build/tarnwick under Xvfb, driven by WebKitWebDriver),
// each in a fresh window, then the same steps in headless Chromium for comparison.
// WebKit reports no long tasks: the window's lines give the heartbeat and frame gaps.
// Usage: node bench/responsiveness/window.js [STEP...]   (steps: keys-step-undo key-undo-redo select-delete-10k-1bone select-delete-100k select-delete-1000k undo-delete-1000k copy-paste-100k copy-paste-1000k group-drag-100k group-drag-1000k undo-copy-paste-1000k undo-group-drag-1000k save-keys psd-import first-save psd-everyday video-mp4 open-keys export-character export-keys qa-keys)
// TARNWICK_BUILD_DIR=DIR runs another build's window (main's, say).
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadLine } = require('../base.js');
const { SIDE, PARTS, EVERYDAY, benchFile } = require('../psd/file.js');
const { windowHarness, until } = require('../../tests/host/lib/window.js');
const { projectText } = require('../project/files.js');
const { characterProject } = require('../export_character.js');
const { startWatch, stopWatch, startMP4Export, line, GOAL_MS } = require('./watch.js');
const { swingProject } = require('../../tests/web/lib/swing_project.js');
const { groupDragPoints, keyCountIs } = require('./keys.js');

const STEP_MS = 600000;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-responsiveness-window-'));
const psd = path.join(dir, 'perso.psd');
const everydayPSD = path.join(dir, 'perso-everyday.psd');
const keys = path.join(dir, 'keys.json');

const imported = (w) => until(() => w.inPage(`return /calques importés/.test(document.querySelector('.toast')?.textContent || '')
  && S.slots.length >= ${PARTS.length};`), 'the import', STEP_MS);

// The new pictures' first drawings upload them: that belongs to the set-up.
const settled = (w) => until(() => w.inPage(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return !glRendererFor(document.getElementById('stageGL'))?.uploading;`), 'the stage', STEP_MS);

const saved = (w) => w.nextDownload((f) => f.endsWith('.json'), 'the saved file', STEP_MS);

const opened = (w) => until(() => w.inPage(`return /Projet ouvert/.test(document.querySelector('.toast')?.textContent || '');`), 'the project', STEP_MS);

const openKeyBound = async (w) => {
  await w.choose('#fProject', keys);
  await opened(w);
  await settled(w);
  // The window is told of unsaved work 400 ms after the open, from a print of the project.
  await w.inPage('await new Promise((r) => setTimeout(r, 1500)); return true;');
};

// Then a first step and its undo, so that both have run once.
const openKeys = async (w) => {
  await openKeysOf(1000000)(w);
  await w.inPage(`for (let i = 0; i < 3; i++) { document.getElementById('bEvNew').click(); await new Promise((r) => setTimeout(r, 500)); undo(); }
    return true;`);
};

// Keys pressed as a user presses them (WebDriver's key actions): each a string of
// characters, Control written "^" before its letter.
const CTRL = '\uE009';
const KEY = { Delete: '\uE017' };
const press = (w, key) => {
  const ctrl = key.startsWith('^');
  const value = KEY[key] || key.replace('^', '');
  const acts = [{ type: 'keyDown', value }, { type: 'keyUp', value }];
  if (ctrl) acts.unshift({ type: 'keyDown', value: CTRL }), acts.push({ type: 'keyUp', value: CTRL });
  return w.webdriver('POST', `${w.session}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions: acts }] });
};
const nextFrame = (w) => w.inPage('await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))); return true;');
const presses = async (w, keys) => {
  for (const k of keys) {
    await press(w, k);
    await nextFrame(w);
    await w.inPage('await new Promise((r) => setTimeout(r, 300)); return true;');
  }
};

const openKeysOf = (n, bones = 60) => async (w) => {
  fs.writeFileSync(keys, projectText({ bones, keys: n, duration: Math.ceil(n / (bones === 2 ? 30 : 1700)), slots: 1 }));
  await openKeyBound(w);
};
const toastSays = (w, re, what) => until(() => w.inPage(`return ${re}.test(document.querySelector('.toast')?.textContent || '');`), what, STEP_MS);
const keysLeft = (w, n) => until(() => w.inPage(`return (${keyCountIs})(${n});`), `${n} keys`, STEP_MS);
const selectAll = async (w) => { await press(w, '^a'); await toastSays(w, '/clé\\(s\\) sélectionnée\\(s\\)/', 'the selection'); };

const selectDelete = (n, bones = 60) => ({
  name: `select-delete-${n / 1000}k` + (bones === 2 ? '-1bone' : ''),
  what: `Ctrl+A then Suppr on ${n.toLocaleString('fr-FR')} keys of ${bones - 1} bone(s)`,
  setup: openKeysOf(n, bones),
  action: async (w) => {
    await selectAll(w);
    await nextFrame(w);
    await press(w, 'Delete');
  },
  done: async (w) => {
    await until(() => w.inPage('return !Object.keys(S.anims[0].bones).length;'), 'the deletion', STEP_MS);
    await nextFrame(w);
  },
});

const undoDelete = {
  name: 'undo-delete-1000k',
  what: 'Ctrl+Z then Ctrl+Y of deleting all 1 000 000 keys (Ctrl+A, Suppr)',
  setup: async (w) => {
    await openKeysOf(1000000)(w);
    await selectAll(w);
    await press(w, 'Delete');
    await keysLeft(w, 0);
    await nextFrame(w);
  },
  action: async (w) => {
    await press(w, '^z');
    await keysLeft(w, 1000000);
    await nextFrame(w);
    await press(w, '^y');
    await keysLeft(w, 0);
  },
  done: nextFrame,
};

const copyPaste = (n) => ({
  name: `copy-paste-${n / 1000}k`,
  what: `Ctrl+C then Ctrl+V at 0 s of all ${n.toLocaleString('fr-FR')} keys (off the frame grid: pasted beside them)`,
  setup: async (w) => { await openKeysOf(n)(w); await selectAll(w); await w.inPage('seek(0); return true;'); await nextFrame(w); },
  action: async (w) => {
    await press(w, '^c');
    await toastSays(w, '/clé\\(s\\) copiée\\(s\\)/', 'the copy');
    await nextFrame(w);
    await press(w, '^v');
    await toastSays(w, '/clé\\(s\\) collée\\(s\\)/', 'the paste');
  },
  done: nextFrame,
});

// A press on a key, 4 moves of 10 px, each after the next frame, then the release.
const groupDrag = (n) => ({
  name: `group-drag-${n / 1000}k`,
  what: `a drag of all ${n.toLocaleString('fr-FR')} selected keys, 40 px right in 4 moves`,
  setup: async (w) => { await openKeysOf(n)(w); w.dragFrom = await w.inPage(`return (${groupDragPoints})();`); await nextFrame(w); },
  action: async (w) => {
    const [[x, y], [x1]] = w.dragFrom;
    const pointer = (acts) => w.webdriver('POST', `${w.session}/actions`, { actions: [{ type: 'pointer', id: 'souris', parameters: { pointerType: 'mouse' }, actions: acts }] });
    const at = (px) => ({ type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(px), y });
    await pointer([at(x), { type: 'pointerDown', button: 0 }]);
    await nextFrame(w);
    for (let i = 1; i <= 4; i++) { await pointer([at(x + (x1 - x) * i / 4)]); await nextFrame(w); }
    await pointer([{ type: 'pointerUp', button: 0 }]);
    await w.webdriver('DELETE', `${w.session}/actions`);
  },
  done: nextFrame,
});

// A step made in the set-up (the paste, the drag), then Ctrl+Z at once: done once it
// is undone and the next frame is drawn.
const undoAfter = (step) => ({
  name: `undo-${step.name}`,
  what: `Ctrl+Z just after ${step.what}`,
  setup: async (w) => {
    await step.setup(w);
    await step.action(w);
    await step.done(w);
  },
  action: (w) => press(w, '^z'),
  done: async (w) => {
    await until(() => w.inPage('return redoS.length === 1;'), 'the undo', STEP_MS);
    await nextFrame(w);
  },
});

const STEPS = [
  {
    name: 'keys-step-undo',
    what: '"+ Événement" then its undo, on 1 000 000 keys',
    setup: openKeys,
    action: (w) => w.inPage(`document.getElementById('bEvNew').click(); await new Promise((r) => setTimeout(r, 600)); document.getElementById('bUndo').click();
      await new Promise((r) => setTimeout(r, 600)); return true;`),
    done: async () => {},
  },
  {
    name: 'key-undo-redo',
    what: 'a key added (K on a bone), undone (Ctrl+Z), redone (Ctrl+Y), on 1 000 000 keys',
    setup: async (w) => {
      await openKeysOf(1000000)(w);
      await w.inPage("selectItem('bone', S.bones[1].id); refreshAll(); return true;");
      await presses(w, ['k', '^z', '^y', '^z']);
    },
    action: (w) => presses(w, ['k', '^z', '^y']),
    done: async () => {},
  },
  selectDelete(10000, 2),
  selectDelete(100000),
  selectDelete(1000000),
  undoDelete,
  copyPaste(100000),
  copyPaste(1000000),
  groupDrag(100000),
  groupDrag(1000000),
  undoAfter(copyPaste(1000000)),
  undoAfter(groupDrag(1000000)),
  {
    name: 'save-keys',
    what: '"Enregistrer le projet" of 1 000 000 keys on 60 bones',
    setup: openKeysOf(1000000),
    action: (w) => { w.waitSaved = saved(w); return w.click('#bSave'); },
    done: (w) => w.waitSaved(),
  },
  {
    name: 'psd-import',
    what: `PSD import, ${SIDE} × ${SIDE}, ${PARTS.length} run-length layers`,
    setup: async () => {},
    action: (w) => w.choose('#fImg', psd),
    done: imported,
  },
  {
    name: 'first-save',
    what: '"Enregistrer le projet" just after that import (every picture to PNG)',
    setup: async (w) => { await w.choose('#fImg', psd); await imported(w); await settled(w); },
    action: (w) => { w.waitSaved = saved(w); return w.click('#bSave'); },
    done: (w) => w.waitSaved(),
  },
  {
    name: 'open-keys',
    what: '"Ouvrir un projet" of 1 000 000 keys on 60 bones, until "Projet ouvert."',
    setup: async () => {},
    action: (w) => w.choose('#fProject', keys),
    done: opened,
  },
  {
    name: 'export-character',
    what: '"Exporter Spine (.zip)" of the bench character: 60 pictures, 30 bones, 10 animations',
    setup: async (w) => { await w.inPage(`await (${characterProject})(); return true;`); await settled(w); },
    action: (w) => { w.waitSaved = w.nextDownload((f) => f.endsWith('.zip'), 'the zip', STEP_MS); return w.click('#bExport'); },
    done: (w) => w.waitSaved(),
  },
  {
    name: 'psd-everyday',
    what: `PSD import of the same character at ${SIDE * EVERYDAY} × ${SIDE * EVERYDAY}`,
    setup: async () => {},
    action: (w) => w.choose('#fImg', everydayPSD),
    done: imported,
  },
  {
    name: 'video-mp4',
    what: 'MP4 export from « Vidéo / PNG » of a 2 s animation, 1080 × 1080, 30 fps, 3 times',
    // The tests' character, built in the page as they build it through Playwright.
    setup: async (w) => { await swingProject({ evaluate: (fn, arg) => w.inPage(`return (${fn})(args[0]);`, [arg]) }, 2); await settled(w); },
    action: (w) => { w.waitSaved = w.nextDownload((f) => f.endsWith('.mp4'), 'the video', STEP_MS); return w.inPage(`(${startMP4Export})(); return true;`); },
    done: (w) => w.waitSaved(),
  },
  {
    name: 'export-keys',
    what: '"Exporter Spine (.zip)" of 1 000 000 keys on 60 bones',
    setup: openKeysOf(1000000),
    action: (w) => { w.waitSaved = w.nextDownload((f) => f.endsWith('.zip'), 'the zip', STEP_MS); return w.click('#bExport'); },
    done: (w) => w.waitSaved(),
  },
  {
    name: 'qa-keys',
    what: '"Vérifier tout" (the quality check) of 1 000 000 keys on 60 bones',
    setup: async (w) => { await openKeysOf(1000000)(w); await w.inPage('window.qaBefore = QA.last; return true;'); },
    action: (w) => w.click('#bQa'),
    done: async (w) => {
      await until(() => w.inPage('return !!QA.last && QA.last !== window.qaBefore;'), 'the check', STEP_MS);
      await nextFrame(w);
    },
  },
];

// The stage's first WebGL frame (on a software GL, a quarter second of compiling its
// shaders) belongs to start-up: a user's first step comes after it.
const stageDrawnGL = (w) => until(() => w.inPage(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return glRenderers.get(document.getElementById('stageGL'))?.frame > 0;`), 'the stage', STEP_MS);

async function runStep(w, step) {
  await w.openWindow();
  await w.pageReady();
  await stageDrawnGL(w);
  await w.inPage(`hideModal('help'); setLang('fr'); return true;`);
  await step.setup(w);
  await w.inPage(`(${startWatch})(); return true;`);
  const t0 = Date.now();
  await step.action(w);
  await step.done(w);
  const ms = Date.now() - t0;
  const r = await w.inPage(`return await (${stopWatch})();`);
  await w.webdriver('DELETE', w.session);
  w.session = null;
  return { ...r, ms };
}

(async () => {
  const names = process.argv.slice(2);
  const steps = names.length ? STEPS.filter((s) => names.includes(s.name)) : STEPS;
  if (!steps.length) throw new Error('no such step: ' + names.join(' ') + ' (steps: ' + STEPS.map((s) => s.name).join(' ') + ')');
  fs.writeFileSync(psd, benchFile());
  fs.writeFileSync(everydayPSD, benchFile(EVERYDAY));
  fs.writeFileSync(keys, projectText({ bones: 60, keys: 1000000, duration: 600, slots: 1 }));
  const w = windowHarness();
  try {
    await w.open();
    await w.webdriver('DELETE', w.session);
    console.log(loadLine());
    console.log(`longest freeze per step in the window (goal: none over ${GOAL_MS} ms)`);
    for (const step of steps) {
      console.log(`${step.name}: ${step.what}`);
      console.log(line('window', await runStep(w, step)));
    }
    console.log(loadLine());
  } finally {
    await w.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log('the same steps in headless Chromium:');
  process.stdout.write(execFileSync(process.execPath, [path.join(__dirname, 'run.js'), ...steps.map((s) => s.name)], { encoding: 'utf8' }));
})().catch((e) => { console.error(e); process.exit(1); });
