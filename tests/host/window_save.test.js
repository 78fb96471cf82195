// Saving in the real window, under Xvfb: names past the file system's bound, a full disk
// and a read-only Downloads folder (small file systems mounted over it, so run as root),
// and the bar that tells each download's outcome, shows its folder and leaves the page whole.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { windowHarness, until, seenTexts: seenIn, closeWindow, squarePiece } = require('./lib/window.js');

const w = windowHarness();
let mounted = false;

before(() => w.open());
after(async () => {
  if (mounted) execFileSync('umount', [w.downloads]);
  await w.close();
});

// Texts the window shows outside its page once `shown` holds for them.
const seenTexts = (what, shown, press) => seenIn(w.env, what, shown, press);
const has = (texts, text) => texts.some((t) => t.text === text);

// A small file system over the Downloads folder; false where mounting is not allowed.
function mountDownloads(options) {
  fs.mkdirSync(w.downloads, { recursive: true });
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', options, 'tmpfs', w.downloads], { stdio: 'ignore' });
  } catch (e) {
    return false;
  }
  mounted = true;
  return true;
}
function unmountDownloads() {
  execFileSync('umount', [w.downloads]);
  mounted = false;
}

const toast = () => w.inPage(`const t = document.querySelector('.toast'); return t && !t.hidden && t.textContent;`);

// One piece of noise (its PNG far larger than the small disk), its animation 1 s long.
const noisyPiece = `if (!images.bruit) {
    const pic = document.createElement('canvas');
    pic.width = pic.height = 160;
    const cx = pic.getContext('2d'), px = cx.createImageData(160, 160);
    for (let i = 0, x = 12345; i < px.data.length; i++) {
      x = (x * 1103515245 + 12345) >>> 0;
      px.data[i] = i % 4 === 3 ? 255 : x >>> 24;
    }
    cx.putImageData(px, 0, 0);
    await loadImageFromSrc('bruit', pic.toDataURL('image/png'));
    S.slots.push({ id: 'bruit', name: 'bruit', bone: S.bones[0].id, attachment: 'a',
      atts: { a: { type: 'region', image: 'bruit', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } } });
  }
  S.bones[0].x += 1;
  curAnim().duration = 1;
  refreshAll();`;

test('a name past 255 bytes is saved under a name cut to fit, its extension kept', async () => {
  const cases = [['a'.repeat(300) + '.json', 'a'.repeat(250) + '.json'], ['é'.repeat(127) + '.json', 'é'.repeat(125) + '.json']];
  for (const [asked, kept] of cases) {
    assert.equal(await w.inPage(`return saveFile(args[0], 'contenu');`, [asked]), true, asked);
    assert.equal(fs.readFileSync(path.join(w.downloads, kept), 'utf8'), 'contenu');
  }
});

const FAULTS = [
  { what: 'a full disk', options: 'size=8k', lang: 'fr',
    page: (f, dir) => `« ${f} » n'a pas été enregistré dans ${dir} : le disque est plein.`,
    bar: (dir) => `Le fichier n'a pas été enregistré dans ${dir} : le disque est plein` },
  { what: 'a read-only folder', options: 'ro,size=8k', lang: 'en',
    page: (f, dir) => `“${f}” was not saved in ${dir}: the folder is read-only.`,
    bar: (dir) => `The file was not saved in ${dir}: the folder is read-only` },
];

