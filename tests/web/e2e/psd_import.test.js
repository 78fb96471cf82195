'use strict';
// PSD files from outside writers dropped on the stage or chosen in the library.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser.js');
const { installStageImage } = require('../lib/stage_image.js');
const W = require('../lib/psd_writers.js');
const C = require('../lib/psd_craft.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

// Smooth pictures: the stage samples them where the document has them.
const gradient = (w, h, a) => W.picture(w, h, (x, y) => [40 + 200 * x / w | 0, 60 + 150 * y / h | 0, 120, a(x, y)]);
const DOC = { w: 160, h: 120 };
const LAYERS = [
  { name: 'fond', left: 0, top: 0, picture: W.picture(160, 120, (x, y) => [230, 200 - y, 90 + x / 2 | 0, 255]) },
  { name: 'corps', left: 40, top: 30, picture: gradient(60, 70, (x) => (x < 10 ? 0 : 255)) },
  { name: 'bras.L', left: 96, top: 40, picture: gradient(30, 20, () => 160) },
  { name: 'cape', left: 10, top: 10, hidden: true, picture: gradient(50, 50, () => 255) },
];

function agDocument() {
  const layer = (L) => ({ name: L.name, left: L.left, top: L.top, hidden: !!L.hidden, imageData: L.picture });
  return { width: DOC.w, height: DOC.h, children: LAYERS.map(layer) };
}

// Visible layers laid over each other, bottom first.
function flatten() {
  const out = new Float64Array(DOC.w * DOC.h * 3);
  for (const L of LAYERS.filter((l) => !l.hidden)) {
    const p = L.picture;
    for (let y = 0; y < p.height; y++) {
      for (let x = 0; x < p.width; x++) {
        const s = (y * p.width + x) * 4, d = ((y + L.top) * DOC.w + x + L.left) * 3, a = p.data[s + 3] / 255;
        for (let k = 0; k < 3; k++) out[d + k] = out[d + k] * (1 - a) + p.data[s + k] * a;
      }
    }
  }
  return out;
}

async function editor(init) {
  const page = await env.page({ storage: { tw_help_seen: '1' }, init });
  await page.evaluate(installStageImage);
  return page;
}

// Files made in the page from bytes of the test.
function filesIn(page, files) {
  return page.evaluateHandle((list) => list.map(({ name, type, b64 }) => new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name, { type })),
    files.map((f) => ({ name: f.name, type: f.type || '', b64: Buffer.from(f.bytes).toString('base64') })));
}

async function drop(page, files) {
  const dt = await page.evaluateHandle(async (list) => {
    const d = new DataTransfer();
    for (const f of list) d.items.add(f);
    return d;
  }, await filesIn(page, files));
  await page.dispatchEvent('#stageWrap', 'drop', { dataTransfer: dt });
}

// The step's notice, not its progress line (shown when a loaded machine takes over a second).
const toastText = (page) => page.waitForFunction(() => {
  const t = document.querySelector('.toast');
  return t && !t.hidden && !/^Import du PSD : \d+ %$/.test(t.textContent) && t.textContent;
}).then((h) => h.jsonValue());

// The pixel work runs in the editor's worker; a page without one does the same work itself.
const THREADS = [
  { name: 'in the worker', init: undefined, worker: true },
  { name: 'on the page, without Worker', init: () => { delete window.Worker; }, worker: false },
];

test('a layered PSD dropped on the stage: one piece per layer, at its place', async (t) => {
  for (const thread of THREADS) await t.test(thread.name, () => layeredPSD(thread));
});

