// PNG files written in JavaScript, where the browser's own encoder is slow: WebKitGTK's
// compresses harder than a save needs (3 to 4 s for a 4000 × 4000 picture, in zlib),
// so the window writes them here, at a light deflate (fflate, vendor/fflate.js). A
// picture's rows are cut into runs, each deflated on its own (by several workers at
// once) and ended on a byte boundary, so that the runs joined make one zlib stream.
//
//   pngRun(w, last, opaque) → { rows(rgba), end() → { chunk, adler, length } }
//     rgba: the next rows, straight RGBA, w × 4 bytes each; `last`: the picture's last run.
//   pngFile(w, h, runs, opaque) → the PNG's Blob, from its runs in order.
//   Each row is Sub-filtered: a pixel less the one on its left, each byte modulo 256.
'use strict';

var PNG_SIGNATURE = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);
// Light: the pictures' grain gains little from more, and level 1 is 2 to 3 times faster than 6.
var PNG_DEFLATE_LEVEL = 1;
// A zlib header saying "deflate, 32 KiB window, fastest".
var ZLIB_HEADER = new Uint8Array([0x78, 0x01]);
var ADLER_BASE = 65521;

// Adler-32 as [a, b], continued over `bytes`: the sums stay 32-bit integers over 2048 bytes.
function adlerOver(bytes, [a, b] = [1, 0]) {
  for (let i = 0; i < bytes.length;) {
    for (const end = Math.min(bytes.length, i + 2048); i < end; i++) b += a += bytes[i];
    a %= ADLER_BASE;
    b %= ADLER_BASE;
  }
  return [a, b];
}

// The Adler-32 of two byte runs joined, from each one's and the second's length.
function adlerJoin([a1, b1], [a2, b2], length2) {
  const a = (a1 + a2 + ADLER_BASE - 1) % ADLER_BASE;
  const b = (b1 + b2 + (((length2 % ADLER_BASE) * (a1 + ADLER_BASE - 1)) % ADLER_BASE)) % ADLER_BASE;
  return [a, b];
}

// A chunk: its length, its type, its data (the parts joined) and the CRC of type and data.
function pngChunk(type, parts) {
  const n = parts.reduce((sum, p) => sum + p.length, 0), out = new Uint8Array(12 + n), view = new DataView(out.buffer);
  view.setUint32(0, n);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  parts.reduce((at, p) => (out.set(p, at), at + p.length), 8);
  view.setUint32(8 + n, crc32(out.subarray(4, 8 + n)));
  return out;
}

// Bytewise a − b on the four bytes of a pixel at once, without borrows between them.
function subPixel(a, b) {
  return ((a | 0x80808080) - (b & 0x7f7f7f7f)) ^ ((a ^ ~b) & 0x80808080);
}

// A filtered row's pixels, 4 or 3 bytes each (the alpha left out).
function putRow(bytes, out, at, channels) {
  if (channels === 4) return out.set(bytes, at);
  for (let i = 0, o = at; i < bytes.length; i += 4, o += 3) {
    out[o] = bytes[i];
    out[o + 1] = bytes[i + 1];
    out[o + 2] = bytes[i + 2];
  }
}

// The rows of `rgba`, each Sub-filtered after its filter byte, with `channels` a pixel,
// into `out` (reused when large enough) or a new array.
function subFiltered(rgba, w, channels, out = null) {
  const src = rgba.byteOffset % 4 ? rgba.slice() : rgba;
  const px = new Int32Array(src.buffer, src.byteOffset, src.length >> 2), row = new Int32Array(w), bytes = new Uint8Array(row.buffer);
  const stride = w * channels + 1, n = (px.length / w) * stride;
  const to = out && out.length >= n ? out.subarray(0, n) : new Uint8Array(n);
  for (let y = 0, s = 0; s < px.length; y++, s += w) {
    row[0] = px[s];
    for (let x = 1; x < w; x++) row[x] = subPixel(px[s + x], px[s + x - 1]);
    to[y * stride] = 1;
    putRow(bytes, to, y * stride + 1, channels);
  }
  return to;
}

// Bytes handed to the deflate at a time: its own buffer's size, so that each step
// makes a small output (a few MB at once, times several workers, would pile up).
var DEFLATE_SLICE = 1 << 16;

// `opaque`: the picture is written without its alpha (a quarter less to deflate).
function pngRun(w, last, opaque = false) {
  const parts = [], z = new fflate.Deflate({ level: PNG_DEFLATE_LEVEL }, (data) => parts.push(data));
  let adler = [1, 0], length = 0, rows = null;
  return {
    rows(rgba) {
      argCheck(rgba.length % (w * 4) === 0, 'pngRun', 'lignes incomplètes', 'incomplete rows');
      rows = subFiltered(rgba, w, opaque ? 3 : 4, rows && new Uint8Array(rows.buffer));
      adler = adlerOver(rows, adler);
      length += rows.length;
      for (let i = 0; i < rows.length; i += DEFLATE_SLICE) z.push(rows.subarray(i, i + DEFLATE_SLICE));
    },
    // The run's IDAT chunk (its CRC made here, where the runs are made at once).
    end() {
      if (last) z.push(new Uint8Array(0), true);
      else z.flush(true);
      return { chunk: pngChunk('IDAT', parts), adler, length };
    },
  };
}

// 8 bits a channel, colour type 6 (RGBA) or 2 (RGB, opaque), no interlace; the runs'
// IDAT chunks after the zlib header's, before the whole's Adler-32.
function pngFile(w, h, runs, opaque = false) {
  const head = new Uint8Array(13), view = new DataView(head.buffer);
  view.setUint32(0, w);
  view.setUint32(4, h);
  head.set([8, opaque ? 2 : 6, 0, 0, 0], 8);
  const [a, b] = runs.slice(1).reduce((sum, r) => adlerJoin(sum, r.adler, r.length), runs[0].adler);
  const tail = new Uint8Array(4);
  new DataView(tail.buffer).setUint32(0, ((b << 16) | a) >>> 0);
  const idat = [pngChunk('IDAT', [ZLIB_HEADER]), ...runs.map((r) => r.chunk), pngChunk('IDAT', [tail])];
  return new Blob([PNG_SIGNATURE, pngChunk('IHDR', [head]), ...idat, pngChunk('IEND', [])], { type: 'image/png' });
}

// Rows read from a canvas at a time: a few MB.
var PNG_BAND_PIXELS = 1 << 20;

// A canvas's pixels into a run, read a band of rows at a time.
function canvasRows(run, cx, w, h) {
  const rows = Math.max(1, Math.floor(PNG_BAND_PIXELS / w));
  for (let y = 0; y < h; y += rows) run.rows(cx.getImageData(0, y, w, Math.min(rows, h - y)).data);
}

// Pixels a run at most: a 4000 × 4000 picture is deflated in 8 runs, several at once.
var PNG_RUN_PIXELS = 1 << 21;

// The picture's rows as runs of [first row, count].
function pngRunRows(w, h) {
  const n = Math.max(1, Math.ceil((w * h) / PNG_RUN_PIXELS)), per = Math.ceil(h / n), out = [];
  for (let y = 0; y < h; y += per) out.push([y, Math.min(per, h - y)]);
  return out;
}

// Whether every pixel of an alpha map is opaque (none known: not).
function allOpaque(alpha) {
  if (!alpha) return false;
  for (let i = 0; i < alpha.length; i++) if (alpha[i] !== 255) return false;
  return true;
}
