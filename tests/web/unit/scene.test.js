'use strict';
// The renderer's and the registry's pure parts: draw order, bounds, onion
// times, file names and the placing of added pictures.
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, bone, anim, plain } = require('./pose_fixture.js');

const region = (image, x = 0, y = 0) => ({ type: 'region', image, x, y, rotation: 0, scaleX: 1, scaleY: 1 });
const slot = (id, att) => ({ id, name: id, bone: 'root', attachment: att ? 'a' : null, atts: att ? { a: att } : {} });

test('draw order: keyed slots first, the unlisted ones after in setup order', () => {
  const c = page({ slots: ['s1', 's2', 's3', 's4'].map((id) => slot(id)), anims: [anim({ drawOrder: [{ t: 0, order: ['s3', 'gone', 's1'], c: 'stepped' }] })] });
  assert.deepEqual(plain(c.$('slotOrder(computePose(true, 0)).map((s) => s.id)')), ['s3', 's1', 's2', 's4']);
  assert.deepEqual(plain(c.$('slotOrder(computePose(false, 0)).map((s) => s.id)')), ['s1', 's2', 's3', 's4']);
});

test('scene bounds cover loaded pictures, else bone origins, else a default box', () => {
  const c = page({
    bones: [bone('root', null), bone('b1', 'root', 30, -40)],
    slots: [slot('s1', region('pic', 100, 0)), slot('s2', region('nope')), slot('s3', { type: 'path', pts: [{ x: 900, y: 900 }] })],
  });
  // Within the pose's residues (a game's pi leans each y axis by about 2.3e-8).
  const bounds = (want, why) => {
    const got = plain(c.$('sceneBounds(computePose(false, 0))'));
    for (const [k, v] of Object.entries(want)) assert.ok(Math.abs(got[k] - v) < 1e-5, `${why}: ${k} ${got[k]}`);
  };
  bounds({ x0: 0, y0: -40, x1: 30, y1: 0 }, 'no picture loaded yet');
  c.$(`images.pic = {w: 40, h: 20, img: {}, alpha: null}`);
  bounds({ x0: 80, y0: -10, x1: 120, y1: 10 }, 'the picture');
  c.$(`S.bones = [S.bones[0]]; S.slots = []`);
  assert.deepEqual(plain(c.$('sceneBounds(computePose(false, 0))')), { x0: 0, y0: 0, x1: 0, y1: 0 });
  c.$(`S.bones = []`);
  assert.deepEqual(plain(c.$('sceneBounds(computePose(false, 0))')), { x0: -200, y0: 0, x1: 200, y1: 400 });
});

test('onion times step around the playhead, wrapping or skipped at the ends', () => {
  const c = page();
  const times = (t, loop, n = 2, step = 3) => {
    c.$(`V.time = ${t}; V.loop = ${loop}; V.onionCount = ${n}; V.onionStep = ${step}`);
    return plain(c.$('onionTimes()')).map((o) => [Math.round(o.t * 1000) / 1000, o.dir, o.i]);
  };
  assert.deepEqual(times(0, true), [[1.8, -1, 2], [1.9, -1, 1], [0.2, 1, 2], [0.1, 1, 1]]);
  assert.deepEqual(times(0, false), [[0.2, 1, 2], [0.1, 1, 1]]);
  assert.deepEqual(times(1, false, 0, 0).map((o) => o[0]), [0.8, 0.9, 1.2, 1.1], 'unset count and step read as 2 and 3');
});

test('cleanName turns file names into keys', () => {
  const c = page();
  const cases = [['Bras gauche (final).png', 'Bras_gauche_final'], ['été.png', 't'], ['.png', 'image'], ['a.b.png', 'a_b'],
    ['--x--.png', '--x--'], ['noext', 'noext'], ['../../etc/passwd', 'image'], ['__proto__.png', 'proto']];
  for (const [name, want] of cases) assert.equal(c.cleanName(name), want, name);
});

