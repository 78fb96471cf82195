'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const zlib = require('node:zlib');
const W = require('../lib/psd_writers.js');
const C = require('../lib/psd_craft.js');
const { workerClass, PIXEL_GLOBALS } = require('../lib/fake_worker.js');

const pageGlobals = { TextEncoder, Blob, DecompressionStream, MessageChannel, performance };
const ctx = loadScripts(editorScripts(['core', 'io']), pageGlobals);

// The import as the page runs it, where there is no worker: the `psd_layers` job.
function importer(globals = {}) {
  const page = loadScripts(editorScripts(['core', 'io']), { ...pageGlobals, ...PIXEL_GLOBALS, ...globals });
  page.newCanvas = (w, h) => new PIXEL_GLOBALS.OffscreenCanvas(w, h);
  return page;
}
const importPage = importer();
function imported(bytes, page = importPage) {
  const file = Uint8Array.from(bytes).buffer;
  return page.runJob('psd_layers', { file }, { transfer: [file] });
}

// The document every writer is given: a background, a hidden group holding a layer with
// an alpha ramp, a visible group holding a hidden layer, a half-opaque non-Latin name.
const FOND = W.noise(40, 30, 1, false);
const BRAS = W.noise(7, 9, 2, true);
const JAMBE = W.noise(5, 6, 3, false);
const TETE = W.noise(12, 8, 4, true);

function agDoc() {
  return {
    width: 40, height: 30,
    imageData: W.picture(40, 30, () => [0, 0, 0, 0]),
    children: [
      { name: 'fond', left: 0, top: 0, imageData: FOND },
      { name: 'grp', hidden: true, opened: true, children: [{ name: 'bras.L', left: 3, top: 4, imageData: BRAS }] },
      { name: 'jambes', opened: false, children: [{ name: 'jambe', hidden: true, left: 20, top: 22, imageData: JAMBE }] },
      { name: 'tête 頭 голова', left: 25, top: 2, opacity: 128 / 255, imageData: TETE },
    ],
  };
}

const AG_LAYERS = [
  { name: 'fond', left: 0, top: 0, w: 40, h: 30, hidden: false, opacity: 255, pic: FOND },
  { name: 'bras.L', left: 3, top: 4, w: 7, h: 9, hidden: true, opacity: 255, pic: BRAS },
  { name: 'jambe', left: 20, top: 22, w: 5, h: 6, hidden: true, opacity: 255, pic: JAMBE },
  { name: 'tête 頭 голова', left: 25, top: 2, w: 12, h: 8, hidden: false, opacity: 128, pic: TETE },
];
const MAGICK_LAYERS = [
  { name: 'fond', left: 0, top: 0, picture: FOND },
  { name: 'bras.L', left: 3, top: 4, picture: BRAS },
];

const agRLE = W.agPSD(agDoc());
const agZip = W.agPSD(agDoc(), { compress: true });
const WRITERS = [
  { name: 'ag-psd, run-length', bytes: agRLE, layers: AG_LAYERS, codes: [1] },
  { name: 'ag-psd, zip', bytes: agZip, layers: AG_LAYERS, codes: [2] },
  { name: 'psd-tools, zip with prediction', bytes: W.psdToolsRepack(agRLE, 3), layers: AG_LAYERS, codes: [3] },
  { name: 'ImageMagick, raw', bytes: W.magickPSD(40, 30, MAGICK_LAYERS, 'None'), codes: [0] },
  { name: 'ImageMagick, run-length', bytes: W.magickPSD(40, 30, MAGICK_LAYERS, 'RLE'), codes: [1] },
];
for (const w of WRITERS.slice(3)) {
  w.layers = MAGICK_LAYERS.map((L) => ({ name: L.name, left: L.left, top: L.top, w: L.picture.width, h: L.picture.height, hidden: false, opacity: 255, pic: L.picture }));
}

