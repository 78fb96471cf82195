'use strict';
// The cut, the quality check's pictures and drawing to rig do their pixel work as
// jobs: in the editor's worker, or on the page where there is none, with the same
// pieces and verdicts as the work done on the page directly.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser.js');
const F = require('../unit/rig_fixture.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const THREADS = [
  { name: 'in the worker', init: undefined, worker: true },
  { name: 'on the page, without Worker', init: () => { delete window.Worker; }, worker: false },
];

// In the page: a 240 × 160 figure in three colours on one piece, three bones along it;
// the cut by the job and the same layout made here, and the verdicts of its pieces.
async function cutAndJudge() {
  const cv = newCanvas(240, 160), g = cv.getContext('2d');
  g.fillStyle = '#3d7fd1'; g.fillRect(20, 40, 90, 80);
  g.fillStyle = '#c9475c'; g.beginPath(); g.arc(150, 80, 36, 0, 7); g.fill();
  g.fillStyle = 'rgba(74, 155, 94, 0.6)'; g.fillRect(190, 60, 40, 40);
  await loadImageFromSrc('perso', cv.toDataURL('image/png'));
  const bone = (id, x, y, length) => ({ id, name: id, parent: 'root', x, y, rotation: 0, scaleX: 1, scaleY: 1, length });
  S = { bones: [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 }, bone('os_a', -100, 0, 90), bone('os_b', 0, 0, 60), bone('os_c', 70, 0, 40)],
    slots: [{ id: 's1', name: 'perso', bone: 'root', attachment: 'perso', atts: { perso: { type: 'region', image: 'perso', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } } }],
    anims: [], cons: [], skins: [], events: [], mixes: [] };
  ensureModel();
  refreshAll();
  const im = imageOf('perso'), rg = newCanvas(im.w, im.h).getContext('2d');
  rg.drawImage(im.img, 0, 0);
  const rgba = rg.getImageData(0, 0, im.w, im.h).data;
  const pose = computePose(false, 0), segs = cutBones().map((b) => boneSegment(pose, b));
  const read = (img, w, h) => { const c = newCanvas(w, h).getContext('2d'); c.drawImage(img, 0, 0); return Array.from(c.getImageData(0, 0, w, h).data); };
  const want = [];
  for (const p of cutLayout(alphaOfRGBA(rgba), im.w, im.h, M.I, segs, 4)) {
    const data = new ImageData(cutPixels(rgba, im.w, p), p.w + 2, p.h + 2);
    const img = await createImageBitmap(data, { premultiplyAlpha: 'premultiply' });
    want.push({ seg: p.seg, box: [p.x0, p.y0, p.w, p.h], alpha: Array.from(alphaOfRGBA(data.data)), px: read(img, p.w + 2, p.h + 2) });
  }
  const got = (await cutPictures(im, M.I, segs, 4)).map((p) => ({ seg: p.seg, box: [p.x0, p.y0, p.w, p.h], alpha: Array.from(p.alpha), px: read(p.img, p.w + 2, p.h + 2) }));
  const made = await cutSlotByBones(S.slots[0], 'perso', 4);
  // The pieces' pictures hold no PNG yet: the verdict job gets bitmaps of them.
  await qaVerdictsAhead();
  const ahead = qaImagesInUse().map((n) => qaImage(n));
  for (const n of qaImagesInUse()) qaForgetPixels(n);
  const here = qaImagesInUse().map((n) => qaImage(n));
  return { want, got, made, ahead, here, worker: !!(await startJobWorker()) };
}

