'use strict';
// The Spine export is made a part at a time with the page answering between parts:
// its text must be the very text JSON.stringify makes of the skeleton, its zip the
// zip made at once, and the page must get turns within a long animation.
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, bone, anim, region, slot, plain } = require('./export_fixture.js');
const { bigProject } = require('../lib/big_project.js');

const MESH = { type: 'mesh', image: 'img', cols: 1, rows: 1, uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], hull: 4,
  verts: [-20, 10, 20, 10, 20, -10, -20, -10], weights: null };

// Bones with many keys, a mesh with deform and colour keys, draw order, events, IK.
function richProject() {
  const big = bigProject({ bones: 6, keys: 4000, duration: 30 }).S;
  big.anims[0].name = 'long';
  const ids = ['s1', 's2'];
  return {
    bones: [...big.bones, bone('t', 'root', 30, 0)],
    slots: [slot('s1', 'b1', { img: MESH }), slot('s2', 'root', { img: region('img', { x: 3 }) })],
    events: [{ name: 'pas', int: 2, float: 0, string: 'é"\n', audio: '' }],
    cons: [{ id: 'k1', type: 'ik', name: 'ik', bones: ['b1', 'b2'], target: 't', mix: 1, bend: 1 }],
    anims: [big.anims[0], anim({ name: 'court', duration: 1,
      deform: { s1: { img: [{ t: 0, o: [4, -3, 1, 1], c: 'smooth' }, { t: 0.5, o: [0, 0, 6, 5] }] } },
      color: { s2: [{ t: 0, r: 0.2, g: 0.9, b: 0.5, a: 1, c: 'linear' }, { t: 1, r: 1, g: 0.1, b: 0.5, a: 0.6 }] },
      drawOrder: [{ t: 0.25, order: ids }, { t: 0.5, order: [...ids].reverse() }],
      events: [{ t: 0.5, name: 'pas', int: 3 }],
      cons: { k1: [{ t: 0, mix: 0.5, c: 'linear' }, { t: 1, mix: 1 }] } })],
  };
}

test('jsonSteps writes what JSON.stringify writes', () => {
  const c = page();
  const text = (v) => {
    const out = [];
    c.runSteps(c.jsonSteps(v, (p) => out.push(p)));
    return out.join('');
  };
  const cases = [
    ['a skeleton of every kind of timeline', () => page(richProject(), { img: [40, 20] }).$('buildSpine().sk')],
    ['a long list of flat records, sliced', () => Array.from({ length: 50000 }, (_, i) => ({ time: i, value: i % 7, curve: [i, 0, i + 1, 1] }))],
    ['a list of records and lists', () => [{ a: [1, { b: 2 }] }, [3, [4]], 5, null]],
    ['skipped members, holes, odd numbers and texts', () => ({ u: undefined, f: () => 1, x: [1, , undefined, () => 2], n: -0, big: 1e21, s: 'é"\n\u2028', o: {}, l: [] })],
    ['a date and plain values', () => ({ d: new Date(0) })], ['a number', () => 3], ['text', () => 'a'], ['nothing', () => null],
  ];
  for (const [what, make] of cases) {
    const v = make();
    assert.equal(text(v), JSON.stringify(v), what);
  }
});

test('the export in turns: the skeleton, text and archive made at once, the page answering between timelines', async () => {
  const c = page(richProject(), { img: [40, 20] });
  c.$('Date.now = () => 1700000000000');
  const atOnce = plain(c.$('buildSpine().sk'));
  assert.deepEqual(Object.keys(atOnce.animations.court), ['slots', 'attachments', 'ik', 'drawOrder', 'events'], 'every kind of timeline');
  let turns = 0;
  c.givePageATurn = async () => { turns++; };
  const { sk, ctx } = await c.runStepsInTurns(c.spineSteps());
  assert.deepEqual(plain(sk), atOnce);
  // One turn at least per bone timeline of the long animation.
  assert.ok(turns >= Object.keys(atOnce.animations.long.bones).length, `${turns} turns`);

  // Small slices and pieces, so that the checksum runs over both.
  c.$('JSON_SLICE = 50; JSON_BYTES_PIECE = 1000; CRC_SLICE = 333');
  const files = await c.runStepsInTurns(c.spineEntrySteps(sk, ctx, 'atlas', new Uint8Array([1, 2])));
  const json = files[0].data;
  assert.ok(json.length > 10, `the text in ${json.length} pieces`);
  const bytes = Buffer.concat(json.map((b) => Buffer.from(b)));
  assert.equal(bytes.toString(), JSON.stringify(sk));
  const now = new Date(2024, 2, 15);
  const sliced = Buffer.concat(c.runSteps(c.zipSteps(files, now)));
  const whole = Buffer.concat(c.zipParts([{ name: 'skeleton.json', data: JSON.stringify(sk) }, ...files.slice(1)], now));
  assert.ok(sliced.equals(whole), 'the zip of the pieces is the zip of the whole text');
  const blob = await c.makeZipInTurns(files, now);
  assert.equal(blob.type, 'application/zip');
  assert.ok(Buffer.from(await blob.arrayBuffer()).equals(whole), 'the Blob made piece by piece holds the same bytes');
});

test('a project edited while the export runs is exported as it is after the edit, bones and timelines alike', async () => {
  const c = page(richProject(), { img: [40, 20] });
  let turns = 0;
  c.givePageATurn = async () => {
    if (++turns === 2) c.$('S.bones.find((b) => b.id === "b1").name = "renamed"; modelChanged()');
  };
  const { sk } = await c.runStepsOnOneModel(c.spineSteps);
  const names = plain(sk.bones.map((b) => b.name));
  assert.ok(names.includes('renamed'));
  for (const name of Object.keys(sk.animations.long.bones)) assert.ok(names.includes(name), `${name} is a written bone`);
});