function expectedPixels(L) {
  const out = Uint8ClampedArray.from(L.pic.data);
  for (let j = 3; j < out.length; j += 4) out[j] = Math.round(out[j] * L.opacity / 255);
  return out;
}

// Colour under a fully transparent pixel is the writer's to choose.
function samePixels(got, want, label) {
  for (let j = 0; j < want.length; j += 4) {
    if (want[j + 3] === 0 && got[j + 3] === 0) continue;
    if (got[j] !== want[j] || got[j + 1] !== want[j + 1] || got[j + 2] !== want[j + 2] || got[j + 3] !== want[j + 3]) {
      assert.fail(label + ': pixel ' + j / 4 + ' is ' + [...got.subarray(j, j + 4)] + ', expected ' + [...want.subarray(j, j + 4)]);
    }
  }
}

// The layer read a few rows at a time, into one reused strip.
async function stripsOf(bytes, L, rows) {
  const { readers } = await ctx.psdChannelReaders(bytes, L);
  const strip = new Uint8ClampedArray(L.w * rows * 4), out = [];
  for (let y = 0; y < L.h; y += rows) {
    const y1 = Math.min(L.h, y + rows);
    ctx.psdStrip(readers, L, strip, y, y1);
    out.push(...strip.subarray(0, (y1 - y) * L.w * 4));
  }
  return out;
}

test('files of outside writers read as their source pictures', async (t) => {
  for (const w of WRITERS) {
    await t.test(w.name, async () => {
      const psd = ctx.readPSD(w.bytes), out = await imported(w.bytes);
      assert.deepStrictEqual([psd.docW, psd.docH], [40, 30]);
      assert.deepStrictEqual(plain(psd.layers).map((L) => [L.name, L.left, L.top, L.w, L.h, L.hidden, L.opacity]),
        w.layers.map((L) => [L.name, L.left, L.top, L.w, L.h, L.hidden, L.opacity]));
      for (const [i, L] of psd.layers.entries()) {
        const codes = new Set(L.channels.map((c) => c.compression).filter((c) => c !== undefined));
        assert.deepStrictEqual([...codes], w.codes, L.name);
        const px = out.layers[i].img.data;
        assert.strictEqual(out.layers[i].unread, false);
        samePixels(px, expectedPixels(w.layers[i]), w.name + ' / ' + L.name);
        assert.deepStrictEqual(await stripsOf(w.bytes, L, 3), [...px], 'read 3 rows at a time, the same');
      }
    });
  }
});

// The import's job gives what the reader gives read whole, whether it runs in the
// worker or on the page (there, 3 rows a strip).
const THREADS = [
  { name: 'in the worker', globals: { Worker: workerClass({ ...pageGlobals, ...PIXEL_GLOBALS }) } },
  { name: 'on the page', globals: {}, strip: 4 * 40 * 3 },
];

test('the import job gives each layer as the reader does, in the worker and on the page', async (t) => {
  for (const thread of THREADS) {
    const page = importer(thread.globals);
    if (thread.strip) page.PSD_STRIP_BYTES = thread.strip;
    for (const w of WRITERS) {
      await t.test(thread.name + ', ' + w.name, async () => {
        const out = await imported(w.bytes, page);
        const psd = ctx.readPSD(w.bytes);
        assert.deepStrictEqual([out.docW, out.docH, out.layers.length], [psd.docW, psd.docH, psd.layers.length]);
        for (const [i, L] of psd.layers.entries()) {
          const got = out.layers[i], px = await stripsOf(w.bytes, L, L.h);
          const { unread } = await ctx.psdChannelReaders(w.bytes, L);
          assert.deepStrictEqual([got.name, got.left, got.top, got.w, got.h, got.hidden, got.unread],
            [L.name, L.left, L.top, L.w, L.h, L.hidden, unread > 0]);
          assert.deepStrictEqual([...got.img.data], px, L.name);
          assert.deepStrictEqual([...got.alpha], px.filter((_, j) => j % 4 === 3), L.name + ' alpha');
        }
      });
    }
  }
});

