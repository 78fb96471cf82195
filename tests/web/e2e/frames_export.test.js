'use strict';
// The "Vidéo / PNG" dialog: PNG zips read by unzip, videos encoded frame by frame (or, without
// an encoder, recorded by the media recorder) read by ffprobe, and a run that always gives
// the dialog back.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { launch } = require('../lib/browser.js');
const { swingProject: project } = require('../lib/swing_project.js');
const { Rig } = require('../unit/spine_check.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tw-frames-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

async function editor(duration, opts) {
  const page = await env.page({ storage: { tw_help_seen: '1' }, ...opts });
  await project(page, duration);
  return page;
}

// The dialog shows at once; « Exporter » waits until it knows which formats can be made
// (the encoder's check may first load the muxer).
async function openExport(page) {
  await page.click('#bExportVid');
  await page.locator('#expModal').waitFor();
  await page.waitForFunction(() => !document.getElementById('bExpGo').disabled);
}

async function choose(page, { format, size = '512x512', fps = '30', bg = 'none', loops = '3', loop = true }) {
  await page.evaluate((on) => { V.loop = on; document.getElementById('loop').checked = on; }, loop);
  await openExport(page);
  await page.selectOption('#expFmt', format);
  await page.selectOption('#expSize', size);
  await page.selectOption('#expFps', fps);
  await page.selectOption('#expBg', bg);
  if (format !== 'png') await page.fill('#expLoops', loops);
}

const stateText = (page) => page.$eval('#expState', (e) => e.textContent);

// Runs the export and saves its download; resolves with the file and the final status.
async function exportRun(page, choices) {
  await choose(page, choices);
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#bExpGo')]);
  const file = path.join(tmp, dl.suggestedFilename());
  await dl.saveAs(file);
  await page.waitForFunction(() => !expBusy);
  assert.equal(await page.$eval('#bExpGo', (b) => b.disabled), false);
  const state = await stateText(page);
  await page.click('#bExpClose');
  return { file, state };
}

async function exportFile(page, choices) {
  const { file, state } = await exportRun(page, choices);
  assert.equal(state, 'Terminé.');
  return file;
}

function unzipped(file) {
  const out = fs.mkdtempSync(path.join(tmp, 'zip-'));
  assert.match(execFileSync('unzip', ['-t', file]).toString(), /No errors detected/);
  execFileSync('unzip', ['-q', file, '-d', out]);
  return { dir: out, names: fs.readdirSync(out).sort() };
}

const pngSize = (buf) => [buf.readUInt32BE(16), buf.readUInt32BE(20)];

// Pixels of a PNG, decoded by the page.
function decoded(page, buf) {
  return page.evaluate(async (b64) => {
    const bm = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], { type: 'image/png' }));
    const cv = document.createElement('canvas');
    cv.width = bm.width; cv.height = bm.height;
    const g = cv.getContext('2d');
    g.drawImage(bm, 0, 0);
    return Array.from(g.getImageData(0, 0, bm.width, bm.height).data);
  }, buf.toString('base64'));
}

