// PSD layer pixels: the channels of one layer of a file read by readPSD, as RGBA rows,
// a strip at a time or the whole layer at once. No DOM.
'use strict';

// Channel id → byte of the RGBA pixel; masks (other ids) are skipped.
var PSD_CHANNEL_BYTE = { '-1': 3, 0: 0, 1: 1, 2: 2 };

// Compressed bytes the inflater is given at a time: some 4 MiB at most come out of one.
var PSD_INFLATE_SLICE = 4 << 10;

// Zip channels through the browser's own deflate, fed a slice at a time and stopped
// as soon as the channel's size is out: a small stream cannot make a large buffer,
// nor keep the page inflating what nobody reads. Null when it cannot be read.
async function psdInflate(data, size) {
  if (typeof DecompressionStream !== 'function') return null;
  const ds = new DecompressionStream('deflate');
  const writer = ds.writable.getWriter(), reader = ds.readable.getReader();
  (async () => {
    for (let at = 0; at < data.length; at += PSD_INFLATE_SLICE) {
      await writer.write(data.subarray(at, at + PSD_INFLATE_SLICE));
      await givePageATurn();
    }
    await writer.close();
  })().catch(() => {});   // the reader's cancel ends the feeding
  const out = new Uint8Array(size);
  let n = 0;
  try {
    while (n < size) {
      const { done, value } = await reader.read();
      if (done) break;
      const take = Math.min(value.length, size - n);
      out.set(value.subarray(0, take), n);
      n += take;
    }
  } catch (e) {
    return null;
  } finally {
    reader.cancel().catch(() => {});
  }
  return n === size ? out : null;
}

// Zip with prediction stores each row as differences from the pixel on its left.
function psdUnpredict(plane, w, h) {
  for (let y = 0; y < h; y++) {
    const row = y * w;
    for (let x = 1; x < w; x++) plane[row + x] = (plane[row + x] + plane[row + x - 1]) & 255;
  }
}

// Rows y0..y1 of a plane (w bytes a row) into every fourth byte of a strip, from `off`.
function psdPlaneRows(plane, w, px, off, y0, y1) {
  for (let i = y0 * w, e = y1 * w, j = off; i < e; i++, j += 4) px[j] = plane[i];
}

// readPSD made sure the channel holds w × h bytes.
function psdRawRows(bytes, ch, w) {
  const plane = bytes.subarray(ch.start + 2, ch.start + ch.length);
  return (px, off, y0, y1) => psdPlaneRows(plane, w, px, off, y0, y1);
}

// PackBits rows, each inside its own byte count (checked by readPSD); a run that
// would pass the row's width stops at it. Rows are found from the count table.
function psdRLERows(bytes, ch, w, h) {
  const at = new Float64Array(h + 1);
  at[0] = ch.start + 2 + 2 * h;
  for (let y = 0, t = ch.start + 2; y < h; y++, t += 2) at[y + 1] = at[y] + (bytes[t] << 8 | bytes[t + 1]);
  return (px, off, y0, y1) => {
    for (let y = y0; y < y1; y++) {
      const rowEnd = at[y + 1];
      let p = at[y], x = 0, j = off + 4 * (y - y0) * w;
      while (p < rowEnd && x < w) {
        let n = bytes[p++];
        if (n > 128) n -= 256;
        if (n >= 0) {
          for (let k = Math.min(n + 1, w - x, rowEnd - p); k > 0; k--, x++, j += 4) px[j] = bytes[p++];
        } else if (n !== -128) {
          const v = p < rowEnd ? bytes[p++] : 0;
          for (let k = Math.min(1 - n, w - x); k > 0; k--, x++, j += 4) px[j] = v;
        }
      }
    }
  };
}

async function psdZipRows(bytes, ch, w, h) {
  const plane = await psdInflate(bytes.subarray(ch.start + 2, ch.start + ch.length), w * h);
  if (!plane) return null;
  if (ch.compression === 3) psdUnpredict(plane, w, h);
  return (px, off, y0, y1) => psdPlaneRows(plane, w, px, off, y0, y1);
}

// Per colour or alpha channel: {off: byte of the pixel, rows(px, off, y0, y1)} filling
// rows y0..y1 into a strip that starts at row y0; `unread` counts channels that cannot be.
async function psdChannelReaders(bytes, L) {
  const readers = [];
  let unread = 0;
  for (const ch of L.channels) {
    const off = PSD_CHANNEL_BYTE[ch.id];
    if (off === undefined) continue;
    let rows = null;
    if (ch.compression === 0) rows = psdRawRows(bytes, ch, L.w);
    else if (ch.compression === 1) rows = psdRLERows(bytes, ch, L.w, L.h);
    else if (ch.compression === 2 || ch.compression === 3) rows = await psdZipRows(bytes, ch, L.w, L.h);
    if (rows) readers.push({ off, rows });
    else unread++;
  }
  return { readers, unread };
}

// Channels left out or unread keep the start: colour 0, alpha 255.
const PSD_START = new Uint32Array(Uint8Array.from([0, 0, 0, 255]).buffer)[0];

// Rows y0..y1 of a layer as RGBA into px (the strip's first rows), with its opacity.
function psdStrip(readers, L, px, y0, y1) {
  const n = (y1 - y0) * L.w * 4;
  new Uint32Array(px.buffer, px.byteOffset, n >> 2).fill(PSD_START);
  for (const r of readers) r.rows(px, r.off, y0, y1);
  psdOpacity(px, L.opacity, n);
}

function psdOpacity(px, opacity, n) {
  if (opacity >= 255) return;
  for (let j = 3; j < n; j += 4) px[j] = Math.round(px[j] * opacity / 255);
}