// The straight pixels of a PNG our writer made (every row Sub-filtered, RGBA).
function ownPNGPixels(src) {
  const bytes = Buffer.from(src.slice(src.indexOf(',') + 1), 'base64'), idat = [];
  for (let at = 8; at < bytes.length;) {
    const n = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'IDAT') idat.push(bytes.subarray(at + 8, at + 8 + n));
    at += 12 + n;
  }
  const w = bytes.readUInt32BE(16), raw = zlib.inflateSync(Buffer.concat(idat)), stride = w * 4, out = [];
  for (let at = 0; at < raw.length; at += stride + 1) {
    assert.strictEqual(raw[at], 1);
    for (let i = 0; i < stride; i++) out.push((raw[at + 1 + i] + (i >= 4 ? out[out.length - 4] : 0)) & 255);
  }
  return out;
}

// The window shares a file's layers between jobs, each writing its layers' PNGs as it
// reads them: the pictures come back in file order, each PNG the layer's very pixels.
test('in the window the import jobs share the layers and write each one\'s PNG', async () => {
  const page = importer({ TW_DESKTOP: true });
  const bytes = WRITERS[0].bytes, psd = ctx.readPSD(bytes);
  const parts = plain(page.psdLayerParts(psd.layers, 3));
  assert.deepStrictEqual([...new Set(parts)].sort(), [0, 1, 2]);
  const { pictures } = await page.psdPictures(new Blob([Uint8Array.from(bytes)]));
  assert.deepStrictEqual(plain(pictures.map((p) => p.L.name)), plain(psd.layers.map((L) => L.name)));
  for (const [i, L] of psd.layers.entries()) {
    const src = await (await page.pictureSrcBlob(pictures[i].entry)).text();
    assert.deepStrictEqual(ownPNGPixels(src), await stripsOf(bytes, L, L.h), L.name);
  }
});

test('psd-tools reads the same layers and places', () => {
  const ours = plain(ctx.readPSD(agRLE).layers).map((L) => [L.name, [L.left, L.top, L.left + L.w, L.top + L.h]]);
  const theirs = W.psdToolsLayers(agRLE).filter((l) => l.kind === 'pixel').map((l) => [l.name, l.bbox]);
  assert.deepStrictEqual(ours, theirs);
});

test('the writers do write what the cases need', () => {
  const dv = (b) => new DataView(b.buffer, b.byteOffset);
  // Negative layer counts (both writers mark a merged alpha this way).
  for (const b of [agRLE, WRITERS[3].bytes]) {
    const c = 26 + 4 + dv(b).getUint32(26);
    const lm = c + 4 + dv(b).getUint32(c);
    assert.ok(dv(b).getInt16(lm + 8) < 0);
  }
});

// Hand-made files for the cases no writer produces on purpose.
const { bytesOf, u32, u16, raw, text, handPSD, rawCh, zipCh, zipBomb, oneLayer, manyLayers } = C;

const luni = (s) => [...u32Bytes(s.length), ...[...s].flatMap((c) => [c.charCodeAt(0) >> 8, c.charCodeAt(0) & 255])];
function u32Bytes(v) { return [...bytesOf([u32(v)])]; }
const section = (type) => ['lsct', u32Bytes(type)];
const plainLayer = (extra) => ({ rect: [0, 0, 1, 2], channels: [rawCh(-1, [255, 255]), rawCh(0, [10, 20]), rawCh(1, [30, 40]), rawCh(2, [50, 60])], ...extra });

// Layer i as the import gives it, and how many of its channels could not be read.
async function pixelsOf(bytes, i = 0) {
  const L = ctx.readPSD(bytes).layers[i], got = (await imported(bytes)).layers[i];
  const { unread } = await ctx.psdChannelReaders(bytes, L);
  assert.strictEqual(got.unread, unread > 0);
  return { L, px: [...got.img.data], unread };
}

