// PSD layer pixels: one layer of a file read by readPSD into an RGBA buffer, made when
// asked and dropped by the caller, so only one layer is decoded at a time. No DOM.
'use strict';

// Channel id → byte of the RGBA pixel; masks (other ids) are skipped.
var PSD_CHANNEL_BYTE = { '-1': 3, 0: 0, 1: 1, 2: 2 };

// Zip channels through the browser's own deflate. The output is capped at the
// channel's size: a small stream cannot make a large buffer. Null when it cannot be read.
async function psdInflate(data, size) {
  if (typeof DecompressionStream !== 'function') return null;
  const out = new Uint8Array(size);
  let n = 0;
  const reader = new Blob([data]).stream().pipeThrough(new DecompressionStream('deflate')).getReader();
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
  }
  reader.cancel().catch(() => {});
  return n === size ? out : null;
}

// Zip with prediction stores each row as differences from the pixel on its left.
function psdUnpredict(plane, w, h) {
  for (let y = 0; y < h; y++) {
    const row = y * w;
    for (let x = 1; x < w; x++) plane[row + x] = (plane[row + x] + plane[row + x - 1]) & 255;
  }
}

function psdWritePlane(px, off, plane) {
  for (let i = 0, j = off; i < plane.length; i++, j += 4) px[j] = plane[i];
}

function psdRaw(bytes, ch, w, h, px, off) {
  // Bytes the channel lacks stay 0: the channel's own length is the limit.
  const avail = Math.min(w * h, ch.length - 2);
  psdWritePlane(px, off, bytes.subarray(ch.start + 2, ch.start + 2 + avail));
  if (avail < w * h) for (let j = off + 4 * avail; j < px.length; j += 4) px[j] = 0;
}

// PackBits rows, each inside its own byte count (checked by readPSD); a run that
// would pass the row's width stops at it.
function psdRLE(bytes, ch, w, h, px, off) {
  let rowStart = ch.start + 2 + 2 * h;
  for (let y = 0; y < h; y++) {
    const t = ch.start + 2 + 2 * y;
    const rowEnd = rowStart + (bytes[t] << 8 | bytes[t + 1]);
    let p = rowStart, x = 0, j = off + 4 * y * w;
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
    rowStart = rowEnd;
  }
}

async function psdZip(bytes, ch, w, h, px, off) {
  const plane = await psdInflate(bytes.subarray(ch.start + 2, ch.start + ch.length), w * h);
  if (!plane) return false;
  if (ch.compression === 3) psdUnpredict(plane, w, h);
  psdWritePlane(px, off, plane);
  return true;
}

function psdOpacity(px, opacity) {
  if (opacity >= 255) return;
  for (let j = 3; j < px.length; j += 4) px[j] = Math.round(px[j] * opacity / 255);
}

// {data: w × h RGBA, unread: channels left at their start (colour 0, alpha 255)}.
async function psdLayerPixels(bytes, L) {
  const { w, h } = L;
  const px = new Uint8ClampedArray(w * h * 4);
  for (let j = 3; j < px.length; j += 4) px[j] = 255;
  let unread = 0;
  for (const ch of L.channels) {
    const off = PSD_CHANNEL_BYTE[ch.id];
    if (off === undefined) continue;
    if (ch.compression === 0) psdRaw(bytes, ch, w, h, px, off);
    else if (ch.compression === 1) psdRLE(bytes, ch, w, h, px, off);
    else if (!(ch.compression === 2 || ch.compression === 3) || !(await psdZip(bytes, ch, w, h, px, off))) unread++;
  }
  psdOpacity(px, L.opacity);
  return { data: px, unread };
}