test('PNG sequence: one entry per frame, of the chosen size, the pose of its time', async (t) => {
  const page = await editor(2);
  await t.test('2 s at 30 fps with the loop: 60 frames; frame 31 is offscreen at 1 s', async () => {
    const file = await exportFile(page, { format: 'png', bg: '#d9dde5' });
    assert.equal(path.basename(file), 'hoche_png.zip');
    const { dir, names } = unzipped(file);
    assert.deepEqual(names, Array.from({ length: 60 }, (_, i) => 'hoche_' + String(i + 1).padStart(4, '0') + '.png'));
    for (const n of names) assert.deepEqual(pngSize(fs.readFileSync(path.join(dir, n))), [512, 512], n);
    const got = await decoded(page, fs.readFileSync(path.join(dir, 'hoche_0031.png')));
    const want = await page.evaluate(() => {
      const cv = offscreen(computePose(true, 1), 512, 512, { bounds: animBounds(V.anim, 48), pad: 31 });
      return Array.from(cv.getContext('2d').getImageData(0, 0, 512, 512).data);
    });
    let worst = 0;
    for (let i = 0; i < want.length; i++) worst = Math.max(worst, Math.abs(got[i] - want[i]));
    assert.ok(worst <= 2, 'largest difference from offscreen: ' + worst);
  });
  await t.test('without the loop: 61 frames, the last at 2 s; "none" stays transparent', async () => {
    const { dir, names } = unzipped(await exportFile(page, { format: 'png', loop: false }));
    assert.equal(names.length, 61);
    const last = await decoded(page, fs.readFileSync(path.join(dir, names[60])));
    const first = await decoded(page, fs.readFileSync(path.join(dir, names[0])));
    assert.equal(last[3], 0, 'corner transparent');
    assert.ok(last.some((v, i) => i % 4 === 3 && v === 255), 'pieces opaque');
    assert.deepEqual(last, first, 'the pose at 2 s is the pose at 0');
  });
  assert.deepEqual(page.errors, []);
});

// The export's frames against the checker's runtime fed the same frame times: the tail,
// now hung on the swinging arm, plays as in the game.
test('a physics bone plays in the export as a game fed one frame of 1 / frame rate per drawing', async () => {
  const page = await editor(0.5);
  const sk = await page.evaluate(() => {
    const q = S.bones.find((b) => b.id === 'queue');
    q.parent = 'epaule';
    S.cons[0].rotate = 1;
    ensureModel();
    window.drawn = [];
    const pose = computePose;
    window.computePose = function (animated, t, opts) {
      const P = pose.apply(this, arguments);
      if (opts && typeof opts.phys === 'number') window.drawn.push({ t, clock: PHYS.clock, world: JSON.parse(JSON.stringify(P.world)) });
      return P;
    };
    return buildSpine().sk;
  });
  await exportFile(page, { format: 'png', fps: '60' });
  const { drawn, clock, cons } = await page.evaluate(() => ({ drawn: window.drawn, clock: PHYS.clock, cons: Object.keys(PHYS.cons).length }));
  assert.equal(drawn.length, 30);
  assert.deepEqual([clock, cons], [0, 0], 'physics reset after the run');
  const rig = new Rig(sk);
  rig.physicsReset();
  let last = 0, swing = 0;
  drawn.forEach(({ t, clock: c, world }, i) => {
    assert.ok(Math.abs(c - i / 60) < 1e-9, `frame ${i} at ${c} s on the clock`);
    const game = rig.pose('hoche', t, c - last).world;
    last = c;
    const tip = (W) => [W[0] * 60 + W[4], W[1] * 60 + W[5]];
    const [e, g] = [tip(world.queue), tip(game.queue)];
    assert.ok(Math.hypot(e[0] - g[0], e[1] - g[1]) <= 0.01, `frame ${i}: tail tip ${e} in the export, ${g} in the game`);
    const still = tip(new Rig(sk).pose('hoche', t).world.queue);
    swing = Math.max(swing, Math.hypot(e[0] - still[0], e[1] - still[1]));
  });
  assert.ok(swing > 1, `the tail swings: ${swing} px`);
});

// ffprobe's reading: codec, size, frames and each frame's time in seconds.
function probe(file) {
  const j = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_streams',
    '-show_entries', 'frame=best_effort_timestamp_time', '-of', 'json', file]).toString());
  const s = j.streams[0], times = j.frames.map((f) => Number(f.best_effort_timestamp_time)).filter(Number.isFinite);
  return { codec: s.codec_name, w: s.width, h: s.height, frames: Number(s.nb_read_frames), times };
}