test('added pictures become pieces in a row, one undo step, keys made unique', async () => {
  const c = page({}, ['core', 'io', 'render', 'ui']);
  // the page facilities the registry calls, reduced to what the row needs
  c.$(`
    calls = [];
    refreshAll = () => calls.push('refresh'); fit = () => calls.push('fit'); toast = (m) => calls.push(m);
    fileToDataURL = async (f) => f.src;
    class FakeImage { set src(v) { this.url = v; this.naturalWidth = 100; this.naturalHeight = 50; setTimeout(() => v.includes('bad') ? this.onerror() : this.onload()); } }
    Image = FakeImage;
    // decoding the whole picture fails for data that only looks like a picture
    createImageBitmap = async (img) => { if (img.url.includes('garbage')) throw new Error('undecodable'); return { close() {} }; };
    document = { createElement: () => { throw new Error('no canvas here'); } };
  `);
  const file = (name, type = 'image/png', src = 'data:image/png;base64,AA') => ({ name, type, src });
  c.files = [file('bras.png'), file('notes.txt', 'text/plain'), file('bras.png'), file('jambe.png')];
  await c.$('addImageFiles(files)');
  const slots = plain(c.$('S.slots'));
  assert.deepEqual(slots.map((s) => [s.name, s.attachment, s.atts[s.attachment].x, s.atts[s.attachment].y]),
    [['bras', 'bras', -70, 25], ['bras_2', 'bras_2', 60, 25], ['jambe', 'jambe', 190, 25]]);
  assert.equal(c.$('undoS.length'), 1);
  assert.equal(c.$('images.bras.alpha'), null, 'no pixels read back: no alpha map');
  assert.deepEqual(plain(c.$('calls')), ['refresh', 'fit',
    '3 image(s) ajoutée(s). Place-les pour assembler ton personnage. « notes.txt » ignoré : ce n’est pas une image.']);
  // a batch with an unreadable picture adds nothing and takes no undo step
  for (const bad of [file('x y.png', 'image/png', 'data:image/png;bad'), file('x y.png', 'image/png', 'data:image/png;garbage')]) {
    c.files = [file('tete.png'), bad, file('pied.png')];
    await assert.rejects(c.$('addImageFiles(files)'), { message: 'Image illisible : x y.png' });
    assert.equal(c.$('S.slots.length'), 3);
    assert.equal(c.$('undoS.length'), 1);
    assert.equal(c.$('"tete" in images'), false);
  }
  c.$('calls = []');
  c.files = [file('notes.txt', 'text/plain'), file('a.pdf', 'application/pdf')];
  await c.$('addImageFiles(files)');
  assert.equal(c.$('undoS.length'), 1, 'no picture: no undo step');
  assert.deepEqual(plain(c.$('calls')), ['« notes.txt », « a.pdf » ignorés : ce ne sont pas des images.']);
});

test('the file router: importers take their files in turn, every other file goes first to the pictures', async () => {
  const c = page({}, ['core', 'io', 'render', 'ui']);
  c.$(`
    calls = [];
    addImageFiles = async (files) => calls.push(['images', files.map((f) => f.name)]);
    // The router alone: the page's own importers (PSD) are taken out.
    FILE_IMPORTERS.length = 0;
    FILE_IMPORTERS.push(
      { accepts: (f) => /\\.psd$/i.test(f.name), add: async (files) => calls.push(['psd', files.map((f) => f.name)]) },
      { accepts: (f) => f.name.endsWith('.PSD') || f.name.endsWith('.kra'), add: async (files) => calls.push(['other', files.map((f) => f.name)]) });
  `);
  c.files = ['a.png', 'b.PSD', 'c.psd', 'd.kra'].map((name) => ({ name }));
  await c.$('addFiles(files)');
  assert.deepEqual(plain(c.$('calls')), [['images', ['a.png']], ['psd', ['b.PSD', 'c.psd']], ['other', ['d.kra']]]);
});