test('reading edge cases', async (t) => {
  await t.test('a run-length row stops at the width; the next row starts at its own byte count', async () => {
    const rle = [0, 1, 0, 4, 0, 2, 4, 1, 2, 3, 0xfe, 9];
    const { px } = await pixelsOf(handPSD({ layers: [{ rect: [0, 0, 2, 3], channels: [[0, rle]] }] }));
    assert.deepStrictEqual(px.filter((_, j) => j % 4 === 0), [1, 2, 3, 9, 9, 9]);
  });
  await t.test('an unknown compression leaves its channel at the start and is counted', async () => {
    const { px, unread } = await pixelsOf(handPSD({ layers: [{ rect: [0, 0, 1, 2], channels: [[0, [0, 4, 7, 7]], rawCh(1, [5, 6]), rawCh(-1, [9, 8])] }] }));
    assert.deepStrictEqual(px, [0, 5, 0, 9, 0, 6, 0, 8]);
    assert.strictEqual(unread, 1);
  });
  await t.test('a zip channel that does not inflate is counted; the others are read', async () => {
    const { px, unread } = await pixelsOf(handPSD({ layers: [{ rect: [0, 0, 1, 2], channels: [[0, [0, 2, 1, 2, 3, 4]], rawCh(1, [5, 6])] }] }));
    assert.deepStrictEqual(px, [0, 5, 0, 255, 0, 6, 0, 255]);
    assert.strictEqual(unread, 1);
  });
  await t.test('opacity 128 over alpha 255 gives 128', async () => {
    const { px } = await pixelsOf(handPSD({ layers: [plainLayer({ opacity: 128 })] }));
    assert.deepStrictEqual(px, [10, 30, 50, 128, 20, 40, 60, 128]);
  });
  await t.test('names: "luni" wins, an empty one keeps the record name', () => {
    const names = ctx.readPSD(handPSD({
      layers: [plainLayer({ name: 'old', blocks: [['luni', luni('bras 左')]] }), plainLayer({ name: 'kept', blocks: [['luni', luni('')]] })],
    })).layers.map((L) => L.name);
    assert.deepStrictEqual(plain(names), ['bras 左', 'kept']);
  });
  await t.test('groups and empty rectangles make no layer; their channels are skipped by length', async () => {
    const bytes = handPSD({
      count: -4,
      layers: [
        { rect: [0, 0, 0, 0], channels: [rawCh(0, [1, 1, 1])], blocks: [section(3)] },
        plainLayer({ name: 'in' }),
        { rect: [0, 0, 1, 2], name: 'g', channels: [rawCh(0, [1, 1])], blocks: [section(1)] },
        { rect: [0, 0, 0, 5], channels: [rawCh(0, [1, 1])] },
      ],
    });
    const { L, px } = await pixelsOf(bytes);
    assert.deepStrictEqual(plain(ctx.readPSD(bytes).layers.map((x) => x.name)), ['in']);
    assert.deepStrictEqual([L.name, px], ['in', [10, 30, 50, 255, 20, 40, 60, 255]]);
  });
  await t.test('hidden groups hide what they hold, nested too; a visible group shows it', () => {
    const g = (flags, name) => ({ rect: [0, 0, 0, 0], flags, name, channels: [], blocks: [section(2)] });
    const end = { rect: [0, 0, 0, 0], channels: [], blocks: [section(3)] };
    // Bottom first: [end [end a] b(group hidden-inner) ] c(group visible), then a top layer.
    const layers = [end, end, plainLayer({ name: 'a' }), g(2, 'inner'), plainLayer({ name: 'b' }), g(0, 'outer'), end, plainLayer({ name: 'c', flags: 2 }), g(2, 'hid'), plainLayer({ name: 'top' })];
    const got = ctx.readPSD(handPSD({ layers })).layers.map((L) => [L.name, L.hidden]);
    assert.deepStrictEqual(plain(got), [['a', true], ['b', false], ['c', true], ['top', false]]);
  });
});

