'use strict';
// Downloads seen by a user: the Spine zip, the project file saved and opened again.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch } = require('../lib/browser.js');
const { Rig } = require('../unit/spine_check.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-export-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// A project with two pictures (one with a transparent border), a bone, a key and a sound.
async function buildProject(page) {
  await page.evaluate(async () => {
    const pic = (w, h, border, color) => {
      const cv = document.createElement('canvas');
      cv.width = w; cv.height = h;
      const g = cv.getContext('2d');
      g.fillStyle = color;
      g.fillRect(border, border, w - 2 * border, h - 2 * border);
      return cv.toDataURL('image/png');
    };
    await loadImageFromSrc('corps', pic(120, 80, 10, '#c33'));
    await loadImageFromSrc('tête', pic(50, 50, 0, '#3c3'));
    S = {
      bones: [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 },
        { id: 'b1', name: 'cou', parent: 'root', x: 0, y: 40, rotation: 90, scaleX: 1, scaleY: 1, length: 30 }],
      slots: [{ id: 's1', name: 'corps', bone: 'root', attachment: 'corps', atts: { corps: { type: 'region', image: 'corps', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } } },
        { id: 's2', name: 'tête', bone: 'b1', attachment: 'tête', atts: { 'tête': { type: 'region', image: 'tête', x: 20, y: 0, rotation: -90, scaleX: 1, scaleY: 1 } } }],
      anims: [{ name: 'hoche', duration: 1, bones: { b1: { rotate: [{ t: 0, v: 0, c: 'smooth' }, { t: 0.5, v: 20, c: 'smooth' }, { t: 1, v: 0 }] } }, slots: {}, deform: {},
        events: [{ t: 0.5, name: 'pas' }] }],
      cons: [], skins: [], events: [{ name: 'pas', int: 0, float: 0, string: '', audio: 'pas été.wav', audioData: 'data:audio/wav;base64,UklGRiQAAABXQVZF', volume: 1, balance: 0 }],
      mixes: [{ from: 'hoche', to: 'hoche', dur: 0.2 }],
    };
    uid = 10;
    ensureModel();
  });
}

async function download(page, click) {
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click(click)]);
  const file = path.join(tmp, dl.suggestedFilename());
  await dl.saveAs(file);
  return file;
}

test('"Exporter Spine" downloads the zip a runtime reads', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  await buildProject(page);
  const file = await download(page, '#bExport');
  assert.equal(path.basename(file), 'personnage_spine.zip');
  assert.match(execFileSync('unzip', ['-t', file]).toString(), /No errors detected/);
  const py = 'import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\nprint(z.testzip())\nprint("|".join(z.namelist()))';
  assert.equal(execFileSync('python3', ['-c', py, file]).toString(), 'None\nskeleton.json|skeleton.atlas|skeleton.png|audio/pas été.wav|animation_mixes.json\n');
  const out = path.join(tmp, 'spine');
  execFileSync('unzip', ['-q', file, '-d', out]);
  const atlas = fs.readFileSync(path.join(out, 'skeleton.atlas'), 'utf8');
  assert.match(atlas, /^skeleton\.png\nsize:\d+,\d+\nfilter:Linear,Linear\ncorps\nbounds:\d+,\d+,100,60\noffsets:10,10,120,80\ntête\nbounds:\d+,\d+,50,50\n$/);
  const png = fs.readFileSync(path.join(out, 'skeleton.png'));
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.equal(`size:${png.readUInt32BE(16)},${png.readUInt32BE(20)}`, atlas.split('\n')[1], 'the page named in the atlas is the picture');
  const sk = JSON.parse(fs.readFileSync(path.join(out, 'skeleton.json'), 'utf8'));
  assert.equal(sk.skeleton.spine, '4.2.00');
  assert.deepEqual(sk.events, { pas: { audio: 'pas été.wav', volume: 1, balance: 0 } });
  assert.deepEqual(fs.readFileSync(path.join(out, 'audio', 'pas été.wav')), Buffer.from('UklGRiQAAABXQVZF', 'base64'));
  const rig = new Rig(sk);
  for (const t of [0, 0.25, 0.5, 0.8, 1]) {
    const ed = await page.evaluate((t) => computePose(true, t, { anim: S.anims[0] }).world.b1, t);
    rig.pose('hoche', t).world['cou'].forEach((v, k) => assert.ok(Math.abs(v - ed[k]) < 1e-3, `neck at ${t}`));
  }
  assert.deepEqual(page.errors, []);
});

test('export without pieces, and a failing export, say so', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  let downloads = 0;
  page.on('download', () => { downloads++; });
  await page.click('#bExport');
  await page.waitForSelector('.toast:not([hidden])');
  assert.equal(await page.textContent('.toast'), 'Ajoute d\'abord des pièces.');
  await buildProject(page);
  await page.evaluate(() => { S.slots[0].bone = 'perdu'; });
  await page.click('#bExport');
  await page.waitForFunction(() => /^Export impossible/.test(document.querySelector('.toast').textContent));
  assert.match(await page.textContent('.toast'), /^Export impossible : pièce « corps » : accrochée à un os supprimé$/);
  assert.equal(downloads, 0, 'nothing was handed over');
});