async function layeredPSD(thread) {
  const page = await editor(thread.init);
  await drop(page, [{ name: 'Perso.PSD', bytes: W.agPSD(agDocument()) }]);
  assert.equal(await toastText(page), '4 calques importés depuis le PSD, dont 1 cachés.');
  const slots = await page.evaluate(() => S.slots.map((s) => ({ name: s.name, bone: s.bone, attachment: s.attachment, at: [s.atts[Object.keys(s.atts)[0]].x, s.atts[Object.keys(s.atts)[0]].y] })));
  assert.deepEqual(slots, [
    { name: 'fond', bone: 'root', attachment: 'fond', at: [0, 60] },
    { name: 'corps', bone: 'root', attachment: 'corps', at: [-10, 55] },
    { name: 'bras_L', bone: 'root', attachment: 'bras_L', at: [31, 70] },
    { name: 'cape', bone: 'root', attachment: null, at: [-45, 85] },
  ]);
  // One stage pixel per document pixel, the document's pixels on whole stage pixels.
  const shot = await page.evaluate(() => {
    V.showBones = false;
    const b = stageBox();
    Object.assign(V, { zoom: 1, panX: Math.round(b.w / 2) - b.w / 2, panY: Math.round(0.82 * b.h) - 0.82 * b.h + 60 });
    const [x0, y0] = w2s([-80, 120]);
    const im = stageImage();
    return { x0, y0, w: im.width, data: Array.from(im.data) };
  });
  const flat = flatten();
  let worst = 0;
  for (let y = 0; y < DOC.h; y++) {
    for (let x = 0; x < DOC.w; x++) {
      const s = ((y + shot.y0) * shot.w + x + shot.x0) * 4, d = (y * DOC.w + x) * 3;
      for (let k = 0; k < 3; k++) worst = Math.max(worst, Math.abs(shot.data[s + k] - flat[d + k]));
    }
  }
  assert.ok(worst <= 3, 'largest difference from the flattened document: ' + worst);
  await savedLayers(page);
  assert.equal(await page.evaluate(async () => !!(await startJobWorker())), thread.worker);
  assert.deepEqual(page.errors, []);
}

// Layer PNGs are made only when something reads them: the project file gets each
// layer's own pixels, and every later reader the same bytes.
async function savedLayers(page) {
  const out = await page.evaluate(async () => {
    const before = Object.values(images).map(hasPictureSrc);
    const shown = [...document.querySelectorAll('#lib .th img')];
    const thumbs = shown.map((i) => i.src.slice(0, 15));
    // Each small picture, wherever it was made, against the one the page makes of that layer.
    const read = (img, w, h) => { const c = newCanvas(w, h).getContext('2d'); c.drawImage(img, 0, 0); return c.getImageData(0, 0, w, h).data; };
    let thumbWorst = 0;
    for (const [i, im] of Object.values(images).entries()) {
      const here = thumbCanvas(im.img, im.w, im.h, newCanvas), got = await decodeImage('t', shown[i].src);
      if (got.w !== here.width || got.h !== here.height) thumbWorst = Infinity;
      const a = read(got.img, here.width, here.height), b = read(here, here.width, here.height);
      for (let k = 0; k < a.length; k++) thumbWorst = Math.max(thumbWorst, Math.abs(a[k] - b[k]));
    }
    const unsaved = hasUnsavedChanges();
    let text = '';
    window.saveFile = async (name, data) => { text = await data.text(); return true; };
    await saveProject();
    const file = JSON.parse(text).images;
    const pixels = {};
    for (const [k, { src }] of Object.entries(file)) {
      const im = await decodeImage(k, src);
      const cv = newCanvas(im.w, im.h), cx = cv.getContext('2d');
      cx.drawImage(im.img, 0, 0);
      pixels[k] = Array.from(cx.getImageData(0, 0, im.w, im.h).data);
    }
    return { before, thumbs, thumbWorst, unsaved, after: hasUnsavedChanges(), same: Object.keys(file).every((k) => images[k].src === file[k].src), whole: text === JSON.stringify(saveProjectData()), pixels };
  });
  assert.deepEqual(out.before, [false, false, false, false], 'no PNG made by the import');
  assert.deepEqual(out.thumbs, Array(4).fill('data:image/png;'), 'the library shows every layer');
  assert.ok(out.thumbWorst <= 1, 'each layer\'s small picture shows that layer: largest difference ' + out.thumbWorst);
  assert.deepEqual([out.unsaved, out.after, out.same, out.whole], [true, false, true, true], 'saved, and the PNGs made off the page are those the page makes');
  for (const L of LAYERS) {
    const got = out.pixels[L.name.replace('.', '_')], want = L.picture.data;
    let worst = 0;
    for (let i = 0; i < want.length; i++) worst = Math.max(worst, want[i - (i % 4) + 3] ? Math.abs(got[i] - want[i]) : got[i - (i % 4) + 3]);
    assert.ok(worst <= 1, `${L.name}: saved pixels differ from the layer by ${worst}`);
  }
}

