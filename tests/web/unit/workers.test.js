'use strict';
// The job client: a job runs in the editor's worker, or on the page where the worker
// cannot start, with the same result; errors and progress come back either way.
const test = require('node:test');
const assert = require('node:assert');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const { workerClass, PIXEL_GLOBALS } = require('../lib/fake_worker.js');
const C = require('../lib/psd_craft.js');

const base = { TextEncoder, Blob, DecompressionStream, MessageChannel, performance, ...PIXEL_GLOBALS };
// The page's own canvas is a plain one here too.
function page(globals = {}) {
  const ctx = loadScripts(editorScripts(['core', 'io']), { ...base, ...globals });
  ctx.newCanvas = (w, h) => new PIXEL_GLOBALS.OffscreenCanvas(w, h);
  return ctx;
}

// A 2 × 3 layer, one raw channel of each kind.
const FILE = C.oneLayer(2, 3, [C.rawCh(-1, [255, 128, 0, 255, 64, 255]), C.rawCh(0, [1, 2, 3, 4, 5, 6]), C.rawCh(1, [7, 8, 9, 10, 11, 12]), C.rawCh(2, [13, 14, 15, 16, 17, 18])]);
const PIXELS = [1, 7, 13, 255, 2, 8, 14, 128, 3, 9, 15, 0, 4, 10, 16, 255, 5, 11, 17, 64, 6, 12, 18, 255];

function importJob(ctx, file = FILE, options = {}) {
  const bytes = Uint8Array.from(file).buffer;
  return ctx.runJob('psd_layers', { file: bytes }, { transfer: [bytes], ...options });
}

const STARTS = [
  { name: 'the worker runs it', globals: { Worker: workerClass(base) }, worker: true },
  { name: 'no Worker: the page runs it', globals: {}, worker: false },
  { name: 'the page refuses the worker', globals: { Worker: workerClass(base, { start: 'throws' }) }, worker: false },
  { name: 'the worker script fails to load', globals: { Worker: workerClass(base, { start: 'fails' }) }, worker: false },
  { name: 'no OffscreenCanvas: the page runs it', globals: { Worker: workerClass(base), OffscreenCanvas: undefined }, worker: false },
];

test('a job gives the same result wherever it runs', async (t) => {
  for (const s of STARTS) {
    await t.test(s.name, async () => {
      const ctx = page(s.globals);
      const out = await importJob(ctx);
      assert.deepStrictEqual([out.docW, out.docH, out.layers.length], [2, 3, 1]);
      assert.deepStrictEqual([...out.layers[0].img.data], PIXELS);
      assert.deepStrictEqual([...out.layers[0].alpha], [255, 128, 0, 255, 64, 255]);
      assert.strictEqual(!!(await ctx.startJobWorker()), s.worker);
      // A file is read where the job runs: the same layers as from its bytes.
      const fromFile = await ctx.runJob('psd_layers', { file: new Blob([FILE]) });
      assert.deepStrictEqual([...fromFile.layers[0].img.data], PIXELS);
      // The file's bytes moved to the worker: nothing of them is left on the page.
      if (s.worker) {
        const bytes = Uint8Array.from(FILE).buffer;
        await ctx.runJob('psd_layers', { file: bytes }, { transfer: [bytes] });
        assert.strictEqual(bytes.byteLength, 0);
      }
    });
  }
});

test('a refusal comes back with its message, its fields and the page\'s language', async (t) => {
  const cases = [
    { lang: 'fr', file: Buffer.from('8BPX and more'), msg: "Ce fichier n'est pas un PSD." },
    { lang: 'en', file: FILE.subarray(0, 60), msg: /^Incomplete or damaged PSD: / },
  ];
  for (const where of STARTS.slice(0, 2)) {
    for (const c of cases) {
      await t.test(where.name + ', ' + c.lang, async () => {
        const ctx = page(where.globals);
        ctx.I18N.lang = c.lang;
        await assert.rejects(importJob(ctx, c.file), (e) => e.psd === true && (c.msg instanceof RegExp ? c.msg.test(e.message) : e.message === c.msg));
      });
    }
  }
  await t.test('an unknown job name is refused at once', async () => {
    await assert.rejects(page().runJob('nothing', {}), /travail inconnu : nothing/);
  });
});

