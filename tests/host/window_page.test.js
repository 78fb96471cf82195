// The window around its page, in the real executable under Xvfb: the first media use
// (the video dialog) and an MP4 with every frame, files dropped from a file manager,
// closing over unsaved work, and a page whose process ends.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { agPSD, picture } = require('../web/lib/psd_writers.js');
const { windowHarness, until, sizeOf, windowTexts, seenTexts: seenIn, descendants, closeWindow, squarePiece, dragFiles } = require('./lib/window.js');
const { memoryGroup } = require('./lib/cgroup.js');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-window-page-'));
const w = windowHarness();

before(() => w.open());
after(() => w.close());

// One piece on the root bone, its animation 1 s long, in French.
const onePiece = `setLang('fr');
  ${squarePiece('carre', '#c00', 20)}
  curAnim().duration = 1;
  refreshAll();`;

// Texts the window shows outside its page once `shown` holds for them.
const seenTexts = (what, shown, press) => seenIn(w.env, what, shown, press);
const has = (texts, text) => texts.some((t) => t.text === text);

test('the video dialog as the page\'s first media use leaves the page alive, with MP4 and WebM offered', async () => {
  await w.inPage(`${onePiece} document.getElementById('bExportVid').click(); return true;`);
  const offered = await until(() => w.inPage(`return !document.getElementById('expModal').hidden
    && !document.getElementById('bExpGo').disabled && [...document.getElementById('expFmt').options].filter((o) => !o.disabled).map((o) => o.value);`), 'the dialog', 60000);
  assert.deepEqual(offered, ['mp4', 'webm', 'png']);
  assert.match(await w.inPage(`return document.getElementById('expMethod').textContent;`), /^La vidéo est encodée image par image/);
});

test('an MP4 made in the window holds every frame: frames × repetitions + 1', async () => {
  await w.inPage(`for (const [id, v] of [['expFmt', 'mp4'], ['expSize', '512x512'], ['expFps', '30'], ['expLoops', '2']])
      document.getElementById(id).value = v;
    document.getElementById('bExpGo').click(); return true;`);
  const file = path.join(w.downloads, await w.inPage(`return zipSafeName(curAnim().name) + '.mp4';`));
  const state = await until(() => w.inPage(`return !expBusy && document.getElementById('expState').textContent;`), 'the export', 120000);
  assert.equal(state, 'Terminé.');
  await until(() => sizeOf(file) > 0, 'the video file');
  const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0',
    '-show_entries', 'stream=codec_name,width,height,nb_read_frames', '-of', 'json', file]).toString()).streams[0];
  assert.deepEqual([probe.codec_name, probe.width, probe.height, Number(probe.nb_read_frames)], ['h264', 512, 512, 61]);
  await w.inPage(`document.getElementById('bExpClose').click(); return true;`);
});

test('a PNG and a PSD dropped from a file manager are added as pieces, a text file is refused, a project opens', async () => {
  const png = path.join(tmp, 'soleil.png');
  fs.writeFileSync(png, Buffer.from(await w.inPage(`const c = document.createElement('canvas');
    c.width = 20; c.height = 10; c.getContext('2d').fillRect(0, 0, 20, 10);
    return c.toDataURL('image/png').split(',')[1];`), 'base64'));
  const layer = { name: 'bras', left: 3, top: 2, canvas: undefined, imageData: picture(30, 20, () => [0, 170, 0, 255]) };
  const psd = path.join(tmp, 'perso.psd');
  fs.writeFileSync(psd, Buffer.from(agPSD({ width: 40, height: 30, children: [layer] })));
  const note = path.join(tmp, 'note.txt');
  fs.writeFileSync(note, 'pas une image');
  const before = await w.inPage(`setLang('fr'); hideModal('help'); return S.slots.length;`);
  const drop = (files) => dragFiles(w, files);
  await drop([png, psd]);
  const names = await until(() => w.inPage(`return S.slots.length === ${before + 2} && S.slots.map((s) => s.name).slice(-2);`), 'the dropped pieces', 60000);
  assert.deepEqual(names, ['soleil', 'bras']);
  assert.deepEqual(await w.inPage(`return [images.soleil.w, images.soleil.h, images.bras.w, images.bras.h];`), [20, 10, 30, 20]);
  await drop([note]);
  assert.match(await until(() => w.inPage(`const t = document.querySelector('.toast');
    return t && /note\\.txt/.test(t.textContent) && t.textContent;`), 'the refusal'), /« note\.txt » ignoré : ce n’est pas une image\./);
  assert.equal(await w.inPage('return S.slots.length;'), before + 2);
  // A project file: the one the page saves, with one piece, opened over nothing unsaved.
  const project = path.join(tmp, 'projet.json');
  const saved = await w.inPage(`const data = JSON.parse(JSON.stringify(saveProjectData()));
    data.S.slots = data.S.slots.slice(0, 1); data.S.slots[0].name = 'depose';
    markSaved(); return JSON.stringify(data);`);
  assert.equal(typeof saved, "string", JSON.stringify(saved));
  fs.writeFileSync(project, saved);
  await drop([project]);
  assert.deepEqual(await until(() => w.inPage(`return S.slots.length === 1 && S.slots.map((s) => s.name);`), 'the project'), ['depose']);
});

