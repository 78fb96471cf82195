'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');
const W = require('../lib/psd_writers.js');

const ctx = loadScripts(editorScripts(['core', 'io']), { TextEncoder, Blob, DecompressionStream });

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

test('files of outside writers read as their source pictures', async (t) => {
  for (const w of WRITERS) {
    await t.test(w.name, async () => {
      const psd = ctx.readPSD(w.bytes);
      assert.deepStrictEqual([psd.docW, psd.docH], [40, 30]);
      assert.deepStrictEqual(plain(psd.layers).map((L) => [L.name, L.left, L.top, L.w, L.h, L.hidden, L.opacity]),
        w.layers.map((L) => [L.name, L.left, L.top, L.w, L.h, L.hidden, L.opacity]));
      for (const [i, L] of psd.layers.entries()) {
        const codes = new Set(L.channels.map((c) => c.compression).filter((c) => c !== undefined));
        assert.deepStrictEqual([...codes], w.codes, L.name);
        const px = await ctx.psdLayerPixels(w.bytes, L);
        assert.strictEqual(px.unread, 0);
        samePixels(px.data, expectedPixels(w.layers[i]), w.name + ' / ' + L.name);
      }
    });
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

// Hand-made files for the cases no writer produces on purpose. A layer:
// {rect: [top, left, bottom, right], flags, opacity, name, blocks: [[key, bytes, claimed length]],
// channels: [[id, bytes, claimed length]], extraLen: claimed extra data length}.
function bytesOf(parts) {
  const out = [];
  const put = (v, n) => { for (let i = n - 1; i >= 0; i--) out.push((v >>> (8 * i)) & 255); };
  for (const [kind, v] of parts) {
    if (kind === 'raw') out.push(...v);
    else if (kind === 'text') out.push(...[...v].map((ch) => ch.charCodeAt(0)));
    else put(v, kind);
  }
  return out;
}
const u32 = (v) => [4, v], u16 = (v) => [2, v], u8 = (v) => [1, v], raw = (v) => ['raw', v], text = (v) => ['text', v];

function layerRecord(L) {
  const name = L.name || '';
  const padded = [name.length, ...[...name].map((c) => c.charCodeAt(0))];
  while (padded.length % 4) padded.push(0);
  const blocks = (L.blocks || []).flatMap(([key, data, len]) => bytesOf([text('8BIM'), text(key), u32(len || data.length), raw(data), raw(data.length % 2 ? [0] : [])]));
  const extra = bytesOf([u32(0), u32(0), raw(padded), raw(blocks)]);
  return bytesOf([...L.rect.map(u32), u16(L.channels.length), ...L.channels.flatMap(([id, d, len]) => [u16(id & 0xffff), u32(len || d.length)]),
    text('8BIM'), text('norm'), u8(L.opacity == null ? 255 : L.opacity), u8(0), u8(L.flags || 0), u8(0), u32(L.extraLen || extra.length), raw(extra)]);
}

function handPSD({ w = 4, h = 2, count, layers, header = {} }) {
  const info = bytesOf([u16((count == null ? layers.length : count) & 0xffff), raw(layers.flatMap(layerRecord)),
    raw(layers.flatMap((L) => L.channels.flatMap(([, d]) => d)))]);
  const lm = bytesOf([u32(info.length), raw(info)]);
  return Uint8Array.from(bytesOf([text(header.sig || '8BPS'), u16(header.version || 1), raw([0, 0, 0, 0, 0, 0]), u16(3), u32(h), u32(w),
    u16(header.bits || 8), u16(header.mode || 3), u32(0), u32(0), u32(lm.length), raw(lm)]));
}

const rawCh = (id, values) => [id, [0, 0, ...values]];
const luni = (s) => [...u32Bytes(s.length), ...[...s].flatMap((c) => [c.charCodeAt(0) >> 8, c.charCodeAt(0) & 255])];
function u32Bytes(v) { return bytesOf([u32(v)]); }
const section = (type) => ['lsct', u32Bytes(type)];
const plainLayer = (extra) => ({ rect: [0, 0, 1, 2], channels: [rawCh(-1, [255, 255]), rawCh(0, [10, 20]), rawCh(1, [30, 40]), rawCh(2, [50, 60])], ...extra });

async function pixelsOf(bytes, i = 0) {
  const L = ctx.readPSD(bytes).layers[i];
  const px = await ctx.psdLayerPixels(bytes, L);
  return { L, px: [...px.data], unread: px.unread };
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
  await t.test('raw bytes the channel lacks read as 0', async () => {
    const { px } = await pixelsOf(handPSD({ layers: [{ rect: [0, 0, 1, 2], channels: [rawCh(0, [7]), rawCh(-1, [200])] }] }));
    assert.deepStrictEqual(px, [7, 0, 0, 200, 0, 0, 0, 0]);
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
