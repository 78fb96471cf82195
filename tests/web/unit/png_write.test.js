'use strict';
// The window's own PNGs: a picture's rows deflated in runs (several workers at once) and
// joined make one PNG that any decoder reads back as the very pixels given.
const test = require('node:test');
const assert = require('node:assert');
const zlib = require('node:zlib');
const { loadScripts, editorScripts } = require('../lib/load.js');
const { workerClass, PIXEL_GLOBALS } = require('../lib/fake_worker.js');
const { rng } = require('../lib/rng.js');

const base = { TextEncoder, Blob, MessageChannel, performance, ...PIXEL_GLOBALS };
const page = (globals = {}) => loadScripts(editorScripts(['core', 'io']), { ...base, ...globals });

// The pixels a decoder reads from a PNG: every chunk's CRC checked, the zlib stream
// inflated (its Adler-32 checked), each row unfiltered whatever its filter.
function decodePNG(bytes) {
  assert.deepStrictEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  const view = new DataView(bytes.buffer, bytes.byteOffset), chunks = [];
  for (let at = 8; at < bytes.length;) {
    const n = view.getUint32(at), type = bytes.subarray(at + 4, at + 8).toString('latin1');
    assert.strictEqual(view.getUint32(at + 8 + n), zlib.crc32(bytes.subarray(at + 4, at + 8 + n)), type + ' CRC');
    chunks.push({ type, data: bytes.subarray(at + 8, at + 8 + n) });
    at += 12 + n;
  }
  assert.deepStrictEqual([chunks[0].type, chunks.at(-1).type], ['IHDR', 'IEND']);
  const head = chunks[0].data, w = head.readUInt32BE(0), h = head.readUInt32BE(4), type = head[9];
  assert.deepStrictEqual([head[8], ...head.subarray(10)], [8, 0, 0, 0]);
  const raw = zlib.inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const n = { 2: 3, 6: 4 }[type], stride = w * n, out = new Uint8Array(stride * h);
  assert.strictEqual(raw.length, (stride + 1) * h);
  for (let y = 0; y < h; y++) {
    const f = raw[y * (stride + 1)], row = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const left = i >= n ? out[y * stride + i - n] : 0, up = y ? out[(y - 1) * stride + i] : 0, ul = y && i >= n ? out[(y - 1) * stride + i - n] : 0;
      const p = left + up - ul, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - ul);
      const pred = [0, left, up, (left + up) >> 1, pa <= pb && pa <= pc ? left : pb <= pc ? up : ul][f];
      out[y * stride + i] = (row[i] + pred) & 0xff;
    }
  }
  // RGB is opaque RGBA.
  const pixels = n === 4 ? out : Uint8Array.from({ length: w * h * 4 }, (_, i) => (i % 4 === 3 ? 255 : out[(i >> 2) * 3 + (i % 4)]));
  return { w, h, type, pixels };
}

const ALPHAS = {
  opaque: () => 255,
  'fully transparent': () => 0,
  'any alpha': (r) => Math.floor(r() * 256),
  'a gradient': (r, i, n) => Math.floor((255 * i) / n),
};

function pixelsOf(w, h, alpha, seed) {
  const r = rng(seed), px = new Uint8ClampedArray(w * h * 4);
  for (let i = 0; i < w * h; i++) {
    const a = alpha(r, i, w * h);
    px.set(a ? [r() * 256, r() * 256, r() * 256, a] : [0, 0, 0, 0], i * 4);
  }
  return px;
}

// The writer's PNG of `px`, its rows fed in bands of `band` rows, in runs of `runPixels`.
function writePNG(ctx, px, w, h, runPixels, band, opaque) {
  ctx.PNG_RUN_PIXELS = runPixels;
  const runs = ctx.pngRunRows(w, h).map(([y0, n], i, all) => {
    const run = ctx.pngRun(w, i === all.length - 1, opaque);
    for (let y = y0; y < y0 + n; y += band) run.rows(px.subarray(y * w * 4, Math.min(y + band, y0 + n) * w * 4));
    return run.end();
  });
  return { runs: runs.length, blob: ctx.pngFile(w, h, runs, opaque) };
}