test('the project file saves, opens, and saves the same again', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  await buildProject(page);
  const file = await download(page, '#bSave');
  assert.equal(path.basename(file), 'projet_marionnette.json');
  const text = fs.readFileSync(file, 'utf8');
  assert.ok(text.startsWith('{"format":"tarnwick","version":1,"uid":10,"S":{'), text.slice(0, 60));
  const fresh = await env.page({ storage: { tw_help_seen: '1' } });
  const native = [];
  fresh.on('dialog', (d) => { native.push(d.type()); d.dismiss(); });
  const replace = () => fresh.click('.decModal button:text-is("Remplacer le projet")');
  await fresh.evaluate(() => { pushUndo(); S.slots.push({ id: 's99', name: 'x', bone: 'root', attachment: null, atts: {} }); });
  await fresh.setInputFiles('#fProject', file);
  await replace();
  await fresh.waitForFunction(() => document.querySelector('.toast') && document.querySelector('.toast').textContent === 'Projet ouvert.');
  const again = await fresh.evaluate(() => ({ text: JSON.stringify(saveProjectData()), undo: undoS.length, redo: redoS.length, keys: Object.keys(images), w: images['corps'].w, alpha: images['corps'].alpha[0] }));
  assert.equal(again.text, text);
  assert.deepEqual({ ...again, text: 0 }, { text: 0, undo: 0, redo: 0, keys: ['corps', 'tête'], w: 120, alpha: 0 });
  // the same file chosen twice opens twice
  await fresh.evaluate(() => { document.querySelector('.toast').textContent = ''; S.slots = []; });
  await fresh.setInputFiles('#fProject', file);
  await replace();
  await fresh.waitForFunction(() => document.querySelector('.toast').textContent === 'Projet ouvert.');
  assert.equal(await fresh.evaluate(() => S.slots.length), 2);
  assert.deepEqual(native, [], 'unsaved changes: the editor asks with its own dialog before each open');
  assert.deepEqual(fresh.errors, []);
});

test('a file that fails leaves the open project exactly as it was', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  await buildProject(page);
  const before = await page.evaluate(() => JSON.stringify(saveProjectData()));
  const cases = [
    ['pas du JSON', /JSON/],
    [JSON.stringify({ format: 'autre' }), /^Ce fichier n'est pas un projet Tarnwick\.$/],
    [JSON.stringify({ format: 'tarnwick', uid: 3, S: { bones: [] }, images: { a: { src: 'data:image/png;base64,iVBORw0KGgo=' } } }), /^Image illisible : a$/],
    [JSON.stringify({ format: 'tarnwick', S: { bones: [] }, images: { far: { src: 'https://example.invalid/x.png' } } }), /^Image illisible : far$/],
    [JSON.stringify({ format: 'tarnwick', S: 'rien' }), /^Ce projet est endommagé/],
  ];
  for (const [i, [text, want]] of cases.entries()) {
    const file = path.join(tmp, `bad${i}.json`);
    fs.writeFileSync(file, text);
    await page.evaluate(() => { document.querySelector('.toast') && (document.querySelector('.toast').textContent = ''); });
    await page.setInputFiles('#fProject', file);
    await page.waitForFunction(() => document.querySelector('.toast') && document.querySelector('.toast').textContent !== '');
    assert.match(await page.textContent('.toast'), want);
    assert.equal(await page.evaluate(() => JSON.stringify(saveProjectData())), before, `case ${i} changed nothing`);
  }
  assert.deepEqual(page.errors, []);
});

test('a hostile but readable file is repaired, never breaks the page', async () => {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  const file = path.join(tmp, 'hostile.json');
  fs.writeFileSync(file, '{"format":"tarnwick","version":7,"uid":2,"S":{"bones":[{"id":"root","name":"root","parent":"b5","x":"a"},{"id":"b5","name":"__proto__","parent":"root"}],' +
    '"slots":[{"id":"s9","name":"p","bone":"b5","attachment":null,"atts":{"__proto__":{"type":"clipping","pts":[]}}}],"anims":[{"name":"a","duration":1}],' +
    '"events":[{"name":"e","audio":"x.wav","audioData":"https://example.invalid/x.wav"}]},"images":{},"ref":{"src":"javascript:alert(1)"}}');
  await page.setInputFiles('#fProject', file);
  await page.waitForFunction(() => document.querySelector('.toast') && /^Projet ouvert/.test(document.querySelector('.toast').textContent));
  const got = await page.evaluate(() => ({ uid, parent: S.bones[0].parent, x: S.bones[0].x, audio: 'audioData' in S.events[0], ref, proto: Object.keys(S.slots[0].atts) }));
  assert.deepEqual(got, { uid: 10, parent: null, x: 0, audio: false, ref: null, proto: ['__proto__'] });
  assert.match(await page.textContent('.toast'), /réparé : son de « e », image de référence, uid/);
  assert.deepEqual(page.errors, []);
});