for (const fault of FAULTS) {
  test(`a save to ${fault.what} is not counted as saved, and the page, its exports and the bar say why`, async (t) => {
    await w.inPage(`setLang(${JSON.stringify(fault.lang)}); ${noisyPiece} return true;`);
    if (!mountDownloads(fault.options)) { t.skip('mounting needs root'); return; }
    try {
      assert.equal(await w.inPage('return saveProject();'), false);
      assert.equal(await until(toast, 'the notice'), fault.page('projet_marionnette.json', w.downloads));
      assert.equal(await w.inPage('return hasUnsavedChanges();'), true);
      await seenTexts('the bar', (texts) => has(texts, fault.bar(w.downloads)));
      await w.inPage(`document.querySelector('.toast').hidden = true; return true;`);
      assert.equal(await w.inPage('return exportSpine();'), false);
      assert.equal(await until(toast, 'the notice'), fault.page('personnage_spine.zip', w.downloads));
      for (const format of ['png', 'mp4']) {
        await w.inPage(`document.getElementById('bExportVid').click(); return true;`);
        await until(() => w.inPage(`return !document.getElementById('bExpGo').disabled;`), 'the encoder check');
        await w.inPage(`for (const [id, v] of [['expFmt', ${JSON.stringify(format)}], ['expSize', '512x512'], ['expFps', '24'], ['expLoops', '1']])
            document.getElementById(id).value = v;
          document.getElementById('expState').textContent = '';
          document.getElementById('bExpGo').click(); return true;`);
        const state = await until(() => w.inPage(`return !expBusy && document.getElementById('expState').textContent;`), 'the export', 120000);
        const file = await w.inPage(`return zipSafeName(curAnim().name) + (args[0] === 'png' ? '_png.zip' : '.mp4');`, [format]);
        const failed = fault.lang === 'fr' ? 'Export impossible : ' : 'Export failed: ';
        assert.equal(state, failed + fault.page(file, w.downloads), format);
        await w.inPage(`document.getElementById('bExpClose').click(); return true;`);
      }
      assert.deepEqual(fs.readdirSync(w.downloads), []);
      // The window knows the work is not saved: closing asks.
      await until(() => w.inPage('return hostUnsaved === true;'), 'the page telling the window');
      closeWindow(w.env);
      await seenTexts('the question', (texts) => has(texts, fault.lang === 'fr' ? 'Fermer Tarnwick ?' : 'Close Tarnwick?'),
        fault.lang === 'fr' ? 'Annuler' : 'Cancel');
    } finally {
      unmountDownloads();
    }
    // Once the file is on disk, the project is saved.
    assert.equal(await w.inPage('return saveProject();'), true);
    assert.equal(await w.inPage('return hasUnsavedChanges();'), false);
    assert.ok(fs.readdirSync(w.downloads).some((f) => /^projet_marionnette( \(\d+\))?\.json$/.test(f)));
  });
}

// WebKit drops a download clicked before the one before it started: the page hands
// them over one at a time, each told within a bound, even while the bridge is busy.
test('every file handed over lands: two of one name in one task, and a dozen during a save under load', async () => {
  await w.inPage(`setLang('fr'); ${squarePiece('carre', '#c33', 0)} S.bones[0].x += 1; refreshAll(); return true;`);
  const twice = await w.inPage(`return Promise.all([saveFile('deux.json', 'un'), saveFile('deux.json', 'deux')]);`);
  assert.deepEqual(twice, [true, true]);
  assert.deepEqual(['deux.json', 'deux (1).json'].map((f) => fs.readFileSync(path.join(w.downloads, f), 'utf8')).sort(), ['deux', 'un']);
  const out = await w.inPage(`const answered = (p) => p.then(() => true, () => true);
    const save = saveProject(), calls = [], files = [];
    for (let i = 0; i < 200; i++) calls.push(answered(TW_API('/api/status')));
    for (let i = 0; i < 20; i++) calls.push(answered(TW_API('/api/key', { key: 'test-key-0123456789abcdef' + i })));
    for (let i = 0; i < 12; i++) {
      files.push(saveFile('lot_' + i + '.txt', 'fichier ' + i));
      await new Promise((r) => setTimeout(r, 3));
    }
    return { saved: await save, calls: (await Promise.all(calls)).length, files: await Promise.all(files), unsaved: hasUnsavedChanges() };`);
  assert.deepEqual(out, { saved: true, calls: 220, files: Array(12).fill(true), unsaved: false });
  for (let i = 0; i < 12; i++) assert.equal(fs.readFileSync(path.join(w.downloads, `lot_${i}.txt`), 'utf8'), `fichier ${i}`);
  assert.ok(fs.existsSync(path.join(w.downloads, 'projet_marionnette.json')));
});

// A crash or a power cut while a file is written leaves no broken file that looks whole.
test('a download is written under a partial name: its own name appears only on the whole file', async () => {
  const size = 48 << 20, seen = [];
  fs.mkdirSync(w.downloads, { recursive: true });
  const watcher = fs.watch(w.downloads, (event, name) => {
    if (name === 'gros.bin') seen.push(fs.statSync(path.join(w.downloads, name), { throwIfNoEntry: false })?.size ?? -1);
  });
  try {
    assert.equal(await w.inPage(`return saveFile('gros.bin', new Blob([new Uint8Array(args[0]).fill(7)]));`, [size]), true);
    await until(() => seen.length > 0, 'the name to appear');
  } finally {
    watcher.close();
  }
  assert.ok(seen.every((n) => n === size || n === -1), JSON.stringify(seen));
  assert.equal(fs.statSync(path.join(w.downloads, 'gros.bin')).size, size);
  assert.deepEqual(fs.readdirSync(w.downloads).filter((f) => f.endsWith('.part')), []);
});

