// Hand-made PSD files for the cases no writer produces on purpose, hostile ones
// included. A layer: {rect: [top, left, bottom, right], flags, opacity, name,
// blocks: [[key, bytes, claimed length]], channels: [[id, bytes, claimed length]],
// extraLen: claimed extra data length}; bytes are arrays or byte arrays.
'use strict';
const zlib = require('node:zlib');

// [[width, value]] with width 1, 2 or 4 (big-endian), 'raw' (bytes) or 'text' (Latin-1).
function bytesOf(parts) {
  return Buffer.concat(parts.map(([kind, v]) => {
    if (kind === 'raw') return Buffer.from(v);
    if (kind === 'text') return Buffer.from(v, 'latin1');
    const b = Buffer.alloc(kind);
    for (let i = kind - 1, x = v; i >= 0; i--, x = Math.floor(x / 256)) b[i] = x & 255;
    return b;
  }));
}
const u32 = (v) => [4, v >>> 0], u16 = (v) => [2, v & 0xffff], u8 = (v) => [1, v], raw = (v) => ['raw', v], text = (v) => ['text', v];

function layerRecord(L) {
  const name = L.name || '';
  const padded = [name.length, ...[...name].map((c) => c.charCodeAt(0))];
  while (padded.length % 4) padded.push(0);
  const blocks = (L.blocks || []).map(([key, data, len]) => bytesOf([text('8BIM'), text(key), u32(len || data.length), raw(data), raw(data.length % 2 ? [0] : [])]));
  const extra = bytesOf([u32(0), u32(0), raw(padded), raw(Buffer.concat(blocks))]);
  return bytesOf([...L.rect.map(u32), u16(L.channels.length), ...L.channels.flatMap(([id, d, len]) => [u16(id), u32(len || d.length)]),
    text('8BIM'), text('norm'), u8(L.opacity == null ? 255 : L.opacity), u8(0), u8(L.flags || 0), u8(0), u32(L.extraLen || extra.length), raw(extra)]);
}

function handPSD({ w = 4, h = 2, count, layers, header = {} }) {
  const data = layers.flatMap((L) => L.channels.map(([, d]) => Buffer.from(d)));
  const info = bytesOf([u16(count == null ? layers.length : count), raw(Buffer.concat(layers.map(layerRecord))), raw(Buffer.concat(data))]);
  const lm = bytesOf([u32(info.length), raw(info)]);
  const file = bytesOf([text(header.sig || '8BPS'), u16(header.version || 1), raw([0, 0, 0, 0, 0, 0]), u16(3), u32(h), u32(w),
    u16(header.bits || 8), u16(header.mode || 3), u32(0), u32(0), u32(lm.length), raw(lm)]);
  return new Uint8Array(file.buffer, file.byteOffset, file.length);
}

// A raw channel: compression 0, then its bytes.
const rawCh = (id, values) => [id, [0, 0, ...values]];
// A zip channel (code 2) of the given plane.
const zipCh = (id, plane) => [id, Buffer.concat([Buffer.from([0, 2]), zlib.deflateSync(plane)])];

// What a deflate stream gives for `plane` when flushed to a byte boundary.
function flushed(d, plane) {
  return new Promise((resolve) => {
    const parts = [], on = (c) => parts.push(c);
    d.on('data', on);
    d.write(plane);
    d.flush(zlib.constants.Z_SYNC_FLUSH, () => { d.off('data', on); resolve(Buffer.concat(parts)); });
  });
}

// A zlib stream of about `bytes` bytes that would inflate to some 1030 times as many
// zeros: the compressed form of 16 MiB of zeros that follow zeros repeats itself, so it
// is made once and laid end to end (the stream has no end: nothing reads that far).
async function zipBomb(bytes) {
  const d = zlib.createDeflateRaw({ level: 9, memLevel: 9 }), zeros = Buffer.alloc(1 << 24);
  const first = await flushed(d, zeros), again = await flushed(d, zeros);
  d.close();
  const parts = [Buffer.from([0x78, 0xda]), first];
  for (let n = first.length + 2; n < bytes; n += again.length) parts.push(again);
  return Buffer.concat(parts);
}

// A layer of w × h with the given channels, in a document of its size.
function oneLayer(w, h, channels, name = 'calque') {
  return handPSD({ w, h, layers: [{ rect: [0, 0, h, w], name, channels }] });
}

// n layers of 1 × 1, each with a raw alpha channel.
function manyLayers(n) {
  const layers = [];
  for (let i = 0; i < n; i++) layers.push({ rect: [0, i % 64, 1, i % 64 + 1], name: 'c' + i, channels: [rawCh(-1, [255]), rawCh(0, [i & 255])] });
  return handPSD({ w: 64, h: 1, layers });
}

module.exports = { bytesOf, u32, u16, u8, raw, text, handPSD, rawCh, zipCh, zipBomb, oneLayer, manyLayers };
