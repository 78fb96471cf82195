// A day's main road once, end to end, in the real window: a PSD dropped from a file
// manager, the AI rig, a bone drawn on the stage, a mesh, keys, the AI animation, a
// sound on an event, save and reopen, then the Spine, PNG, MP4 and WebM exports. Buttons
// are clicked and the bone is drawn through WebDriver; what has no gesture of its own in
// WebDriver (the playhead, a piece's mesh) goes through the page's functions.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { agPSD, picture } = require('../web/lib/psd_writers.js');
const { wav } = require('../web/lib/sound_fal.js');
const { startFakeAnthropic } = require('../web/lib/anthropic.js');
const { windowHarness, until, ARTIFACTS, dragFiles } = require('./lib/window.js');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-window-road-'));
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const fenced = (o) => '```json\n' + JSON.stringify(o) + '\n```';
let claude;
let w;

before(async () => {
  claude = await startFakeAnthropic();
  w = windowHarness({ extraEnv: { ANTHROPIC_BASE: claude.base, ANTHROPIC_API_KEY: 'sk-ant-test-0123456789abcdefghijklmnop' } });
  await w.open();
  await w.inPage(`setLang('fr'); return true;`);
  // The first start shows the help; the user closes it.
  if (await w.inPage(`return !document.getElementById('help').hidden;`)) await click('#bHelpClose');
});

after(async () => {
  if (w) await w.close();
  if (claude) await claude.close();
});

const click = (css) => w.click(css);
const choose = (css, file) => w.choose(css, file);

const drop = (files) => dragFiles(w, files);

// A press at world point `from`, moved to `to` in steps, released: a mouse on the stage.
async function dragOnStage(from, to) {
  const [a, b, half] = await w.inPage(`const r = document.getElementById('stage').getBoundingClientRect();
    return [w2s(args[0]), w2s(args[1]), [r.width / 2, r.height / 2]];`, [from, to]);
  const origin = { [ELEMENT]: await w.element('#stage') };
  const at = (t) => ({ type: 'pointerMove', duration: 0, origin,
    x: Math.round(a[0] + t * (b[0] - a[0]) - half[0]), y: Math.round(a[1] + t * (b[1] - a[1]) - half[1]) });
  await w.webdriver('POST', `${w.session}/actions`, { actions: [{ type: 'pointer', id: 'souris', parameters: { pointerType: 'mouse' },
    actions: [at(0), { type: 'pointerDown', button: 0 }, at(0.25), at(0.5), at(0.75), at(1), { type: 'pointerUp', button: 0 }] }] });
  await w.webdriver('DELETE', `${w.session}/actions`);
}

const aiLog = () => w.inPage(`return [...document.querySelectorAll('#aiLog > div')].map((d) => d.textContent);`);
const aiDone = (what) => until(async () => (await aiLog()).some((l) => l.startsWith('Terminé.')), what, 180000);

// A download of `name` (its later copies "name (n).ext") once it is whole.
const downloaded = (name) => w.nextDownload((f) => f.startsWith(name.replace(/\.[^.]+$/, '')) && f.endsWith(path.extname(name)),
  `the download of ${name}`, 180000);

function frames(file) {
  const s = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0',
    '-show_entries', 'stream=codec_name,nb_read_frames', '-of', 'json', file]).toString()).streams[0];
  return [s.codec_name, Number(s.nb_read_frames)];
}

async function exportVideoOrFrames(format) {
  await click('#bExportVid');
  await until(() => w.inPage(`return !document.getElementById('expModal').hidden && !document.getElementById('bExpGo').disabled
    && !document.getElementById('expFmt').options[0].disabled;`), 'the dialog', 60000);
  await w.inPage(`for (const [id, v] of [['expFmt', args[0]], ['expSize', '512x512'], ['expFps', '30'], ['expLoops', '2']])
      document.getElementById(id).value = v;
    document.getElementById('expFmt').dispatchEvent(new Event('change')); return true;`, [format]);
  const name = await w.inPage(`return zipSafeName(curAnim().name) + (args[0] === 'png' ? '_png.zip' : '.' + args[0]);`, [format]);
  const file = downloaded(name);
  await click('#bExpGo');
  const state = await until(() => w.inPage(`return !expBusy && document.getElementById('expState').textContent;`), `the ${format} export`, 180000);
  assert.equal(state, 'Terminé.');
  const made = await file();
  await click('#bExpClose');
  return made;
}