// Every frame decoded by ffmpeg, as 32 × 32 grey pictures.
function greyFrames(file) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', 'scale=32:32', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
    { maxBuffer: 1 << 26 });
  return Array.from({ length: raw.length / 1024 }, (_, i) => raw.subarray(i * 1024, (i + 1) * 1024));
}
const meanDiff = (a, b) => a.reduce((sum, v, i) => sum + Math.abs(v - b[i]), 0) / a.length;

// How far, in ms, the video's frame times lie from the moments the page asked for
// frames (ms from the first request), at worst; the video's first frame may be
// any of the first requests' when the encoder dropped those before it.
function paceError(times, asked) {
  let best = Infinity;
  for (let j0 = 0; j0 < 6; j0++) {
    const off = (ts) => Math.min(...asked.map((a) => Math.abs(ts * 1000 + asked[j0] - a)));
    best = Math.min(best, Math.max(...times.map(off)));
  }
  return best;
}

const NO_ENCODER = 'delete window.VideoEncoder;';

test('videos are encoded frame by frame: every frame, at its time', async (t) => {
  const page = await editor(1);
  // The muxer is not part of opening the editor: it comes with the first video.
  assert.equal(await page.evaluate(() => typeof Mediabunny), 'undefined');
  await openExport(page);
  assert.match(await page.$eval('#expMethod', (e) => e.textContent), /^La vidéo est encodée image par image/);
  await page.click('#bExpClose');
  for (const [format, codec] of [['mp4', /^h264$/], ['webm', /^vp9$/]]) {
    await t.test(format, async () => {
      const file = await exportFile(page, { format, loops: '2', bg: '#000000' });
      assert.equal(path.basename(file), 'hoche.' + format);
      const p = probe(file);
      // 30 frames × 2 repetitions + 1, each at its own time.
      assert.match(p.codec, codec);
      assert.deepEqual([p.w, p.h], [512, 512]);
      assert.equal(p.frames, 61);
      // WebM counts time in whole milliseconds.
      const late = p.times.map((s, i) => Math.abs(s * 1000 - i * 1000 / 30));
      assert.ok(late.every((ms) => ms <= 1), 'frame times ' + p.times);
      // A repetition later the pose is the same; half a swing away it is not.
      const g = greyFrames(file);
      assert.equal(g.length, 61);
      const again = Math.max(...g.slice(0, 31).map((f, i) => meanDiff(f, g[i + 30])));
      const apart = meanDiff(g[0], g[15]);
      assert.ok(again < 2 && apart > 4 * again + 1, `same pose differs by ${again}, half a swing by ${apart}`);
    });
  }
  assert.deepEqual(page.errors, []);
});

// Headless Chromium's VP9 recorder, on a loaded machine, often delivers nothing for a
// recording of a few seconds; VP8 is the next candidate and what is recorded here.
// Every frame request's moment is kept: the recorder stamps a frame when it is asked for.
const RECORDER_VP8 = NO_ENCODER + ` const typeOk = MediaRecorder.isTypeSupported; MediaRecorder.isTypeSupported = (m) => !/vp9/.test(m) && typeOk.call(MediaRecorder, m);
  window.asked = [];
  const ask = CanvasCaptureMediaStreamTrack.prototype.requestFrame;
  CanvasCaptureMediaStreamTrack.prototype.requestFrame = function () { window.asked.push(performance.now()); return ask.call(this); };`;

const SHORT = /^Vidéo incomplète : (\d+) images sur 61 \([\d.]+ s au lieu de 2.03 s\)\. L'enregistrement en temps réel perd des images/;