test('closing the window while an export runs asks, naming it; a close just after a change asks the window\'s question too', async () => {
  // The export waits until the test lets it end, so the close lands while it runs.
  await w.inPage(`setLang('fr'); hideModal('help'); curAnim().name = 'marche';
    exportAnimation = () => new Promise((resolve) => { window.endExport = resolve; });
    document.getElementById('bExportVid').click(); return true;`);
  await until(() => w.inPage(`return !document.getElementById('bExpGo').disabled;`), 'the encoder check');
  await w.inPage(`document.getElementById('expFmt').value = 'png'; document.getElementById('bExpGo').click();
    markSaved(); return true;`);
  await until(() => w.inPage('return expBusy && hostUnsaved === false;'), 'the export running over saved work');
  closeWindow(w.env);
  const asked = await seenTexts('the question', (t) => has(t, 'Fermer Tarnwick ?'), 'Annuler');
  assert.ok(has(asked, "L'export PNG de « marche » est en cours : fermer l'arrête, sans fichier."), JSON.stringify(asked));
  assert.equal(await w.inPage('return expBusy;'), true, 'cancelled, the export goes on');
  await w.inPage(`window.endExport(); return true;`);
  await until(() => w.inPage('return !expBusy;'), 'the export to end');
  await w.inPage(`document.getElementById('bExpClose').click(); return true;`);
  // A change, then a close before the page has compared the project with the saved one.
  await w.inPage(`edit(() => { S.bones[0].x += 5; }); return true;`);
  closeWindow(w.env);
  const again = await seenTexts('the question after a change', (t) => has(t, 'Fermer Tarnwick ?'), 'Annuler');
  assert.ok(!has(again, 'Quitter la page ?'), JSON.stringify(again));
  assert.ok(has(again, 'Le projet a des modifications qui ne sont pas enregistrées dans un fichier : elles seront perdues.'), JSON.stringify(again));
});

test('closing the window over work a script changed asks first, in the page\'s language', async () => {
  await w.inPage(`setLang('fr'); markSaved();
    tarnwick.S.bones.push({ id: 'b_script', name: 'queue', parent: S.bones[0].id, x: 10, y: 0, rotation: 0, length: 40, scaleX: 1, scaleY: 1 });
    return true;`);
  await until(() => w.inPage('return hostUnsaved === true;'), 'the page telling the window');
  closeWindow(w.env);
  const asked = await seenTexts('the question', (t) => has(t, 'Fermer Tarnwick ?'), 'Annuler');
  assert.ok(has(asked, 'Le projet a des modifications qui ne sont pas enregistrées dans un fichier : elles seront perdues.'), JSON.stringify(asked));
  assert.ok(has(asked, 'Fermer sans enregistrer'), JSON.stringify(asked));
  // Cancelled: the window and its work stay.
  assert.equal(await w.inPage(`return S.bones.some((b) => b.id === 'b_script');`), true);
  closeWindow(w.env);
  const host = w.host().pid;
  await seenTexts('the question again', (t) => has(t, 'Fermer Tarnwick ?'), 'Fermer sans enregistrer');
  await until(() => !descendants(w.driverProcess.pid).some((p) => p.pid === host), 'the window to close', 60000);
  await w.webdriver('DELETE', w.session).catch(() => {});
});

// The kernel's kill for memory (here a memory cgroup's limit) reaches WebKit as a crash:
// the window tells it apart and says that memory ran out.
test('a page killed for want of memory is told so, not as an error', async (t) => {
  await w.openWindow();
  await w.pageReady();
  await w.inPage(`setLang('fr'); return true;`);
  const page = descendants(w.host().pid).find((p) => p.name.startsWith('WebKitWebProc'));
  let group;
  try {
    group = memoryGroup('tarnwick-window-test', 256 << 20);
    group.add(page.pid);
  } catch (e) {
    if (group) await group.remove();
    t.skip('a memory cgroup needs root and a writable cgroup');
    return;
  }
  try {
    // Memory touched until the limit is passed; the page never answers.
    w.inPage(`const held = [];
      for (;;) { held.push(new Uint8Array(32 << 20).fill(1)); await new Promise((r) => setTimeout(r, 0)); }`).catch(() => {});
    const told = await seenTexts('the notice', (texts) => has(texts, 'L\'éditeur s\'est arrêté'), 'Recharger l\'éditeur');
    // Work the page had not yet compared with its file is said lost after it.
    assert.ok(told.some((t) => t.text.startsWith('La page de l\'éditeur s\'est arrêtée : elle manquait de mémoire.')), JSON.stringify(told));
  } finally {
    await group.remove();
  }
  await until(() => descendants(w.host().pid).some((p) => p.name.startsWith('WebKitWebProc') && p.pid !== page.pid), 'a new page', 60000);
});

test('a page whose process ends is told of in its language, with the work lost said, and reloads', async () => {
  await w.openWindow();
  await w.pageReady();
  await w.inPage(`${onePiece} return true;`);
  await until(() => w.inPage('return hostUnsaved === true;'), 'the page telling the window');
  const host = w.host().pid;
  const page = descendants(host).find((p) => p.name.startsWith('WebKitWebProc'));
  process.kill(page.pid, 'SIGKILL');
  const told = await seenTexts('the notice', (t) => has(t, 'L\'éditeur s\'est arrêté'), 'Recharger l\'éditeur');
  assert.ok(has(told, 'La page de l\'éditeur s\'est arrêtée sur une erreur. Les modifications qui n\'étaient pas enregistrées dans un fichier sont perdues.'), JSON.stringify(told));
  assert.ok(has(told, 'Quitter Tarnwick'), JSON.stringify(told));
  // A new page process shows the editor again, and the window asks nothing more.
  await until(() => descendants(host).some((p) => p.name.startsWith('WebKitWebProc') && p.pid !== page.pid), 'a new page', 60000);
  await until(() => !has(windowTexts(w.env), 'L\'éditeur s\'est arrêté'), 'the notice to go');
});