test('refusals: header, format and empty files', async (t) => {
  const one = [plainLayer()];
  const cases = [
    ['signature', handPSD({ layers: one, header: { sig: '8BPX' } }), "Ce fichier n'est pas un PSD."],
    ['large-document variant', handPSD({ layers: one, header: { version: 2 } }), 'Les fichiers PSB (très grands) ne sont pas pris en charge : enregistre en PSD.'],
    ['16 bits', handPSD({ layers: one, header: { bits: 16 } }), 'Seuls les PSD en RVB 8 bits sont pris en charge.'],
    ['CMYK', handPSD({ layers: one, header: { mode: 4 } }), 'Seuls les PSD en RVB 8 bits sont pris en charge.'],
    ['no layer section', Uint8Array.from(bytesOf([text('8BPS'), u16(1), raw([0, 0, 0, 0, 0, 0]), u16(3), u32(1), u32(1), u16(8), u16(3), u32(0), u32(0), u32(0)])), "Ce PSD n'a pas de calques."],
    ['only a group', handPSD({ layers: [{ rect: [0, 0, 0, 0], channels: [], blocks: [section(1)] }] }), "Aucun calque d'image trouvé dans ce PSD."],
    ['a 100 000 px layer', handPSD({ layers: [{ rect: [0, 0, 100000, 100000], name: 'big', channels: [rawCh(0, [])] }] }), /^Calque trop grand : « big »/],
    ['layers adding up past the page', handPSD({ layers: [0, 1].map(() => ({ rect: [0, 0, 10000, 16000], channels: [rawCh(0, [])] })) }), /^PSD trop grand/],
  ];
  for (const [name, bytes, msg] of cases) {
    await t.test(name, () => assert.throws(() => ctx.readPSD(bytes), (e) => e.psd && (msg instanceof RegExp ? msg.test(e.message) : e.message === msg)));
  }
});

// Where a file's layer section ends: after it, nothing is read.
function layerSectionEnd(b) {
  const dv = new DataView(b.buffer, b.byteOffset);
  let p = 26;
  p += 4 + dv.getUint32(p);
  p += 4 + dv.getUint32(p);
  return p + 4 + dv.getUint32(p);
}

test('hostile files are refused with a message, never a crash', async (t) => {
  await t.test('cut at every byte of files from both writers', () => {
    for (const bytes of [agRLE, agZip, WRITERS[3].bytes]) {
      const end = layerSectionEnd(bytes), names = ctx.readPSD(bytes).layers.map((L) => L.name).join();
      for (let n = 0; n < bytes.length; n++) {
        const cut = bytes.subarray(0, n);
        if (n < end) assert.throws(() => ctx.readPSD(cut), (e) => e.psd === true && e.message.length > 0, 'cut at ' + n);
        else assert.strictEqual(ctx.readPSD(cut).layers.map((L) => L.name).join(), names);
      }
    }
  });
  const cut = /^PSD incomplet ou endommagé/;
  const cases = [
    ['a layer count past the end', handPSD({ count: 0x7fff, layers: [plainLayer()] })],
    ['a channel length past the end', handPSD({ layers: [plainLayer({ channels: [[0, [0, 0, 1], 0x7fffffff]] })] })],
    ['extra data past the end', handPSD({ layers: [plainLayer({ extraLen: 0x7fffffff })] })],
    ['a block past the extra data', handPSD({ layers: [plainLayer({ blocks: [['luni', luni('a'), 0x7fff]] })] })],
    ['a "luni" count past its block', handPSD({ layers: [plainLayer({ blocks: [['luni', [0, 0, 0x10, 0, 0, 65]]] })] })],
    ['a row table past its channel', handPSD({ layers: [{ rect: [0, 0, 50, 1], channels: [[0, [0, 1, 0, 1]]] }] })],
    ['row counts past their channel', handPSD({ layers: [{ rect: [0, 0, 1, 1], channels: [[0, [0, 1, 0xff, 0xff, 0]]] }] })],
  ];
  for (const [name, bytes] of cases) {
    await t.test(name, () => assert.throws(() => ctx.readPSD(bytes), (e) => e.psd && cut.test(e.message)));
  }
});