test('a day\'s main road in the window', async (t) => {
  const psd = path.join(tmp, 'renard.psd');
  const layer = (name, left, top, wd, ht, rgb) => ({ name, left, top, canvas: undefined, imageData: picture(wd, ht, () => [...rgb, 255]) });
  fs.writeFileSync(psd, Buffer.from(agPSD({ width: 200, height: 300, children: [
    layer('corps', 60, 100, 80, 140, [200, 90, 30]), layer('tete', 70, 30, 60, 60, [220, 120, 40]), layer('queue', 130, 180, 60, 30, [240, 200, 160])] })));

  await t.test('the PSD dropped from a file manager becomes three pieces', async () => {
    await drop([psd]);
    assert.deepEqual(await until(() => w.inPage(`return S.slots.length === 3 && S.slots.map((s) => s.name);`), 'the layers', 60000),
      ['corps', 'tete', 'queue']);
  });

  await t.test('the AI rig puts bones under the pieces', async () => {
    claude.script.push(fenced({ bones: [{ name: 'bassin', x: 0, y: 60, tipX: 0, tipY: 200 }, { name: 'cou', parent: 'bassin', x: 0, y: 200, tipX: 0, tipY: 260 }], notes: 'un renard' }));
    await w.inPage(`document.getElementById('aiPasses').value = '0'; return true;`);
    await click('#bAiRig');
    await aiDone('the rig');
    assert.ok((await aiLog()).includes('✓ Squelette créé : 2 os. un renard'), JSON.stringify(await aiLog()));
    assert.deepEqual(await w.inPage(`return S.bones.map((b) => b.name).filter((n) => n !== 'root').sort();`), ['bassin', 'cou']);
    assert.equal(claude.requests.length, 1);
  });

  await t.test('a bone drawn on the stage with the bone tool', async () => {
    await click('#mSetup');
    await click('#tools button[data-t="bone"]');
    await w.inPage(`V.sel = { kind: 'bone', id: S.bones.find((b) => b.name === 'bassin').id }; fit(); refreshAll(); return true;`);
    const count = await w.inPage('return S.bones.length;');
    await dragOnStage([0, 120], [60, 120]);
    const made = await until(() => w.inPage(`return S.bones.length === ${count + 1} && S.bones[S.bones.length - 1];`), 'the new bone');
    assert.equal(await w.inPage(`return boneById(args[0]).name;`, [made.parent]), 'bassin');
    assert.ok(made.length > 30, JSON.stringify(made));
    await w.inPage(`const tail = S.slots.find((s) => s.name === 'queue'); reattachSlot(tail, S.bones[S.bones.length - 1].id); refreshAll(); return true;`);
  });

  await t.test('the tail becomes a mesh bound to its bones', async () => {
    const mesh = await w.inPage(`const s = S.slots.find((x) => x.name === 'queue');
      await PIECE_OPS.makeMesh(s, s.attachment, 4, 2);
      await PIECE_OPS.bindMesh(s, s.attachment, [s.bone, S.bones.find((b) => b.name === 'bassin').id]);
      refreshAll();
      const a = s.atts[s.attachment];
      return [a.type, a.uvs.length / 2, !!a.weights];`);
    assert.deepEqual(mesh, ['mesh', 15, true]);
  });

  await t.test('keys set by turning a bone in Animation mode', async () => {
    await click('#mAnim');
    await click('#tools button[data-t="rotate"]');
    await w.inPage(`curAnim().duration = 1; V.time = 0.5; V.sel = { kind: 'bone', id: S.bones.find((b) => b.name === 'cou').id }; refreshAll(); return true;`);
    await dragOnStage([0, 235], [25, 225]);
    const keys = await until(() => w.inPage(`const id = S.bones.find((b) => b.name === 'cou').id;
      const tr = curAnim().bones[id]; return tr && tr.rotate && tr.rotate.map((k) => k.t);`), 'the key');
    assert.ok(keys.includes(0.5), JSON.stringify(keys));
  });

  await t.test('the AI animation against the fake Claude', async () => {
    claude.script.push(fenced({ name: 'balance', duration: 1, bones: { cou: { rotate: [[0, 0], [0.5, 15], [1, 0]] } } }));
    await w.inPage(`document.getElementById('aiLog').replaceChildren(); document.getElementById('wish').value = 'La tête se balance'; return true;`);
    await click('#bAiAnim');
    await aiDone('the animation');
    assert.ok((await aiLog()).includes('✓ Animation « balance » créée.'), JSON.stringify(await aiLog()));
    assert.equal(await w.inPage(`return curAnim().name;`), 'balance');
  });

  await t.test('a sound on an event', async () => {
    const sound = path.join(tmp, 'cloche.wav');
    fs.writeFileSync(sound, wav());
    await click('#bEvNew');
    await choose('#fAudio', sound);
    const event = await until(() => w.inPage(`return S.events.length && S.events[0].audio && [S.events[0].name, S.events[0].audio];`), 'the sound');
    assert.deepEqual(event, ['evenement', 'cloche.wav']);
    await w.inPage(`curAnim().events = [{ t: 0.5, name: S.events[0].name }]; refreshAll(); return true;`);
  });

  let saved;
  await t.test('saved, then reopened from the file', async () => {
    const file = downloaded('projet_marionnette.json');
    await click('#bSave');
    saved = await file();
    const before = await w.inPage(`return JSON.stringify(S);`);
    assert.equal(await w.inPage('return hasUnsavedChanges();'), false);
    await w.inPage(`replaceDocument({ bones: [S.bones[0]], slots: [], anims: [], cons: [] }, { reason: 'test' }); markSaved(); refreshAll(); return true;`);
    await choose('#fProject', saved);
    await until(() => w.inPage(`return S.slots.length === 3;`), 'the project again', 60000);
    assert.equal(await w.inPage(`return JSON.stringify(S);`), before);
  });

  await t.test('the Spine export: skeleton, atlas and the sound', async () => {
    const file = downloaded('personnage_spine.zip');
    await click('#bExport');
    const zip = await file();
    const names = execFileSync('unzip', ['-Z1', zip]).toString().split('\n').filter(Boolean);
    const skeletonFile = names.find((n) => n.endsWith('.json'));
    const skeleton = JSON.parse(execFileSync('unzip', ['-p', zip, skeletonFile]).toString());
    assert.equal(skeleton.skeleton.spine.slice(0, 3), '4.2');
    assert.ok(names.some((n) => n.endsWith('.atlas')) && names.some((n) => n.endsWith('.png')), names.join());
    // The window's page is encoded by the workers: a PNG of the size the atlas names.
    const png = execFileSync('unzip', ['-p', zip, 'skeleton.png']), atlas = execFileSync('unzip', ['-p', zip, 'skeleton.atlas']).toString();
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.equal(`size:${png.readUInt32BE(16)},${png.readUInt32BE(20)}`, atlas.split('\n')[1]);
    assert.ok(names.some((n) => /audio\/cloche\.wav$/.test(n)), names.join());
    assert.ok('balance' in skeleton.animations, Object.keys(skeleton.animations).join());
    assert.deepEqual(['bassin', 'cou'].map((n) => skeleton.bones.some((b) => b.name === n)), [true, true]);
    assert.equal(skeleton.events.evenement.audio, 'cloche.wav');
    assert.ok(skeleton.skins[0].attachments.queue, 'the tail\'s mesh');
  });

  await t.test('PNG frames, then MP4 and WebM with every frame', async () => {
    const zip = await exportVideoOrFrames('png');
    const pngs = execFileSync('unzip', ['-Z1', zip]).toString().split('\n').filter((n) => n.endsWith('.png'));
    assert.equal(pngs.length, 30);
    for (const [format, codec] of [['mp4', 'h264'], ['webm', /^vp[89]$/]]) {
      const [got, count] = frames(await exportVideoOrFrames(format));
      assert.match(got, codec instanceof RegExp ? codec : new RegExp(`^${codec}$`));
      assert.equal(count, 61, format);
    }
  });

  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const png = await w.webdriver('GET', `${w.session}/screenshot`);
  fs.writeFileSync(path.join(ARTIFACTS, 'host-window-road.png'), Buffer.from(png, 'base64'));
});