test('the PNG holds the pixels it was given, whatever the size, the alpha and the runs', async (t) => {
  const ctx = page();
  const sizes = [[1, 1, 1 << 22, 1], [3, 2, 1, 1], [7, 5, 20, 2], [300, 41, 3000, 7], [1000, 9, 1 << 22, 4]];
  let seed = 1;
  for (const [w, h, runPixels, band] of sizes) {
    for (const [name, alpha] of Object.entries(ALPHAS)) {
      await t.test(`${w} × ${h}, ${name}, runs of ${runPixels} pixels`, async () => {
        const px = pixelsOf(w, h, alpha, seed++), opaque = ctx.allOpaque(ctx.alphaOfRGBA(px));
        if (name === 'opaque') assert.ok(opaque);
        const { runs, blob } = writePNG(ctx, px, w, h, runPixels, band, opaque);
        if (runPixels < w * h) assert.ok(runs > 1, 'several runs');
        assert.strictEqual(blob.type, 'image/png');
        const png = decodePNG(Buffer.from(await blob.arrayBuffer()));
        assert.deepStrictEqual([png.w, png.h, png.type], [w, h, opaque ? 2 : 6]);
        assert.ok(Buffer.from(png.pixels).equals(Buffer.from(px.buffer)), 'the same pixels');
      });
    }
  }
});

test('a row that is not whole is refused', () => {
  const run = page().pngRun(3, true);
  assert.throws(() => run.rows(new Uint8ClampedArray(13)), /incomplete rows|lignes incomplètes/);
});

// The window's save: each run of a picture's rows is a job that a free worker takes,
// its rows read once it starts; the runs joined make the picture's data URL, without
// its alpha when it is opaque.
test('in the window, a picture\'s runs go to several workers and make one PNG of its pixels', async (t) => {
  const W = 64, H = 50;
  for (const [name, type] of [['any alpha', 6], ['opaque', 2]]) {
    await t.test(name, async () => {
      const px = pixelsOf(W, H, ALPHAS[name], 99);
      let started = 0;
      const Fake = workerClass(base);
      // The picture's rows as the page would send them, drawn on the job's canvas there.
      class Worker extends Fake {
        constructor(url) {
          super(url);
          started++;
          const ctx = this.ctx, load = ctx.importScripts;
          ctx.importScripts = (...files) => {
            load(...files);
            ctx.inputCanvas = async ({ rows: [y, n] }) => {
              const cv = new PIXEL_GLOBALS.OffscreenCanvas(W, n);
              cv.data.set(px.subarray(y * W * 4, (y + n) * W * 4));
              return { cv, cx: cv.getContext('2d') };
            };
          };
        }
      }
      const ctx = page({ Worker, TW_DESKTOP: true });
      ctx.JOB_WORKERS = 3;
      ctx.PNG_RUN_PIXELS = 500;
      const asked = [];
      ctx.pictureInput = (im, rows) => { asked.push(rows); return { rows }; };
      const entry = ctx.madePicture({}, W, H, ctx.alphaOfRGBA(px));
      const src = await (await ctx.pictureSrcBlob(entry)).text();
      assert.match(src, /^data:image\/png;base64,/);
      const png = decodePNG(Buffer.from(src.split(',')[1], 'base64'));
      assert.strictEqual(png.type, type);
      assert.ok(Buffer.from(png.pixels).equals(Buffer.from(px.buffer)), 'the same pixels');
      assert.strictEqual(asked.length, 7);
      assert.strictEqual(started, 3);
    });
  }
});

test('the window writes its own PNGs, any other browser uses its encoder', async (t) => {
  const cases = [
    { name: 'the window', globals: { TW_DESKTOP: true }, jobs: ['png_run', 'png_run', 'png_file'] },
    { name: 'a browser', globals: { TW_DESKTOP: false }, jobs: ['png'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const ctx = page(c.globals);
      ctx.PNG_RUN_PIXELS = 4000000;
      const asked = [];
      ctx.runJob = (name) => { asked.push(name); return Promise.resolve(new Blob(['data:image/png;base64,'])); };
      await ctx.pictureSrcBlob(ctx.madePicture({}, 2000, 4000, null));
      assert.deepStrictEqual(asked, c.jobs);
    });
  }
});