test('PSD import edge cases', async (t) => {
  const page = await editor();
  const run = (files) => page.evaluate(async (h) => {
    try { await addFiles(h); return { ok: true }; } catch (e) { return { error: e.message }; }
  }, files);
  await t.test('a document 1000 × 800 places a layer 100..300 × 200..400 at x −300, y 500', async () => {
    const bytes = W.agPSD({ width: 1000, height: 800, children: [{ name: 'a', left: 100, top: 200, imageData: W.noise(200, 200, 5, false) }] });
    await run(await filesIn(page, [{ name: 'a.psd', bytes }]));
    assert.deepEqual(await page.evaluate(() => { const s = S.slots[S.slots.length - 1]; return [s.atts.a.x, s.atts.a.y]; }), [-300, 500]);
  });
  await t.test('a layer named like an existing picture gets name_2', async () => {
    const bytes = W.agPSD({ width: 20, height: 20, children: [{ name: 'a', left: 0, top: 0, imageData: W.noise(4, 4, 6, false) }] });
    await run(await filesIn(page, [{ name: 'b.psd', bytes }]));
    assert.deepEqual(await page.evaluate(() => { const s = S.slots[S.slots.length - 1]; return [s.name, s.attachment, Object.keys(images)]; }), ['a_2', 'a_2', ['a', 'a_2']]);
  });
  await t.test('two PNGs and a PSD: the pictures first, then the layers, two undo steps', async () => {
    const png = (name, colour) => page.evaluate(([c]) => { const cv = document.createElement('canvas'); cv.width = cv.height = 8; const g = cv.getContext('2d'); g.fillStyle = c; g.fillRect(0, 0, 8, 8); return cv.toDataURL(); }, [colour])
      .then((url) => ({ name, type: 'image/png', bytes: Buffer.from(url.split(',')[1], 'base64') }));
    const psd = { name: 'c.PSD', bytes: W.magickPSD(20, 20, [{ name: 'lay', left: 2, top: 3, picture: W.noise(5, 5, 7, true) }], 'RLE') };
    const before = await page.evaluate(() => [S.slots.length, undoS.length]);
    await run(await filesIn(page, [psd, await png('p1.png', '#f00'), await png('p2.png', '#0f0')]));
    const after = await page.evaluate(() => [S.slots.slice(-3).map((s) => s.name), undoS.length]);
    assert.deepEqual(after, [['p1', 'p2', 'lay'], before[1] + 2]);
    await page.evaluate(() => undo());
    assert.deepEqual(await page.evaluate(() => S.slots.slice(-2).map((s) => s.name)), ['p1', 'p2']);
  });
  await t.test('a refused PSD stops the PSD files after it; those before it stay', async () => {
    const good = (name) => ({ name, bytes: W.agPSD({ width: 20, height: 20, children: [{ name, left: 0, top: 0, imageData: W.noise(4, 4, 8, false) }] }) });
    const before = await page.evaluate(() => S.slots.length);
    const res = await run(await filesIn(page, [good('g1.psd'), { name: 'bad.psd', bytes: Buffer.from('not a psd at all') }, good('g2.psd')]));
    assert.deepEqual(res, { error: "Ce fichier n'est pas un PSD." });
    assert.deepEqual(await page.evaluate(() => S.slots.slice(-1).map((s) => s.name)), ['g1_psd']);
    assert.equal(await page.evaluate(() => S.slots.length), before + 1);
  });
  assert.deepEqual(page.errors, []);
});

