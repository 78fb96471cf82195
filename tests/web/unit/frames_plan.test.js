'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');

const ctx = loadScripts(editorScripts(['core', 'io']), { TextEncoder, Blob });

const plan = (o) => plain(ctx.exportPlan({ format: 'png', size: '1080x1080', fps: 30, background: 'none', loops: 3, loop: true, duration: 2, anim: 'marche', ...o }));

test('frame counts, pad, bit rate and background', async (t) => {
  const cases = [
    ['2 s at 30 fps, loop on: 60 frames', {}, { frames: 60, count: 60 }],
    ['loop off: the last pose too', { loop: false }, { count: 61 }],
    ['0.1 s at 24 fps: 2.4 rounds to 2', { duration: 0.1, fps: 24 }, { frames: 2 }],
    ['an empty animation still makes one frame', { duration: 0 }, { frames: 1, count: 1 }],
    ['3 repetitions: 181 frames requested', { format: 'webm' }, { total: 181 }],
    ['bit rate at 1080 × 1080, 30 fps', { format: 'mp4' }, { bitrate: 4199040 }],
    ['pad at 1920 × 1080', { size: '1920x1080' }, { w: 1920, h: 1080, pad: 65 }],
    ['"none" is transparent for PNG', {}, { background: null }],
    ['"none" is white for video', { format: 'mp4' }, { background: '#ffffff' }],
    ['a colour stays', { format: 'png', background: '#00ff00' }, { background: '#00ff00' }],
    ['a size not offered falls back', { size: '99999x1' }, { w: 1080, h: 1080 }],
  ];
  for (const [name, o, want] of cases) {
    await t.test(name, () => {
      const p = plan(o);
      for (const k of Object.keys(want)) assert.strictEqual(p[k], want[k], k);
    });
  }
  await t.test('the last of 181 video frames is at time 0', () => {
    const p = plan({ format: 'webm' });
    assert.strictEqual(((p.total - 1) % p.frames) / p.fps, 0);
  });
});

test('repetitions stay within 1..20', () => {
  const got = ['', 0, '0', 1, 3, '7', 20, 21, 500, 2.7, -4, 'abc', null, undefined].map((v) => ctx.exportLoops(v));
  assert.deepStrictEqual(got, [1, 1, 1, 1, 3, 7, 20, 20, 20, 2, 1, 1, 1, 1]);
});

test('file names come from the animation name through the safe-name rule', async (t) => {
  const cases = [
    ['marche', 'marche_png.zip', 'marche_0001.png', 'marche.mp4'],
    ['../a/b', '.._a_b_png.zip', '.._a_b_0001.png', '.._a_b.mp4'],
    ['C:\\x:y', 'C_x_y_png.zip', 'C_x_y_0001.png', 'C_x_y.mp4'],
    ['', 'fichier_png.zip', 'fichier_0001.png', 'fichier.mp4'],
  ];
  for (const [anim, zip, frame, video] of cases) {
    await t.test(JSON.stringify(anim), () => {
      const png = ctx.exportPlan({ format: 'png', anim, duration: 1 });
      assert.strictEqual(ctx.exportFileName(png), zip);
      assert.strictEqual(ctx.frameFileName(png.base, 1), frame);
      assert.ok(ctx.zipPathOk(frame));
      assert.strictEqual(ctx.exportFileName(ctx.exportPlan({ format: 'mp4', anim, duration: 1 }), 'video/mp4;codecs=avc1'), video);
    });
  }
  assert.strictEqual(ctx.frameFileName('a', 12345), 'a_12345.png');
  assert.strictEqual(ctx.exportFileName(ctx.exportPlan({ format: 'webm', anim: 'a' }), 'video/webm;codecs=vp9'), 'a.webm');
});

// Recorders as the webviews have them: isTypeSupported answers per MIME type.
const recorder = (ok) => ({ isTypeSupported: (m) => ok(m) });
const RECORDERS = {
  'desktop window (WebKitGTK: MP4 only)': recorder((m) => m.startsWith('video/mp4')),
  'Chromium (WebM only)': recorder((m) => m.startsWith('video/webm')),
  'both': recorder(() => true),
  'no media recorder': null,
  'a recorder that throws': recorder(() => { throw new Error('no'); }),
};

test('the dialog offers the formats the encoder or else the recorder can make', async (t) => {
  const cases = [
    ['desktop window (WebKitGTK: MP4 only)', { mp4: true, webm: false }, { mp4: 'mp4', webm: 'mp4', png: 'png' }],
    ['Chromium (WebM only)', { mp4: false, webm: true }, { mp4: 'webm', webm: 'webm', png: 'png' }],
    ['both', { mp4: true, webm: true }, { mp4: 'mp4', webm: 'webm', png: 'png' }],
    ['no media recorder', { mp4: false, webm: false }, { mp4: 'png', webm: 'png', png: 'png' }],
    ['a recorder that throws', { mp4: false, webm: false }, { mp4: 'png', webm: 'png', png: 'png' }],
    // the encoder adds what the recorder lacks
    ['Chromium (WebM only)', { mp4: true, webm: true }, { mp4: 'mp4', webm: 'webm', png: 'png' }, { mp4: true, webm: false }],
    ['no media recorder', { mp4: false, webm: true }, { mp4: 'webm', webm: 'webm', png: 'png' }, { webm: true }],
  ];
  for (const [name, offered, picked, encodable] of cases) {
    await t.test(name + (encodable ? ', with an encoder' : ''), () => {
      const f = plain(ctx.exportFormats(RECORDERS[name], encodable));
      assert.deepStrictEqual(f, { ...offered, png: true });
      for (const choice of Object.keys(picked)) assert.strictEqual(ctx.exportFormatFor(choice, f), picked[choice], choice);
    });
  }
});

test('video types are tried in order', () => {
  assert.strictEqual(ctx.videoMime('mp4', recorder(() => true)), 'video/mp4;codecs=avc1.42E01E');
  assert.strictEqual(ctx.videoMime('mp4', recorder((m) => m === 'video/mp4')), 'video/mp4');
  assert.strictEqual(ctx.videoMime('webm', recorder((m) => m !== 'video/webm;codecs=vp9')), 'video/webm;codecs=vp8');
  assert.strictEqual(ctx.videoMime('png', recorder(() => true)), null);
});