test('progress comes back through the worker, up to the whole', async () => {
  const ctx = page({ Worker: workerClass(base) });
  const seen = [];
  await importJob(ctx, FILE, { onProgress: (done, total) => seen.push([done, total]) });
  assert.deepStrictEqual(seen, [[6, 6]]);
});

test('a worker lost while a job runs fails that job; the next job starts a new one', async () => {
  const ctx = page({ Worker: workerClass(base) });
  const first = await ctx.startJobWorker();
  // Lost once the job has reported, before its result.
  const running = importJob(ctx, FILE, { onProgress: () => first.onerror({ preventDefault() {} }) });
  await assert.rejects(running, /Le calcul en arrière-plan s’est arrêté/);
  assert.strictEqual(first.terminated, true);
  const out = await importJob(ctx);
  assert.strictEqual(out.layers.length, 1);
  assert.notStrictEqual(await ctx.startJobWorker(), first);
});

// The status line of a long step: nothing in its first second, then its share or count.
test('a step over a second shows its name and its share', () => {
  const cases = [
    { lang: 'fr', at: [0, 1500], args: [[1, 4], [2, 4]], shown: ['Import du PSD : 50 %'] },
    { lang: 'en', at: [0, 1500], args: [[1, 4], [3, 4]], shown: ['PSD import: 75%'] },
    { lang: 'fr', at: [0, 400], args: [[1, 4], [4, 4]], shown: [] },
    { lang: 'fr', at: [1200, 1300, 1400], args: [[7, 0], [7, 0], [8, 0]], shown: ['Import du PSD : 7', 'Import du PSD : 8'] },
  ];
  for (const c of cases) {
    let now = 0;
    const ctx = page({ performance: { now: () => now } });
    const shown = [];
    ctx.toast = (msg) => shown.push(msg);
    ctx.I18N.lang = c.lang;
    const progress = ctx.progressLine(ctx.LG('Import du PSD', 'PSD import'), null);
    c.args.forEach(([done, total], i) => { now = c.at[i]; progress(done, total); });
    assert.deepStrictEqual(plain(shown), c.shown);
  }
});

test('a copy made a slice at a time holds every element once, and is the job\'s own', async () => {
  const ctx = page();
  ctx.COPY_SLICE = 3;
  for (const a of [Uint8Array.from({ length: 10 }, (_, i) => i + 1), new Uint8ClampedArray(0), Float32Array.of(0.5, 2)]) {
    const copy = await ctx.ownCopy(a);
    assert.deepStrictEqual([copy.constructor.name, [...copy]], [a.constructor.name, [...a]]);
    if (a.length) { copy[0] = 99; assert.notStrictEqual(a[0], 99); }
  }
});

// Several workers: each job takes a free one; a worker lost takes only its own jobs; where
// none can start, the page runs the jobs, one at a time.
test('jobs share the workers, a lost one takes only its own jobs', async (t) => {
  await t.test('each job takes a free worker', async () => {
    let started = 0;
    const Fake = workerClass(base);
    const ctx = page({ Worker: class extends Fake { constructor(url) { super(url); started++; } } });
    ctx.JOB_WORKERS = 3;
    const outs = await Promise.all([1, 2, 3, 4].map(() => importJob(ctx)));
    assert.deepStrictEqual(outs.map((o) => [...o.layers[0].img.data]), [PIXELS, PIXELS, PIXELS, PIXELS]);
    assert.strictEqual(started, 3);
    const w0 = await ctx.startJobWorker();
    const lost = importJob(ctx, FILE, { onProgress: () => w0.onerror({ preventDefault() {} }) });
    const other = importJob(ctx);
    await assert.rejects(lost, /Le calcul en arrière-plan s’est arrêté/);
    assert.strictEqual((await other).layers.length, 1);
  });
  await t.test('no worker starts: the page runs them one at a time', async () => {
    const ctx = page({ Worker: workerClass(base, { start: 'fails' }) });
    ctx.JOB_WORKERS = 3;
    const outs = await Promise.all([1, 2, 3].map(() => importJob(ctx)));
    assert.deepStrictEqual(outs.map((o) => o.layers.length), [1, 1, 1]);
    assert.strictEqual(ctx.$('jobSlots').length, 1);
  });
});