// This machine has no program for folders (`gio mime inode/directory` lists none).
test('« Afficher le dossier » with no program for folders says the folder could not be shown, with its path', async () => {
  await w.inPage(`setLang('fr'); return saveFile('dossier.json', 'x');`);
  await seenTexts('the bar', (texts) => has(texts, `Fichier enregistré : dossier.json dans ${w.downloads}`), 'Afficher le dossier');
  await seenTexts('the failure', (texts) => has(texts, `Le dossier n'a pas pu être affiché : ${w.downloads}`));
});

test('at 1000 × 640 the bar after a save shrinks nothing, covers the rail\'s tools for a few seconds at most, and its close button has a name', async () => {
  await w.webdriver('POST', `${w.session}/window/rect`, { width: 1000, height: 640 });
  const layout = () => w.inPage(`const box = (e) => e.getBoundingClientRect();
    const tools = [...document.querySelectorAll('.tools button')].map((b) => box(b).bottom);
    return { page: innerHeight, toolsEnd: Math.max(...tools), stageEnd: box(document.getElementById('stageWrap')).bottom };`);
  try {
    await until(async () => (await layout()).page === 640, 'the page at 640 px');
    await w.inPage(`setLang('fr'); return saveFile('petit.json', 'x');`);
    const bar = await seenTexts('the bar', (texts) => has(texts, `Fichier enregistré : petit.json dans ${w.downloads}`));
    assert.ok(bar.some((t) => t.role === 'button' && t.text === 'Fermer'), JSON.stringify(bar));
    const shown = await layout();
    assert.equal(shown.page, 640);
    assert.ok(shown.toolsEnd <= shown.stageEnd, JSON.stringify(shown));
    await seenTexts('the bar to go', (texts) => !texts.some((t) => t.text.includes('petit.json')));
  } finally {
    await w.webdriver('POST', `${w.session}/window/rect`, { width: 1440, height: 900 });
  }
});

// The window writes the PNGs of pictures made in the page itself, in runs of rows on
// several workers: WebKit reads each back as the very pixels (see-through ones left clear,
// an opaque picture without its alpha).
test('the PNG the window makes of a picture made in the page holds its pixels', async (t) => {
  for (const [name, opaque, type] of [['with see-through pixels', false, 6], ['opaque', true, 2]]) {
    await t.test(name, async () => {
      const out = await w.inPage(`const [opaque] = args, W = 300, H = 170;
        const cv = document.createElement('canvas');
        cv.width = W; cv.height = H;
        const cx = cv.getContext('2d', { willReadFrequently: true }), px = cx.createImageData(W, H);
        for (let i = 0, x = 777; i < px.data.length; i += 4) {
          x = (x * 1103515245 + 12345) >>> 0;
          const clear = !opaque && (x >>> 28) < 5;
          px.data.set(clear ? [0, 0, 0, 0] : [x >>> 24, (x >>> 16) & 255, (i >> 2) % 256, 255], i);
        }
        cx.putImageData(px, 0, 0);
        const given = cx.getImageData(0, 0, W, H).data;
        PNG_RUN_PIXELS = 20000;
        const src = await pictureSrc(madePicture(cv, W, H, alphaOfRGBA(given)));
        const bytes = dataURLBytes(src), img = await createImageBitmap(dataURLBlob(src));
        const back = document.createElement('canvas');
        back.width = W; back.height = H;
        const bx = back.getContext('2d', { willReadFrequently: true });
        bx.drawImage(img, 0, 0);
        const read = bx.getImageData(0, 0, W, H).data;
        let differ = 0;
        for (let i = 0; i < read.length; i++) if (read[i] !== given[i]) differ++;
        return { type: bytes[25], runs: pngRunRows(W, H).length, differ };`, [opaque]);
      assert.deepEqual(out, { type, runs: 3, differ: 0 });
    });
  }
});