test('a cut and its pieces\' verdicts: the same as the work done on the page', async (t) => {
  for (const thread of THREADS) {
    await t.test(thread.name, async () => {
      const page = await env.page({ init: thread.init, storage: { tw_help_seen: '1' } });
      await page.waitForFunction(() => typeof cutSlotByBones === 'function');
      const r = await page.evaluate(cutAndJudge);
      assert.equal(r.want.length, 3);
      assert.deepEqual(r.got, r.want);
      assert.equal(r.made, 3);
      assert.deepEqual(r.ahead, r.here);
      assert.equal(r.worker, thread.worker);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});

// The front-view fixture rigged, the image model answering each edit with the picture
// it was given: the pieces' meshes and pictures.
async function rigged({ W, H, d, pts }) {
  window.TW_API = async (route, body) => (route === '/api/perso/planche' ? { image: body.image } : {});
  await rigDrawing(bytesCanvas(Uint8ClampedArray.from(d), W, H), pts, { fill: true });
  const read = (im) => { const c = newCanvas(im.w, im.h).getContext('2d'); c.drawImage(im.img, 0, 0); return Array.from(c.getImageData(0, 0, im.w, im.h).data); };
  return { slots: JSON.parse(JSON.stringify(S.slots)), pictures: S.slots.map((s) => read(imageOf(s.attachment))), worker: !!(await startJobWorker()) };
}

test('drawing to rig gives the same pieces in the worker and on the page', async () => {
  const fig = F.frontFigure();
  const out = [];
  for (const thread of THREADS) {
    const page = await env.page({ init: thread.init, storage: { tw_help_seen: '1' } });
    await page.waitForFunction(() => typeof rigDrawing === 'function');
    out.push(await page.evaluate(rigged, { W: fig.W, H: fig.H, d: Array.from(fig.d), pts: fig.pts }));
    assert.deepEqual(page.errors, [], thread.name);
    await page.context().close();
  }
  assert.deepEqual(out.map((o) => o.worker), THREADS.map((t) => t.worker));
  assert.deepEqual(out[0].slots.map((s) => s.name), ['corps', 'bras_g', 'bras_d']);
  assert.deepEqual(out[1].slots, out[0].slots);
  assert.deepEqual(out[1].pictures, out[0].pictures);
});

// In the page: a made picture of 300 × 200, rows of many colours, sent to the PNG job a
// few rows a band (the last band shorter); its PNG's pixels against the picture's own.
// Then one whose bitmap is gone: the job fails with a message rather than waiting.
async function bandedPNG() {
  const w = 300, h = 200, cv = newCanvas(w, h), g = cv.getContext('2d');
  for (let y = 0; y < h; y++) { g.fillStyle = `rgba(${y}, ${(7 * y) % 256}, ${255 - y}, ${0.3 + (y % 7) / 10})`; g.fillRect(y % 50, y, w - 2 * (y % 50), 1); }
  const pixels = (img) => { const c = newCanvas(w, h).getContext('2d'); c.drawImage(img, 0, 0); return Array.from(c.getImageData(0, 0, w, h).data); };
  PICTURE_BAND_PIXELS = 7 * w;
  const entry = madePicture(await createImageBitmap(cv), w, h, null);
  const want = pixels(entry.img);
  const src = await pictureSrc(entry);
  const got = pixels((await decodeImage('p', src)).img);
  const gone = madePicture(await createImageBitmap(cv), w, h, null);
  gone.img.close();
  const failed = await pictureSrcBlob(gone).then(() => 'made', (e) => e.message);
  return { same: got.every((v, i) => v === want[i]), length: got.length, failed, worker: !!(await startJobWorker()) };
}

test('a picture goes to a job in bands of rows, whole, and a lost one fails the job', async (t) => {
  for (const thread of THREADS) {
    await t.test(thread.name, async () => {
      const page = await env.page({ init: thread.init, storage: { tw_help_seen: '1' } });
      await page.waitForFunction(() => typeof pictureSrc === 'function');
      const r = await page.evaluate(bandedPNG);
      assert.deepEqual(r, { same: true, length: 300 * 200 * 4, failed: 'Image illisible.', worker: thread.worker });
      assert.deepEqual(page.errors, []);
      await page.context().close();
    });
  }
});
