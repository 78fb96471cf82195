'use strict';
// Work is never lost without a word: leaving the page or opening another project asks
// first while changes are not saved to a file; files that cannot be used say why and
// leave the open project as it was, also hostile ones, which are refused at once.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch } = require('../lib/browser.js');

let env;
let tmp;
test.before(async () => {
  env = await launch();
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-unsaved-'));
});
test.after(() => env && env.close());

const open = () => env.page({ storage: { tw_help_seen: '1' } });

// Every dialog the page opens, answered as `answer` says.
function answerDialogs(page, answer) {
  const seen = [];
  page.on('dialog', (d) => { seen.push(d.type()); answer(d.type()) ? d.accept() : d.dismiss(); });
  return seen;
}

function file(name, text) {
  const f = path.join(tmp, name);
  fs.writeFileSync(f, text);
  return f;
}

const toastSays = (page, re) => page.waitForFunction((src) => {
  const t = document.querySelector('.toast');
  return t && !t.hidden && new RegExp(src).test(t.textContent);
}, re.source);

const project = (S) => JSON.stringify({ format: 'tarnwick', version: 1, uid: 10, S, images: {}, ref: null });
const state = (page) => page.evaluate(() => ({ bones: S.bones.map((b) => b.name), undo: undoS.length }));

test('leaving the page asks while changes are unsaved, and never after a save or an open', async () => {
  const page = await open();
  const asked = answerDialogs(page, () => false);
  await page.click('#bHelp');
  await page.click('#bHelpClose');
  // nothing changed since the start
  const calm = await open();
  const calmAsked = answerDialogs(calm, () => false);
  await calm.click('#bHelp');
  await calm.close({ runBeforeUnload: true });
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(calmAsked, []);

  await page.click('#bAddBone');
  await page.close({ runBeforeUnload: true });
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(asked, ['beforeunload']);
  assert.equal(page.isClosed(), false, 'refused: the page stays');
  // the link to the sound page asks the same, and a refusal keeps the project
  await page.evaluate(() => { document.getElementById('aSon').hidden = false; });
  await page.click('#aSon');
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(asked, ['beforeunload', 'beforeunload']);
  assert.match(page.url(), /index\.html$/);
  assert.equal((await state(page)).bones.length, 2);

  // saved: no question any more
  await Promise.all([page.waitForEvent('download'), page.click('#bSave')]);
  await page.close({ runBeforeUnload: true });
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(page.isClosed(), true);
  assert.deepEqual(asked, ['beforeunload', 'beforeunload']);
});

test('opening a project over unsaved changes asks first, and a refusal keeps everything', async () => {
  const page = await open();
  const asked = answerDialogs(page, () => false);
  const other = file('autre.json', project({ bones: [{ id: 'root', name: 'racine', parent: null }] }));
  // nothing changed yet: no question
  await page.setInputFiles('#fProject', other);
  await toastSays(page, /^Projet ouvert\.$/);
  assert.deepEqual(asked, []);
  // opened, then unchanged: no question, and no leave question either
  await page.setInputFiles('#fProject', other);
  await toastSays(page, /^Projet ouvert\.$/);
  assert.deepEqual(asked, []);

  await page.click('#bAddBone');
  const before = await state(page);
  await page.evaluate(() => { document.querySelector('.toast').textContent = ''; });
  await page.setInputFiles('#fProject', other);
  await page.click('.decModal button:text-is("Annuler")');
  await page.locator('.decModal').waitFor({ state: 'detached' });
  assert.deepEqual(await state(page), before, 'refused: project and undo as they were');
  await page.setInputFiles('#fProject', other);
  await page.click('.decModal button:text-is("Remplacer le projet")');
  await toastSays(page, /^Projet ouvert\.$/);
  assert.deepEqual(asked, [], 'the editor asks with its own dialog');
  assert.deepEqual(await state(page), { bones: ['racine'], undo: 0 });
  assert.deepEqual(page.errors, []);
});

test('a truncated project says so in the page language and keeps the open project', async () => {
  const broken = file('coupe.json', project({ bones: [] }).slice(0, 40));
  for (const [lang, want] of [
    ['fr', /^Projet illisible : le fichier est tronqué ou n’est pas du JSON\. Le projet ouvert est conservé\.$/],
    ['en', /^Unreadable project: the file is truncated or is not JSON\. The open project was kept\.$/],
  ]) {
    const page = await env.page({ storage: { tw_help_seen: '1', tw_lang: lang } });
    await page.click('#bAddBone');
    const before = await state(page);
    await page.setInputFiles('#fProject', broken);
    await toastSays(page, want);
    assert.deepEqual(await state(page), before);
    assert.deepEqual(page.errors, []);
  }
});

