// PSD reader: the layers of a version 1, 8-bit RGB file, with raw, run-length and
// zip channels. No DOM. A PSD is outside input: every length, count and rectangle
// is checked against the bytes actually there before it is used, and the structure
// is read whole (no pixel buffer yet) so a bad file is refused before anything changes.
'use strict';

var PSD_MAX_SIDE = 16384;
// What a page can hold decoded at once, summed over the image layers: 256 MiB of
// pictures, which the stage and the atlas can still use.
var PSD_MAX_PIXELS = 64 * 1024 * 1024;
// Each layer is a picture, a texture and a library entry.
var PSD_MAX_LAYERS = 1000;
// Deflate cannot make more than 1032 bytes of one (a 258-byte match costs two bits at
// least), and at worst stores data with 5 bytes a 64 KiB block: beyond these a zip
// channel cannot be what it says.
var PSD_ZIP_RATIO = 1032;

function psdError(msg) {
  const e = new Error(msg);
  e.psd = true;
  return e;
}

function psdCut(what) {
  return psdError(LG('PSD incomplet ou endommagé : ', 'Incomplete or damaged PSD: ') + what + '.');
}

// One read position over the file; every read and skip stays before `end`.
function psdCursor(bytes) {
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const c = {
    pos: 0,
    need(n, end, what) {
      if (!(n >= 0) || c.pos + n > end) throw psdCut(what);
    },
    u8(end, what) { c.need(1, end, what); return dv.getUint8(c.pos++); },
    u16(end, what) { c.need(2, end, what); const v = dv.getUint16(c.pos); c.pos += 2; return v; },
    i16(end, what) { c.need(2, end, what); const v = dv.getInt16(c.pos); c.pos += 2; return v; },
    u32(end, what) { c.need(4, end, what); const v = dv.getUint32(c.pos); c.pos += 4; return v; },
    i32(end, what) { c.need(4, end, what); const v = dv.getInt32(c.pos); c.pos += 4; return v; },
    text4(end, what) { c.need(4, end, what); return String.fromCharCode(...bytes.subarray(c.pos, c.pos += 4)); },
    // A block opened by a 32-bit length: its end, checked against the enclosing end.
    block(end, what) {
      const len = c.u32(end, what);
      c.need(len, end, what);
      return c.pos + len;
    },
  };
  return c;
}

function psdHeader(c, n) {
  if (c.text4(n, LG('en-tête', 'header')) !== '8BPS') throw psdError("Ce fichier n'est pas un PSD.");
  if (c.u16(n, LG('en-tête', 'header')) !== 1) {
    throw psdError('Les fichiers PSB (très grands) ne sont pas pris en charge : enregistre en PSD.');
  }
  c.need(8, n, LG('en-tête', 'header'));
  c.pos += 8;
  const docH = c.u32(n, LG('en-tête', 'header'));
  const docW = c.u32(n, LG('en-tête', 'header'));
  const bits = c.u16(n, LG('en-tête', 'header'));
  const mode = c.u16(n, LG('en-tête', 'header'));
  if (bits !== 8 || mode !== 3) throw psdError('Seuls les PSD en RVB 8 bits sont pris en charge.');
  return { docW, docH };
}

// Section type of the divider blocks; Unicode name of "luni".
function psdBlocks(c, bytes, end, L) {
  const what = LG('informations du calque « ', 'information of layer “') + L.name + LG(' »', '”');
  while (end - c.pos >= 12) {
    const sig = c.text4(end, what);
    if (sig !== '8BIM' && sig !== '8B64') break;
    const key = c.text4(end, what);
    const dataEnd = c.block(end, what);
    const len = dataEnd - c.pos;
    if (key === 'luni') {
      const units = c.u32(dataEnd, what);
      c.need(2 * units, dataEnd, what);
      let name = '';
      for (let i = 0; i < Math.min(units, NAME_MAX); i++) {
        const u = bytes[c.pos + 2 * i] << 8 | bytes[c.pos + 2 * i + 1];
        if (u) name += String.fromCharCode(u);
      }
      if (name) L.name = name;
    } else if (key === 'lsct' || key === 'lsdk') {
      L.section = c.u32(dataEnd, what);
    }
    c.pos = Math.min(end, dataEnd + (len % 2));
  }
  c.pos = end;
}

function psdRecord(c, bytes, end, index) {
  const what = LG('calque ', 'layer ') + (index + 1);
  const top = c.i32(end, what), left = c.i32(end, what), bottom = c.i32(end, what), right = c.i32(end, what);
  const nch = c.u16(end, what);
  c.need(6 * nch, end, what);
  const channels = [];
  for (let i = 0; i < nch; i++) channels.push({ id: c.i16(end, what), length: c.u32(end, what) });
  c.need(8, end, what);
  c.pos += 8;
  const opacity = c.u8(end, what);
  c.u8(end, what);
  const flags = c.u8(end, what);
  c.u8(end, what);
  const extraEnd = c.block(end, what);
  c.pos = c.block(extraEnd, what);
  c.pos = c.block(extraEnd, what);
  const nameLen = c.u8(extraEnd, what);
  c.need(nameLen, extraEnd, what);
  const name = String.fromCharCode(...bytes.subarray(c.pos, c.pos + nameLen));
  c.pos = Math.min(extraEnd, c.pos - 1 + (((nameLen + 1) + 3) & ~3));
  const L = { name, top, left, w: right - left, h: bottom - top, opacity, hidden: (flags & 2) !== 0, section: 0, channels };
  psdBlocks(c, bytes, extraEnd, L);
  return L;
}