test('hostile PSD files leave the project as it was, with a notice', async () => {
  const page = await editor();
  await drop(page, [{ name: 'ok.psd', bytes: W.agPSD(agDocument()) }]);
  await toastText(page);
  const good = W.agPSD(agDocument());
  const huge = W.agPSD({ width: 20, height: 20, children: [{ name: 'big', left: 0, top: 0, imageData: W.noise(4, 4, 9, false) }] });
  // The layer's bottom and right claim 100 000 px: the record's rectangle is right after the count.
  const dv = new DataView(huge.buffer, huge.byteOffset);
  let p = 26; p += 4 + dv.getUint32(p); p += 4 + dv.getUint32(p); p += 4 + 4 + 2;
  dv.setInt32(p + 8, 100000); dv.setInt32(p + 12, 100000);
  const bomb = Buffer.concat([Buffer.from([0, 2]), await C.zipBomb(4 << 20)]);
  const cases = [
    ['cut in its layer records', good.subarray(0, 200), /^PSD incomplet ou endommagé/],
    ['an 8192 × 8192 layer of 150 bytes', C.oneLayer(8192, 8192, [C.rawCh(0, [])]), /^PSD endommagé : les pixels du calque « calque »/],
    ['a 4 MiB zip bomb for a 64 × 64 layer', C.oneLayer(64, 64, [[0, bomb]]), /^PSD endommagé : les pixels du calque « calque »/],
    ['10 000 layers', C.manyLayers(10000), /^PSD trop grand : 10000 calques/],
    ['a 100 000 × 100 000 layer', huge, /^Calque trop grand : « big »/],
    ['not a PSD', Buffer.from('8BPX and more'), /^Ce fichier n'est pas un PSD\.$/],
  ];
  for (const [name, bytes, msg] of cases) {
    const before = await page.evaluate(() => [JSON.stringify(S), undoS.length, Object.keys(images).length]);
    await page.evaluate(() => { document.querySelector('.toast').hidden = true; });
    await drop(page, [{ name: 'x.psd', bytes }]);
    assert.match(await toastText(page), msg, name);
    assert.deepEqual(await page.evaluate(() => [JSON.stringify(S), undoS.length, Object.keys(images).length]), before, name);
  }
  assert.deepEqual(page.errors, []);
});

// A right header over garbage data loads as a picture of the right size: it must still
// decode whole before it becomes a piece.
test('a PNG whose data does not decode is refused by its file name; nothing is added', async () => {
  const page = await editor();
  const garbage = Buffer.from(await page.evaluate(() => {
    const cv = document.createElement('canvas');
    cv.width = cv.height = 16;
    const b = Uint8Array.from(atob(cv.toDataURL('image/png').split(',')[1]), (c) => c.charCodeAt(0));
    // the IDAT chunk's data, after the signature (8) and IHDR (25) and its own head (8)
    for (let i = 41; i < b.length - 20; i++) b[i] = (i * 7919) & 255;
    return btoa(String.fromCharCode(...b));
  }), 'base64');
  const before = await page.evaluate(() => [S.slots.length, undoS.length, Object.keys(images).length]);
  await drop(page, [{ name: 'ok.psd', bytes: W.agPSD({ width: 8, height: 8, children: [{ name: 'p', left: 0, top: 0, imageData: W.noise(4, 4, 3, false) }] }) },
    { name: 'bras cassé.png', type: 'image/png', bytes: garbage }]);
  assert.equal(await toastText(page), 'Image illisible : bras cassé.png');
  assert.deepEqual(await page.evaluate(() => [S.slots.length, undoS.length, Object.keys(images).length]), before);
  assert.deepEqual(page.errors, []);
});