test('without a video encoder the page records in real time and says when frames were lost', async (t) => {
  const page = await editor(1, { init: RECORDER_VP8 });
  await openExport(page);
  assert.match(await page.$eval('#expMethod', (e) => e.textContent), /^La vidéo s'enregistre en temps réel/);
  await page.click('#bExpClose');
  // libvpx drops the frames it cannot encode in real time: on a loaded machine a WebM
  // may lose half of them (28 of 61 seen at a load of 100 on 8 cores), and with two test
  // runs at once all but one. Which frames it keeps is the encoder's; that the page asks
  // for every frame on time, and says when frames were lost, is checked below.
  const cases = [['webm', /^vp8$/, 0], ['mp4', /^h264$/, 0.9]];
  for (const [format, codec, kept] of cases) {
    await t.test(format, async () => {
      await page.evaluate(() => { window.asked = []; });
      const { file, state } = await exportRun(page, { format, loops: '2', bg: '#000000' });
      assert.equal(path.basename(file), 'hoche.' + format);
      const p = probe(file);
      // 30 frames × 2 repetitions + 1, at 30 fps, recorded in real time.
      assert.match(p.codec, codec);
      assert.deepEqual([p.w, p.h], [512, 512]);
      assert.ok(p.frames >= Math.max(1, Math.floor(61 * kept)) && p.frames <= 63, 'frames ' + p.frames);
      if (p.frames < 61) assert.equal(Number(SHORT.exec(state)?.[1]), p.frames, state);
      else assert.ok(state === 'Terminé.' || SHORT.test(state), state);
      // Never asked early, and each frame shows at the moment it was asked for: a few ms
      // off when idle, up to 63 ms seen at a load of 50 on 8 cores. A machine too loaded
      // to keep pace asks late: its video is as long as the asking took (4.1 s seen), and
      // libvpx may drop the last frames (1.76 s seen).
      const asked = await page.evaluate(() => window.asked.map((ms) => ms - window.asked[0]));
      assert.equal(asked.length, 61);
      assert.ok(asked.every((ms, i) => ms >= i * 1000 / 30 - 10), 'asked early: ' + asked.map(Math.round));
      const off = paceError(p.times, asked);
      assert.ok(off < 150, `frames ${off} ms from their requests: ${p.times} against ${asked.map(Math.round)}`);
    });
  }
  await t.test('a recording that lost frames says so instead of "Terminé."', async () => {
    // Half of the frames never reach the recorder, as on a machine too busy to encode them.
    await page.evaluate(() => {
      const ask = CanvasCaptureMediaStreamTrack.prototype.requestFrame;
      let n = 0;
      CanvasCaptureMediaStreamTrack.prototype.requestFrame = function () { if (n++ % 2) return ask.call(this); };
    });
    const { file, state } = await exportRun(page, { format: 'webm', loops: '2', bg: '#000000' });
    const lost = SHORT.exec(state);
    assert.ok(lost, state);
    assert.ok(Number(lost[1]) < 40, state);
    assert.ok(probe(file).frames < 40, 'the short file is still saved');
  });
  assert.deepEqual(page.errors, []);
});

// Every stream the page takes from a canvas, to see that each was stopped.
const watchStreams = () => {
  window.streams = [];
  const take = HTMLCanvasElement.prototype.captureStream;
  HTMLCanvasElement.prototype.captureStream = function (...a) { const s = take.apply(this, a); window.streams.push(s); return s; };
};

test('whatever fails, the recorder and the stream are released and the dialog comes back', async (t) => {
  const cases = [
    ['the recorder cannot start', () => { MediaRecorder.prototype.start = function () { throw new Error('refusé'); }; }, /^Export impossible : refusé$/],
    ['the recorder fails while recording', () => {
      const start = MediaRecorder.prototype.start;
      MediaRecorder.prototype.start = function (...a) { start.apply(this, a); setTimeout(() => this.dispatchEvent(Object.assign(new Event('error'), { error: new Error('panne') })), 100); };
    }, /^Export impossible : panne$/],
    ['the tab is hidden', () => { setTimeout(() => Object.defineProperty(document, 'hidden', { get: () => true, configurable: true }), 150); }, /^Export impossible : L'onglet a été masqué/],
    ['the encoder fails', () => { VideoEncoder.prototype.encode = function () { throw new Error('codec en panne'); }; }, /^Export impossible : .*codec en panne/, true],
  ];
  for (const [name, breakIt, msg, encoder] of cases) {
    await t.test(name, async () => {
      const page = await editor(2, encoder ? {} : { init: NO_ENCODER });
      await page.evaluate(watchStreams);
      await choose(page, { format: 'webm', loops: '20' });
      await page.evaluate(breakIt);
      await page.click('#bExpGo');
      await page.waitForFunction(() => /^Export impossible/.test(document.getElementById('expState').textContent), null, { timeout: 15000 });
      assert.match(await stateText(page), msg);
      const after = await page.evaluate(() => ({
        busy: expBusy, go: document.getElementById('bExpGo').disabled, phys: exportPhysStep,
        live: window.streams.flatMap((s) => s.getTracks()).filter((tr) => tr.readyState !== 'ended').length, streams: window.streams.length,
      }));
      assert.deepEqual(after, { busy: false, go: false, phys: null, live: 0, streams: encoder ? 0 : 1 });
    });
  }
});

test('the dialog: no pieces, formats the recorder lacks, fields by format', async (t) => {
  await t.test('without pieces it does not open', async () => {
    const page = await env.page({ storage: { tw_help_seen: '1' } });
    await page.click('#bExportVid');
    assert.equal(await page.$eval('#expModal', (m) => m.hidden), true);
    assert.equal(await page.$eval('.toast', (e) => e.textContent), "Ajoute d'abord des pièces.");
  });
  await t.test('a webview without a video encoder that records no MP4 (and the desktop window no WebM)', async () => {
    for (const [lacks, picked] of [['mp4', 'webm'], ['webm', 'mp4']]) {
      const page = await editor(1, { init: NO_ENCODER + ` MediaRecorder.isTypeSupported = (m) => !m.startsWith('video/${lacks}');` });
      await page.selectOption('#expFmt', lacks).catch(() => {});
      await openExport(page);
      const got = await page.evaluate((l) => ({ value: expFmt.value, off: document.querySelector('#expFmt option[value="' + l + '"]').disabled }), lacks);
      assert.deepEqual(got, { value: picked, off: true }, lacks);
    }
  });
  await t.test('repetitions only for video, the transparency note only for PNG; repetitions within 1..20', async () => {
    const page = await editor(1);
    await openExport(page);
    assert.match(await page.$eval('#expAnim', (e) => e.textContent), /^hoche \(1 s\)$/);
    const seen = async () => page.evaluate(() => [expLoopsL.hidden, expTransp.hidden]);
    await page.selectOption('#expFmt', 'png');
    assert.deepEqual(await seen(), [true, false]);
    await page.selectOption('#expFmt', 'webm');
    assert.deepEqual(await seen(), [false, true]);
    await page.fill('#expLoops', '50');
    await page.dispatchEvent('#expLoops', 'change');
    assert.equal(await page.inputValue('#expLoops'), '20');
    await page.click('#bExpClose');
    assert.equal(await page.$eval('#expModal', (m) => m.hidden), true);
  });
});

test('with no way to make a video, the window names what is missing and the browser says it is the browser', async () => {
  const cases = [
    [false, 'fr', "Export impossible : Ce navigateur ne sait pas enregistrer de vidéo."],
    [true, 'fr', "Export impossible : Tarnwick ne trouve aucun encodeur vidéo sur cette machine (greffons GStreamer) ; la suite d'images PNG reste possible."],
    [true, 'en', 'Export failed: Tarnwick finds no video encoder on this machine (GStreamer plugins); the PNG sequence still works.'],
  ];
  for (const [desktop, lang, want] of cases) {
    const page = await editor(1, { storage: { tw_help_seen: '1', tw_lang: lang } });
    await openExport(page);
    await page.evaluate((d) => { TW_DESKTOP = d; encoderCodec = async () => null; videoMime = () => null; }, desktop);
    await page.click('#bExpGo');
    await page.waitForFunction(() => document.getElementById('expState').textContent !== '');
    assert.equal(await stateText(page), want);
  }
});
