'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { loadScripts, editorScripts } = require('../lib/load.js');

const ctx = loadScripts(editorScripts(['core', 'io']), { TextEncoder, Blob });
const STAMP = new Date(2024, 2, 15, 14, 30, 47);
const zipBytes = (files, now = STAMP) => Buffer.concat(ctx.zipParts(files, now));

test('crc32 is the standard zip checksum', () => {
  assert.strictEqual(ctx.crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
  assert.strictEqual(ctx.crc32(new Uint8Array(0)), 0);
});

test('archive layout', async (t) => {
  await t.test('no entries: the 22-byte end record alone', () => {
    const z = zipBytes([]);
    assert.strictEqual(z.length, 22);
    assert.strictEqual(z.readUInt32LE(0), 0x06054b50);
    assert.deepStrictEqual([z.readUInt16LE(8), z.readUInt16LE(10), z.readUInt32LE(12), z.readUInt32LE(16)], [0, 0, 0, 0]);
  });
  await t.test('DOS stamp: time first, seconds halved, the same in every header', () => {
    const z = zipBytes([{ name: 'a', data: 'x' }, { name: 'b', data: 'yy' }]);
    const c1 = 30 + 1 + 1 + 30 + 1 + 2;
    for (const at of [10, 30 + 1 + 1 + 10, c1 + 12, c1 + 47 + 12]) {
      assert.deepStrictEqual([...z.subarray(at, at + 4)], [0xd7, 0x73, 0x6f, 0x58]);
    }
    assert.strictEqual(ctx.dosStamp(new Date(1975, 0, 1)), 0x00210000);
  });
  await t.test('UTF-8 names: flag 0x0800, lengths in bytes, Unix host', () => {
    const name = 'audio/pas été.wav';
    const nb = Buffer.byteLength(name);
    const z = zipBytes([{ name, data: new Uint8Array([1, 2, 3]) }]);
    assert.strictEqual(z.readUInt16LE(6), 0x0800);
    assert.strictEqual(z.readUInt16LE(26), nb);
    assert.strictEqual(z.subarray(30, 30 + nb).toString(), name);
    const c = 30 + nb + 3;
    assert.strictEqual(z.readUInt32LE(c), 0x02014b50);
    assert.strictEqual(z.readUInt16LE(c + 4), 0x0314);
    assert.strictEqual(z.readUInt16LE(c + 8), 0x0800);
    assert.strictEqual(z.readUInt16LE(c + 28), nb);
    assert.strictEqual(z.readUInt32LE(c + 38), 0x81a40000);
    assert.strictEqual(z.readUInt32LE(z.length - 22 + 12), 46 + nb);
    assert.strictEqual(z.readUInt32LE(z.length - 22 + 16), c);
  });
  await t.test('text and its UTF-8 bytes give identical archives', () => {
    const text = 'café ☕';
    assert.deepStrictEqual(zipBytes([{ name: 'a.txt', data: text }]), zipBytes([{ name: 'a.txt', data: new TextEncoder().encode(text) }]));
  });
  await t.test('second central header carries the second local offset', () => {
    const z = zipBytes([{ name: 'one', data: 'abcde' }, { name: 'two', data: 'z' }]);
    const second = 30 + 3 + 5;
    assert.strictEqual(z.readUInt32LE(second), 0x04034b50);
    const central = z.readUInt32LE(z.length - 22 + 16);
    assert.strictEqual(z.readUInt32LE(central + 42), 0);
    assert.strictEqual(z.readUInt32LE(central + 46 + 3 + 42), second);
  });
  await t.test('makeZip gives an application/zip blob of the same bytes', async () => {
    const b = ctx.makeZip([{ name: 'a', data: 'x' }]);
    assert.strictEqual(b.type, 'application/zip');
    assert.strictEqual(b.size, zipBytes([{ name: 'a', data: 'x' }]).length);
  });
});

test('entry names and limits', async (t) => {
  for (const name of ['../x', '/abs', 'a\\b', 'a/../b', '', 'a//b', 'a/', 'x\ny', '.']) {
    await t.test('refuses ' + JSON.stringify(name), () => {
      assert.throws(() => zipBytes([{ name, data: '' }]), /Nom refusé/);
    });
  }
  await t.test('refuses two entries of one name', () => {
    assert.throws(() => zipBytes([{ name: 'a', data: '' }, { name: 'a', data: '' }]), /Nom refusé/);
  });
  await t.test('safe names', () => {
    const taken = new Set();
    const got = ['pas été.wav', 'pas été.wav', '../../etc/passwd', '..', '', 'a\\b.ogg', ' x.mp3 ', 'pas été.wav', 'c:<son>?.wav', 'fin.']
      .map((n) => ctx.zipSafeName(n, taken));
    assert.deepStrictEqual(got, ['pas été.wav', 'pas été_2.wav', '.._.._etc_passwd', 'fichier', 'fichier_2', 'a_b.ogg', 'x.mp3', 'pas été_3.wav', 'c_son_.wav', 'fin']);
    for (const n of got) assert.ok(ctx.zipPathOk(n), n);
  });
  await t.test('more than 65 535 entries are refused, never written', () => {
    const files = Array.from({ length: 65536 }, (_, i) => ({ name: 'f' + i, data: '' }));
    assert.throws(() => zipBytes(files), /65 535/);
    assert.doesNotThrow(() => zipBytes(files.slice(1)));
  });
  await t.test('4 GiB and more are refused', () => {
    assert.throws(() => zipBytes([{ name: 'big', data: { length: 0xffffffff } }]), /4 Gio/);
  });
});

test('Debian unzip, zipinfo and Python zipfile read the archive', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-zip-'));
  try {
    const png = new Uint8Array(1000).map((_, i) => (i * 7) & 0xff);
    const file = path.join(dir, 'a.zip');
    fs.writeFileSync(file, zipBytes([
      { name: 'skeleton.json', data: '{"a": 1}' },
      { name: 'skeleton.png', data: png },
      { name: 'audio/pas été.wav', data: 'RIFF' },
      { name: 'vide.txt', data: '' },
    ], new Date()));
    assert.match(execFileSync('unzip', ['-t', file]).toString(), /No errors detected/);
    const info = execFileSync('zipinfo', [file]).toString();
    assert.match(info, /4 files/);
    assert.match(info, /-rw-r--r--/);
    const py = 'import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nprint(z.testzip())\nprint("|".join(z.namelist()))';
    assert.strictEqual(execFileSync('python3', ['-c', py, file]).toString(), 'None\nskeleton.json|skeleton.png|audio/pas été.wav|vide.txt\n');
    const out = path.join(dir, 'out');
    execFileSync('unzip', ['-q', file, '-d', out]);
    assert.deepStrictEqual(fs.readdirSync(path.join(out, 'audio')), ['pas été.wav']);
    assert.deepStrictEqual(fs.readFileSync(path.join(out, 'skeleton.png')), Buffer.from(png));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