function psdIsImage(L) {
  return L.w > 0 && L.h > 0 && L.section === 0;
}

// Places every channel and checks it lies in the section; run-length row tables are
// checked here too, so decoding later can only fail inside zip data.
function psdChannels(c, bytes, layers, end) {
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (const L of layers) {
    const what = LG('pixels du calque « ', 'pixels of layer “') + L.name + LG(' »', '”');
    for (const ch of L.channels) {
      c.need(ch.length, end, what);
      ch.start = c.pos;
      c.pos += ch.length;
      if (!psdIsImage(L) || ch.id < -1 || ch.id > 2) continue;
      if (ch.length < 2) throw psdCut(what);
      ch.compression = dv.getUint16(ch.start);
      psdCheckFill(dv, ch, L, what);
    }
  }
}

// A channel must carry what its rectangle needs before any pixel is made: sizes
// are only claims.
function psdCheckFill(dv, ch, L, what) {
  const size = L.w * L.h, data = ch.length - 2;
  if (ch.compression === 0 && data < size) throw psdShort(L, what);
  if (ch.compression === 1) psdCheckRows(dv, ch, L, what);
  if (ch.compression !== 2 && ch.compression !== 3) return;
  if (data * PSD_ZIP_RATIO < size || data > size + 5 * Math.ceil(size / 65535) + 64) throw psdShort(L, what);
}

// PackBits needs two bytes for every 128 pixels of a row at least.
function psdCheckRows(dv, ch, L, what) {
  const table = ch.start + 2, least = 2 * Math.ceil(L.w / 128);
  let sum = 2 + 2 * L.h;
  if (sum > ch.length) throw psdCut(what);
  for (let y = 0; y < L.h; y++) {
    const n = dv.getUint16(table + 2 * y);
    if (n < least) throw psdShort(L, what);
    sum += n;
  }
  if (sum > ch.length) throw psdCut(what);
}

function psdShort(L, what) {
  return psdError(LG('PSD endommagé : les ', 'Damaged PSD: the ') + what +
    LG(' ne correspondent pas à ses ', ' do not match its ') + L.w + ' × ' + L.h + ' px.');
}

// Layers are listed bottom first: walking from the top, a group's record comes before
// its content, so a layer inside a hidden group is known hidden when it is met.
function psdGroupHidden(layers) {
  const stack = [false];
  for (let i = layers.length - 1; i >= 0; i--) {
    const L = layers[i], inHidden = stack[stack.length - 1];
    if (L.section === 1 || L.section === 2) stack.push(inHidden || L.hidden);
    else if (L.section === 3) { if (stack.length > 1) stack.pop(); }
    else L.hidden = L.hidden || inHidden;
  }
}

function psdCheckSizes(images) {
  let total = 0;
  for (const L of images) {
    if (L.w > PSD_MAX_SIDE || L.h > PSD_MAX_SIDE) {
      throw psdError(LG('Calque trop grand : « ', 'Layer too large: “') + L.name + LG(' » fait ', '” is ') +
        L.w + ' × ' + L.h + LG(' px (au plus 16 384 px de côté).', ' px (at most 16,384 px a side).'));
    }
    total += L.w * L.h;
  }
  if (total > PSD_MAX_PIXELS) {
    throw psdError(LG('PSD trop grand : ses calques font ', 'PSD too large: its layers add up to ') + Math.round(total / 1e6) +
      LG(' millions de pixels (au plus ' + Math.round(PSD_MAX_PIXELS / 1e6) + ').',
      ' million pixels (at most ' + Math.round(PSD_MAX_PIXELS / 1e6) + ').'));
  }
}

// The file's structure: document size and the image layers in file order (bottom first).
function readPSD(bytes) {
  const n = bytes.length, c = psdCursor(bytes);
  const doc = psdHeader(c, n);
  c.pos = c.block(n, LG('données de couleur', 'colour data'));
  c.pos = c.block(n, LG('ressources', 'resources'));
  const lmLen = c.u32(n, LG('calques', 'layers'));
  if (lmLen === 0) throw psdError("Ce PSD n'a pas de calques.");
  c.need(lmLen, n, LG('calques', 'layers'));
  const lmEnd = c.pos + lmLen;
  const infoLen = c.u32(lmEnd, LG('calques', 'layers'));
  if (infoLen === 0) throw psdError("Ce PSD n'a pas de calques.");
  c.need(infoLen, lmEnd, LG('calques', 'layers'));
  const count = Math.abs(c.i16(lmEnd, LG('calques', 'layers')));
  const layers = [];
  for (let i = 0; i < count; i++) layers.push(psdRecord(c, bytes, lmEnd, i));
  const images = layers.filter(psdIsImage);
  if (!images.length) throw psdError("Aucun calque d'image trouvé dans ce PSD.");
  if (images.length > PSD_MAX_LAYERS) {
    throw psdError(LG('PSD trop grand : ', 'PSD too large: ') + images.length +
      LG(' calques d’image (au plus ', ' image layers (at most ') + PSD_MAX_LAYERS + ').');
  }
  psdCheckSizes(images);
  psdChannels(c, bytes, layers, lmEnd);
  psdGroupHidden(layers);
  return { docW: doc.docW, docH: doc.docH, layers: images };
}
