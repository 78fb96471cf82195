// The pages carry every character they show: each character of the pages' markup and
// of the scripts' texts lies in the range of a face that fonts.css serves, and the
// pages' own symbol font draws every character its range claims.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { WEB } = require('../lib/load.js');

const FONTS = path.join(WEB, 'fonts');
const css = fs.readFileSync(path.join(FONTS, 'fonts.css'), 'utf8');

function ranges(text) {
  return text.split(',').map((r) => r.trim().slice(2).split('-').map((h) => parseInt(h, 16))).map(([a, b = a]) => [a, b]);
}

const faces = [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map((m) => ({
  src: /url\(([^)]+)\)/.exec(m[1])[1], ranges: ranges(/unicode-range:([^;]+);/.exec(m[1])[1]),
}));
const served = (c) => faces.some((f) => f.ranges.some(([a, b]) => c >= a && c <= b));

function files(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    return e.isDirectory() ? files(p) : [p];
  });
}

// The texts a script can show: its string and template literals (comments are not shown).
const LITERALS = /'(?:[^'\\\n]|\\.)*'|"(?:[^"\\\n]|\\.)*"|`(?:[^`\\]|\\.)*`/g;

test('every character the pages show is in a face they serve', () => {
  const missing = new Map();
  for (const file of files(WEB).filter((f) => /\.(html|js)$/.test(f) && !f.includes(`${path.sep}vendor${path.sep}`))) {
    const text = fs.readFileSync(file, 'utf8');
    const shown = file.endsWith('.html') ? text : (text.match(LITERALS) || []).join('');
    for (const ch of shown) {
      const c = ch.codePointAt(0);
      if (c > 0x7e && !served(c)) missing.set(ch, path.relative(WEB, file));
    }
  }
  assert.deepEqual([...missing].map(([ch, f]) => `${ch} U+${ch.codePointAt(0).toString(16)} (${f})`), []);
});

// The code points a WOFF2 font maps (its cmap table, format 12), read as a browser does.
function woff2Chars(buf) {
  assert.equal(buf.toString('latin1', 0, 4), 'wOF2');
  const numTables = buf.readUInt16BE(12);
  const compressed = buf.readUInt32BE(20);
  let at = 48;
  const base128 = () => {
    let v = 0;
    for (;;) {
      const b = buf[at++];
      v = v * 128 + (b & 0x7f);
      if (!(b & 0x80)) return v;
    }
  };
  const tables = [];
  for (let i = 0; i < numTables; i++) {
    const flags = buf[at++];
    const known = flags & 0x3f;
    if (known === 0x3f) at += 4;
    const version = flags >> 6;
    const length = base128();
    const transformed = (known === 10 || known === 11) ? version === 0 : version !== 0;
    tables.push({ known, length: transformed ? base128() : length });
  }
  const data = zlib.brotliDecompressSync(buf.subarray(at, at + compressed));
  let offset = 0;
  for (const t of tables) { t.offset = offset; offset += t.length; }
  const cmap = data.subarray(tables.find((t) => t.known === 0).offset);
  const chars = new Set();
  for (let i = 0; i < cmap.readUInt16BE(2); i++) {
    const sub = cmap.subarray(cmap.readUInt32BE(4 + i * 8 + 4));
    if (sub.readUInt16BE(0) !== 12) continue;
    for (let g = 0; g < sub.readUInt32BE(12); g++) {
      const [start, end] = [sub.readUInt32BE(16 + g * 12), sub.readUInt32BE(20 + g * 12)];
      for (let c = start; c <= end; c++) chars.add(c);
    }
  }
  return chars;
}

test('the pages\' symbol font draws every character of its range', () => {
  const own = faces.filter((f) => f.src === 'tarnwick-glyphs.woff2');
  assert.ok(own.length >= 4, 'under each family the pages use');
  const chars = woff2Chars(fs.readFileSync(path.join(FONTS, 'tarnwick-glyphs.woff2')));
  for (const face of own) {
    const claimed = face.ranges.flatMap(([a, b]) => Array.from({ length: b - a + 1 }, (_, i) => a + i));
    assert.deepEqual(claimed.filter((c) => !chars.has(c)).map((c) => c.toString(16)), []);
  }
});
