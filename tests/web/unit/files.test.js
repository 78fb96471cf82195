'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, plain, slot, region } = require('./export_fixture.js');

test('saveFile through the chat app downloads service', async () => {
  const cases = [
    [() => Promise.resolve(), true, ['Fichier prêt : a.json']],
    [() => Promise.reject({ code: 'declined' }), false, []],
    [() => Promise.reject({ code: 'quota' }), false, ['Téléchargement impossible ici (quota).']],
    [() => Promise.reject(new Error('x')), false, ['Téléchargement impossible ici (erreur).']],
  ];
  for (const [save, ok, toasts] of cases) {
    const c = page();
    const got = [];
    c.downloadsNS = { save: (o) => { got.push(o); return save(); } };
    assert.equal(await c.saveFile('a.json', 'x'), ok);
    assert.deepEqual(plain(got), [{ filename: 'a.json', data: 'x' }]);
    assert.deepEqual(c.toasts, toasts);
  }
});

test('project file checks before anything is replaced', async (t) => {
  const img = { src: 'data:image/png;base64,AAAA' };
  const rows = [
    ['no object', null, /n'est pas un projet Tarnwick/],
    ['another format', { format: 'x', S: {} }, /n'est pas un projet Tarnwick/],
    ['no state', { format: 'tarnwick' }, /endommagé/],
    ['an image from outside', { format: 'tarnwick', S: {}, images: { far: { src: 'http://example.invalid/a.png' } } }, /Image illisible : far$/],
    ['an image that is not a picture', { format: 'tarnwick', S: {}, images: { svg: { src: 'data:text/html,<b>' } } }, /Image illisible : svg$/],
  ];
  for (const [name, obj, re] of rows) {
    await t.test(name, () => assert.throws(() => page().checkProject(obj), re));
  }
  const uidRows = [[undefined, 1000], [0, 1000], ['7', 1000], [42, 42], [7.9, 7]];
  for (const [uid, want] of uidRows) {
    await t.test(`uid ${JSON.stringify(uid)} gives ${want}`, () => {
      assert.equal(page().checkProject({ format: 'tarnwick', version: 7, uid, S: {}, images: { a: img } }).uid, want);
    });
  }
  await t.test('a sound from outside is dropped and reported', () => {
    const obj = { format: 'tarnwick', S: { events: [{ name: 'e', audioData: 'https://x.invalid/a.mp3' }, { name: 'f', audioData: 'data:audio/wav;base64,AA==' }] } };
    const r = plain(page().checkProject(obj));
    assert.deepEqual(r.fixes, ['son de « e »']);
    assert.equal('audioData' in obj.S.events[0], false);
    assert.equal(obj.S.events[1].audioData, 'data:audio/wav;base64,AA==');
  });
});

test('saveProjectData: format, counter, state, every image and the reference', () => {
  const c = page({ slots: [slot('s1', 'root', { a: region('a'), b: region('b') })] }, { a: [2, 2], b: [3, 3] });
  c.$('ref = { src: "data:image/png;base64,R", img: {}, w: 5, h: 5, opacity: 0.35, scale: 2, x: 1, y: -1 }; uid = 12');
  const d = plain(c.$('saveProjectData()'));
  assert.deepEqual(Object.keys(d), ['format', 'version', 'uid', 'S', 'images', 'ref']);
  assert.deepEqual([d.format, d.version, d.uid], ['tarnwick', 1, 12]);
  assert.deepEqual(d.images, { a: { src: 'data:image/png;base64,' }, b: { src: 'data:image/png;base64,' } });
  assert.deepEqual(d.ref, { src: 'data:image/png;base64,R', opacity: 0.35, scale: 2, x: 1, y: -1 });
  assert.equal(c.$('saveProjectData().S === S'), true);
  c.$('ref = null');
  assert.equal(plain(c.$('saveProjectData()')).ref, null);
});

// A file holds the pictures its pieces use and those that came with it when it was
// opened; a picture made for a change that was undone (a joint cap) is not saved, and
// undoing back to the opened state reads as saved.
test('undo back to the opened project reads as saved; a file holds the pictures used or opened', () => {
  const c = page({ slots: [slot('s1', 'root', { a: region('a') })] }, { a: [2, 2], b: [3, 3] });
  const pictures = plain(c.$('Object.keys(images)')).map((k) => [k, c.images[k]]);
  c.commitProject({ S: c.S, uid: c.uid, fixes: [], pictures, ref: null, stateText: c.$('JSON.stringify(S)') });
  const saved = () => Object.keys(plain(c.$('saveProjectData()')).images);
  assert.equal(c.hasUnsavedChanges(), false);
  assert.deepEqual(saved(), ['a', 'b'], 'an opened picture no piece uses stays');
  c.$(`pushUndo(); images.cap = { w: 4, h: 4, src: 'data:image/png;base64,Q0FQ' };
    S.slots.unshift(newSlot('cap', 'root', { cap: ATT_KINDS.region.make('cap') }, 'cap')); modelChanged()`);
  assert.equal(c.hasUnsavedChanges(), true);
  assert.deepEqual(saved(), ['a', 'b', 'cap']);
  c.$('undo()');
  assert.equal(c.hasUnsavedChanges(), false, 'back where it was opened');
  assert.deepEqual(saved(), ['a', 'b'], 'the undone cap is not saved');
  c.$('redo()');
  assert.deepEqual(saved(), ['a', 'b', 'cap'], 'redo shows it, and saves it, again');
});

// The saved file joins each picture's own Blob where its data URL goes: the same bytes
// as the text of saveProjectData, the pictures added while it waits included.
test('the project file is the text of saveProjectData, pictures joined as Blobs', async (t) => {
  const cases = [
    { name: 'pictures with their data URLs', late: false },
    { name: 'a picture added while the PNGs are made', late: true },
    { name: 'the text encoded in runs of a few characters', late: false, run: 8 },
  ];
  for (const { name, late, run } of cases) {
    await t.test(name, async () => {
      const atts = { a: region('a'), made: region('made'), later: region('later') };
      const c = page({ slots: [{ id: 's1', name: 'tw-src-0 "quoted" \\ é', bone: 'root', attachment: null, atts }] });
      if (run) c.$(`BLOB_RUN_CHARS = ${run}`);
      const srcBlobs = c.$('srcBlobs');
      c.$('images.a = { w: 1, h: 1, src: "data:image/png;base64,QUFB" }');
      c.$('ref = { src: "data:image/png;base64,UkVG", img: {}, w: 1, h: 1, opacity: 0.5, scale: 1, x: 0, y: 0 }');
      // Pictures whose PNG the worker made.
      const made = (blob) => {
        const entry = c.madePicture({}, 1, 1, null);
        srcBlobs.set(entry, Promise.resolve(blob));
        return entry;
      };
      c.images.made = made(new c.Blob(['data:image/png;base64,TUFERQ==']));
      if (late) {
        srcBlobs.set(c.images.made, new Promise((resolve) => setImmediate(() => {
          c.images.later = made(new c.Blob(['data:image/png;base64,TEFURQ==']));
          resolve(new c.Blob(['data:image/png;base64,TUFERQ==']));
        })));
      }
      const blob = await c.projectFileBlob(await c.pictureSrcBlobs());
      // The made pictures' data URLs as the page would encode them.
      for (const k of ['made', 'later']) if (c.images[k]) c.keepSrc(c.images[k], await srcBlobs.get(c.images[k]).then((b) => b.text()));
      assert.equal(await blob.text(), c.$('JSON.stringify(saveProjectData())'));
      assert.deepEqual(Object.keys(JSON.parse(await blob.text()).images), late ? ['a', 'made', 'later'] : ['a', 'made']);
    });
  }
});

// A picture whose PNG cannot get its memory (an array refused, the worker lost) fails the
// save with a sentence: nothing is handed over and the project stays unsaved.
test('a save whose pictures cannot be written says why and leaves the project unsaved', async (t) => {
  const cases = [
    { name: 'an array refused', error: (c) => new (c.$('RangeError'))('Array buffer allocation failed'), said: /la mémoire a manqué pour écrire ses images\. Il reste ouvert/ },
    { name: 'the worker lost', error: () => new Error('Le calcul en arrière-plan s’est arrêté.'), said: /la mémoire a manqué/ },
    { name: 'another failure', error: () => new Error('Image illisible : a.'), said: /^Le projet n’a pas été enregistré : Image illisible : a\. Il reste ouvert\.$/ },
  ];
  for (const { name, error, said } of cases) {
    await t.test(name, async () => {
      const c = page({ slots: [slot('s1', 'root', { a: region('a') })] });
      c.images.a = c.madePicture({}, 1, 1, null);
      c.$('srcBlobs').set(c.images.a, Promise.reject(error(c)));
      c.$('S.bones[0].x += 1; modelChanged()');
      const handed = [];
      c.saveFile = (...a) => { handed.push(a); return Promise.resolve(true); };
      assert.equal(await c.saveProject(), false);
      assert.deepEqual(handed, []);
      assert.match(c.toasts.at(-1), said);
      assert.equal(c.hasUnsavedChanges(), true);
    });
  }
});
