// The stored (uncompressed) zip writer (its CRC-32: io/crc32.js).
'use strict';

// Bytes checked between two of the page's turns.
var CRC_SLICE = 1 << 21;

// The checksum of byte pieces, yielding between slices.
function* crcSteps(pieces) {
  let c = 0xffffffff;
  for (const p of pieces) {
    for (let i = 0; i < p.length; i += CRC_SLICE) {
      c = crcAdd(c, p.subarray(i, i + CRC_SLICE));
      yield;
    }
  }
  return (c ^ 0xffffffff) >>> 0;
}

function utf8(text) {
  return new TextEncoder().encode(text);
}

// One DOS stamp, date in the high half; the format cannot hold years outside 1980..2107.
function dosStamp(d) {
  const y = d.getFullYear();
  if (y < 1980) return 0x00210000;
  if (y > 2107) return ((127 << 9 | 12 << 5 | 31) << 16 | (23 << 11 | 59 << 5 | 29)) >>> 0;
  const date = (y - 1980) << 9 | (d.getMonth() + 1) << 5 | d.getDate();
  const time = d.getHours() << 11 | d.getMinutes() << 5 | d.getSeconds() >> 1;
  return (date << 16 | time) >>> 0;
}

// Without zip64 records the counts and offsets are 16 and 32 bits wide.
var ZIP_MAX_ENTRIES = 0xffff;
var ZIP_MAX_BYTES = 0xffffffff;
// Unix host (3) so that unzip takes the UTF-8 names as they are; regular file, rw-r--r--.
var ZIP_MADE_BY = 3 << 8 | 20;
var ZIP_FILE_ATTR = (0o100644 << 16) >>> 0;

function zipComponentOk(c) {
  return c !== '' && c !== '.' && c !== '..' && !/[\\\x00-\x1f\x7f]/.test(c);
}

// A name that stays inside the folder it is extracted to: "/"-separated safe components.
function zipPathOk(name) {
  return typeof name === 'string' && name.split('/').every(zipComponentOk);
}

// One safe file-name component made from any text, also for Windows (no reserved
// characters, no trailing dot); clashes with `taken` get "_2", "_3", ...
function zipSafeName(name, taken) {
  let base = String(name == null ? '' : name).replace(/[\/\\:*?"<>|\x00-\x1f\x7f]+/g, '_').trim().replace(/[. ]+$/, '');
  if (base === '') base = 'fichier';
  const dot = base.lastIndexOf('.');
  const stem = dot > 0 ? base.slice(0, dot) : base;
  const ext = dot > 0 ? base.slice(dot) : '';
  let out = base;
  for (let n = 2; taken && taken.has(out); n++) out = stem + '_' + n + ext;
  if (taken) taken.add(out);
  return out;
}

// The archive as its list of byte pieces: entry data is referenced, never copied.
// An entry's data is text, bytes or a list of byte pieces.
function zipParts(files, now) {
  return runSteps(zipSteps(files, now));
}

function* zipSteps(files, now) {
  const stamp = dosStamp(now || new Date());
  const entries = zipEntries(files);
  const parts = [];
  const central = new Uint8Array(entries.reduce((s, e) => s + 46 + e.name.length, 0));
  let offset = 0, cp = 0;
  for (const e of entries) {
    const crc = yield* crcSteps(e.pieces);
    parts.push(zipLocalHeader(e, crc, stamp), e.name, ...e.pieces);
    cp = zipCentralRecord(central, cp, e, crc, stamp, offset);
    offset += 30 + e.name.length + e.size;
  }
  if (central.length) parts.push(central);
  parts.push(zipEndRecord(entries.length, central.length, offset));
  return parts;
}

// The entries' names and data as bytes, refused beyond what a zip without zip64 holds
// or when a name would leave the folder or come twice.
function zipEntries(files) {
  if (files.length > ZIP_MAX_ENTRIES) {
    throw new Error(LG('Archive trop grande : un zip contient au plus 65 535 fichiers.',
      'Archive too large: a zip holds at most 65,535 files.'));
  }
  const seen = new Set();
  const entries = files.map((f) => {
    if (!zipPathOk(f.name) || seen.has(f.name)) {
      throw new Error(LG('Nom refusé dans l’archive : ', 'Name refused in the archive: ') + f.name);
    }
    seen.add(f.name);
    const pieces = typeof f.data === 'string' ? [utf8(f.data)] : Array.isArray(f.data) ? f.data : [f.data];
    return { name: utf8(f.name), pieces, size: pieces.reduce((n, p) => n + p.length, 0) };
  });
  let total = 22;
  for (const e of entries) total += 30 + 46 + 2 * e.name.length + e.size;
  if (total > ZIP_MAX_BYTES || entries.some((e) => e.name.length > 0xffff)) {
    throw new Error(LG('Archive trop grande : un zip fait au plus 4 Gio.',
      'Archive too large: a zip holds at most 4 GiB.'));
  }
  return entries;
}

// The fields a central header repeats from its local header, from "version needed" on.
function zipEntryFields(v, at, e, crc, stamp) {
  v.setUint16(at, 20, true);
  v.setUint16(at + 2, 0x0800, true);
  v.setUint32(at + 6, stamp, true);
  v.setUint32(at + 10, crc, true);
  v.setUint32(at + 14, e.size, true);
  v.setUint32(at + 18, e.size, true);
  v.setUint16(at + 22, e.name.length, true);
}

function zipLocalHeader(e, crc, stamp) {
  const local = new Uint8Array(30);
  const lv = new DataView(local.buffer);
  lv.setUint32(0, 0x04034b50, true);
  zipEntryFields(lv, 4, e, crc, stamp);
  return local;
}

// Writes the entry's central header at cp; returns where the next one goes.
function zipCentralRecord(central, cp, e, crc, stamp, offset) {
  const cv = new DataView(central.buffer, cp);
  cv.setUint32(0, 0x02014b50, true);
  cv.setUint16(4, ZIP_MADE_BY, true);
  zipEntryFields(cv, 6, e, crc, stamp);
  cv.setUint32(38, ZIP_FILE_ATTR, true);
  cv.setUint32(42, offset, true);
  central.set(e.name, cp + 46);
  return cp + 46 + e.name.length;
}

function zipEndRecord(count, centralSize, offset) {
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, count, true);
  ev.setUint16(10, count, true);
  ev.setUint32(12, centralSize, true);
  ev.setUint32(16, offset, true);
  return end;
}

function makeZip(files) {
  return new Blob(zipParts(files), { type: 'application/zip' });
}

// The same with the page answering while the entries are checked and copied: each
// piece becomes a Blob of its own, which the archive's Blob holds without a copy
// (WebKit takes a tenth of a second to copy 60 MB at once).
async function makeZipInTurns(files, now) {
  const blobs = [];
  for (const part of await runStepsInTurns(zipSteps(files, now))) {
    blobs.push(new Blob([part]));
    await givePageATurn();
  }
  return new Blob(blobs, { type: 'application/zip' });
}