test('hostile projects are refused within a second and the page stays responsive', async (t) => {
  const mesh = { type: 'mesh', image: 'a', uvs: [0, 0, 1, 0, 1, 1], tris: [0, 1, 2], verts: { length: 1e8 }, hull: 3 };
  const chain = Array.from({ length: 20000 }, (_, i) => ({ id: i ? 'b' + i : 'root', name: 'b' + i, parent: i ? (i > 1 ? 'b' + (i - 1) : 'root') : null }));
  const rows = [
    ['a duration of 1e9', project({ anims: [{ name: 'idle', duration: 1e9 }] }), /durée de « idle » hors de 0,1…600 s/],
    ['a duration of 1e999', project({ anims: [{ name: 'idle', duration: 1 }] }).replace('"duration":1', '"duration":1e999'), /durée/],
    ['a key at 1e9', project({ anims: [{ name: 'idle', duration: 2, bones: { root: { rotate: [{ t: 1e9, v: 1 }] } } }] }), /clé de « idle »/],
    ['mesh verts {length: 1e8}', project({ slots: [{ id: 's1', name: 'queue', bone: 'root', attachment: 'm', atts: { m: mesh } }] }), /maillage de « queue »/],
    ['a 20 000-bone chain', project({ bones: chain }), /plus de 2000 os/],
  ];
  const page = await open();
  await page.click('#bAddBone');
  const before = await state(page);
  // timed in the page, from the file's choice to the refusal on screen
  await page.evaluate(() => {
    document.getElementById('fProject').addEventListener('change', () => { window.chosenAt = performance.now(); }, true);
    new MutationObserver(() => {
      const t = document.querySelector('.toast');
      if (t && /^Projet illisible/.test(t.textContent)) window.refusedAt = performance.now();
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  for (const [name, text, why] of rows) {
    await t.test(name, async () => {
      const f = file(name.replace(/\W+/g, '_') + '.json', text);
      await page.evaluate(() => { document.querySelector('.toast') && (document.querySelector('.toast').textContent = ''); });
      await page.setInputFiles('#fProject', f);
      await toastSays(page, new RegExp('^Projet illisible : .*' + why.source + '.*Le projet ouvert est conservé\\.$'));
      const took = await page.evaluate(() => window.refusedAt - window.chosenAt);
      assert.ok(took < 1000, `${took} ms`);
      assert.equal(await page.evaluate(() => 1 + 1), 2);
      assert.deepEqual(await state(page), before);
    });
  }
  assert.deepEqual(page.errors, []);
});

test('values that got into the model anyway cannot hang the timeline or the pose', async () => {
  const page = await open();
  const took = await page.evaluate(() => {
    const t0 = performance.now();
    S.anims[0].duration = 1e9;
    renderTL();
    S.anims[0].duration = Infinity;
    renderTL();
    S.slots.push({ id: 's1', name: 'm', bone: 'root', attachment: 'm', atts: { m: { type: 'mesh', image: 'a', uvs: [], tris: [], verts: { length: 1e8 } } } });
    computePose(true, 0);
    return performance.now() - t0;
  });
  assert.ok(took < 500, `${took} ms`);
  assert.deepEqual(page.errors, []);
});

test('files that are not pictures are named, and a broken picture adds nothing', async () => {
  const page = await open();
  // 2 × 2, whole: its image data passes zlib's check, as a picture must now to be added
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAE0lEQVR4nGP4z8DwHwwZGP6DAQBJyAn3FGMynQAAAABJRU5ErkJggg==', 'base64');
  await page.setInputFiles('#fImg', [{ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('x') }]);
  await toastSays(page, /^« notes\.txt » ignoré : ce n’est pas une image\.$/);
  assert.equal(await page.evaluate(() => [S.slots.length, undoS.length].join()), '0,0');
  await page.setInputFiles('#fImg', [
    { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('x') },
    { name: 'bras.png', mimeType: 'image/png', buffer: png },
  ]);
  await toastSays(page, /^1 image\(s\) ajoutée\(s\)\. .* « notes\.txt » ignoré : ce n’est pas une image\.$/);
  assert.equal(await page.evaluate(() => [S.slots.length, undoS.length].join()), '1,1');
  await page.setInputFiles('#fImg', [
    { name: 'jambe.png', mimeType: 'image/png', buffer: png },
    { name: 'casse.png', mimeType: 'image/png', buffer: Buffer.from('pas une image') },
  ]);
  await toastSays(page, /^Image illisible : casse\.png$/);
  assert.equal(await page.evaluate(() => [S.slots.length, undoS.length, 'jambe' in images].join()), '1,1,false');
  assert.deepEqual(page.errors, []);
});