// Sizes are claims: a channel that cannot fill its rectangle, or whose compressed size
// no deflate stream can have for it, is refused before any pixel is made.
test('channels that cannot be what they claim are refused', async (t) => {
  const plane = (n, v = 7) => Buffer.alloc(n, v);
  const short = /^PSD endommagé : les pixels du calque « calque » ne correspondent pas à ses \d+ × \d+ px\.$/;
  const rle = (w, rows) => [0, 1, ...rows.flatMap((n) => [n >> 8, n & 255]), ...rows.flatMap((n) => Array(n).fill(0))];
  const bomb = [0, 2, ...(await zipBomb(1 << 16))];
  const cases = [
    ['8192 × 8192 raw with no pixel', oneLayer(8192, 8192, [rawCh(0, [])])],
    ['a raw channel one byte short', oneLayer(3, 2, [rawCh(0, [1, 2, 3, 4, 5])])],
    ['a run-length row too short for its width', oneLayer(300, 2, [[0, rle(300, [6, 5])]])],
    ['a run-length channel of empty rows', oneLayer(8192, 8192, [[0, rle(8192, Array(8192).fill(0))]])],
    ['a zip channel smaller than deflate can make its size', oneLayer(2048, 2048, [[0, [0, 2, ...zlib.deflateSync(plane(2048 * 2048)).subarray(0, 3000)]]])],
    ['a zip bomb for a 64 × 64 layer', oneLayer(64, 64, [[0, bomb]])],
  ];
  for (const [name, bytes] of cases) {
    await t.test(name, () => assert.throws(() => ctx.readPSD(bytes), (e) => e.psd && short.test(e.message)));
  }
  await t.test('the smallest real channels pass: runs of 128, a flat plane zipped', async () => {
    const runs = oneLayer(256, 1, [[0, [0, 1, 0, 4, 0x81, 9, 0x81, 9]]]);
    assert.deepStrictEqual((await pixelsOf(runs)).px.filter((_, j) => j % 4 === 0), Array(256).fill(9));
    const flat = oneLayer(512, 512, [zipCh(0, plane(512 * 512, 5))]);
    const { px, unread } = await pixelsOf(flat);
    assert.deepStrictEqual([unread, px.length, px.every((v, j) => v === (j % 4 === 0 ? 5 : j % 4 === 3 ? 255 : 0))], [0, 512 * 512 * 4, true]);
  });
});

test('a file of more image layers than the page can take is refused', () => {
  assert.strictEqual(ctx.readPSD(manyLayers(1000)).layers.length, 1000);
  assert.throws(() => ctx.readPSD(manyLayers(1001)), (e) => e.psd && e.message === 'PSD trop grand : 1001 calques d’image (au plus 1000).');
});

// The inflater is fed in slices and stopped once the layer is full: what a stream
// could still make beyond it is never made.
test('a zip channel is inflated only as far as its layer needs', async () => {
  let fed = 0;
  class Counted {
    constructor(format) {
      const d = new DecompressionStream(format), w = d.writable.getWriter();
      this.readable = d.readable;
      this.writable = new WritableStream({ write: (c) => { fed += c.length; return w.write(c); }, close: () => w.close(), abort: (r) => w.abort(r) });
    }
  }
  const counted = importer({ DecompressionStream: Counted, WritableStream });
  const bomb = await zipBomb(1 << 19);   // half a gigabyte of zeros, for a 1024 × 1024 layer
  const bytes = oneLayer(1024, 1024, [[0, [0, 2, ...bomb]]]);
  const out = await imported(bytes, counted);
  assert.strictEqual(out.layers[0].unread, false);
  assert.ok(fed <= 64 << 10, 'compressed bytes inflated: ' + fed + ' of ' + bomb.length);
});
