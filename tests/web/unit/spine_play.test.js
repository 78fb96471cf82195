'use strict';
// Editor playback, frame by frame, against a game's animation state fed the same
// frame times and reading the exported skeleton: which events fire, at what
// volume, and the pose on every frame of a loop.
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, bone, anim, plain } = require('./export_fixture.js');
const { Rig } = require('./spine_check.js');
const { eventsBetween, readEvent, loopTime, durationOf } = require('./spine_check_play.js');
const { tlPage } = require('./timeline_fixture.js');
const { randomProject } = require('./mixed_rig_fixture.js');

const SOUND = 'data:audio/wav;base64,AAA=';

// Plays the project's first animation, looping, for `frames` frames of `ms`; per
// frame the editor's firings (name, volume of a sounded one) and its playhead,
// beside the runtime's firings and animation time from the same frame times.
function playBoth(project, frames, ms) {
  const sk = plain(page(project, { img: [40, 20], alt: [20, 20] }).$('buildSpine().sk'));
  // The game loops at the file's duration, its last frame.
  const A = sk.animations[project.anims[0].name], duration = durationOf(A);
  const p = tlPage(project);
  const fired = [];
  p.ctx.flashEvent = (n) => fired.push({ name: n });
  p.ctx.playSound = (def, volume) => { fired[fired.length - 1].volume = volume; };
  p.$('V.loop = true; togglePlay(true)');
  const out = [];
  let last = -1, track = 0, ts = 1000, prev = null;
  for (let f = 0; f < frames; f++, ts += ms) {
    p.frame(ts);
    if (prev !== null) track += Math.min(0.1, (ts - prev) / 1000);
    prev = ts;
    const time = loopTime(track, duration);
    const runtime = eventsBetween(A.events, last, time).map((k) => readEvent(sk, k)).map((e) => (e.volume === undefined ? { name: e.name } : { name: e.name, volume: e.volume }));
    last = time;
    out.push({ editor: fired.splice(0), runtime, edTime: p.$('V.time'), time });
  }
  return { out, sk, p };
}

const probes = (W) => [[0, 0], [100, 0], [0, 100]].map(([x, y]) => [W[0] * x + W[2] * y + W[4], W[1] * x + W[3] * y + W[5]]);

// Plays the project's first animation looping at `ms` frames in both, and
// returns the frames where they differ: the bones (beyond 0.01 px), the
// attachments, the draw order or the events fired.
function playDiffs(project, frames, ms) {
  const { out, sk, p } = playBoth(project, frames, ms);
  const rig = new Rig(sk), name = project.anims[0].name, names = project.bones.map((b) => b.id);
  const diffs = [];
  out.forEach(({ editor, runtime, edTime, time }, f) => {
    const E = plain(p.$(`(() => { const P = computePose(true, ${edTime}); return { world: P.world, att: S.slots.map((s) => P.att[s.id]),
      order: slotOrder(P).map((s) => s.name) }; })()`));
    const R = rig.pose(name, time);
    const gap = Math.max(...names.map((id) => Math.max(...probes(E.world[id]).map((q, k) => Math.hypot(q[0] - probes(R.world[id])[k][0], q[1] - probes(R.world[id])[k][1])))));
    const att = project.slots.map((s) => R.att[s.name]);
    const same = gap <= 0.01 && JSON.stringify(E.att) === JSON.stringify(att) && JSON.stringify(E.order) === JSON.stringify(R.order) &&
      JSON.stringify(editor.map((e) => e.name)) === JSON.stringify(runtime.map((e) => e.name));
    if (!same) diffs.push({ f, edTime, time, gap, att: [E.att, att], events: [editor.map((e) => e.name), runtime.map((e) => e.name)] });
  });
  return diffs;
}

const region = (image) => ({ type: 'region', image, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 });
const step = (t, v) => ({ t, c: 'stepped', ...v });

// Stepped rotations, attachment, draw-order and event keys on the 1/30 s and the
// 1/60 s grids (0.9 s is a little less as a 32-bit float, 1/3 s a little more),
// looping at a duration of 1.2 s (or d).
function gridRig(d = 1.2) {
  const g = (n, den = 30) => n / den;
  return {
    bones: [bone('root', null), bone('arm', 'root', 0, 0, 0, 100), bone('hand', 'arm', 100, 0, 0, 50)],
    slots: [{ id: 's1', name: 's1', bone: 'hand', attachment: 'img', atts: { img: region('img'), alt: region('img') } },
      { id: 's2', name: 's2', bone: 'arm', attachment: 'img', atts: { img: region('img') } }],
    events: [{ name: 'pas' }, { name: 'coup' }],
    anims: [anim({ name: 'grid', duration: d,
      bones: { arm: { rotate: [step(0, { v: 0 }), step(g(1), { v: 40 }), step(0.9, { v: -50 }), { t: g(35), v: 10, c: 'linear' }, step(1.2, { v: 90 })] },
        hand: { rotate: [step(g(1, 60), { v: 10 }), step(g(33, 60), { v: 60 }), step(g(20), { v: -30 })] } },
      slots: { s1: [step(g(10), { name: 'alt' }), step(g(21), { name: null }), step(0.9, { name: 'img' })] },
      drawOrder: [step(g(10), { order: ['s2', 's1'] }), step(0.9, { order: ['s1', 's2'] })],
      events: [{ t: 0, name: 'pas' }, { t: g(10), name: 'coup' }, { t: g(33, 60), name: 'coup' }, { t: 0.9, name: 'pas' }, { t: 1.2, name: 'pas' }] })],
  };
}

// At 16 fps the frame times add up to the 1 s duration exactly: there a looping game
// already shows the start.
test('key times as a game keeps them: stepped keys and events on the 1/30 s and 1/60 s grids, over loops', () => {
  for (const [fps, d] of [[30, 1.2], [60, 1.2], [16, 1]]) {
    const diffs = playDiffs(gridRig(d), fps * 3 + 5, 1000 / fps);
    assert.deepEqual(diffs.slice(0, 3), [], `${fps} fps: ${diffs.length} frames differ`);
  }
});

// A file's keys out of time order on every kind of track, and animations shorter
// than the export writes them: once opened, the editor plays what a game plays.
test('a file with keys out of time order and short animations: opened sorted and lengthened, said once', async () => {
  const rig = gridRig();
  const A = rig.anims[0];
  const back = (list) => list.slice().reverse();
  for (const tr of Object.values(A.bones)) tr.rotate = back(tr.rotate);
  A.slots.s1 = back(A.slots.s1);
  A.drawOrder = back(A.drawOrder);
  A.events = [A.events[2], A.events[0], ...A.events.slice(3), A.events[1]];
  const short = anim({ name: 'flash', duration: 0.05, events: [{ t: 0.05, name: 'coup' }, { t: 0.02, name: 'pas' }], slots: { s1: [step(0.04, { name: 'alt' }), step(0.01, { name: null })] } });
  const p = tlPage({});
  await p.$(`loadProject(${JSON.stringify({ format: 'tarnwick', version: 1, S: { ...rig, anims: [A, short, { ...short, name: 'bref' }] } })})`);
  assert.deepEqual(p.toasts, ['Projet ouvert (réparé : durée portée à 0,1 s (2 animations)).']);
  const opened = plain(p.$('S'));
  assert.deepEqual(opened.anims.map((a) => a.duration), [1.2, 0.1, 0.1]);
  assert.deepEqual(opened.anims[1].events.map((k) => k.name), ['pas', 'coup']);
  for (const [i, fps] of [[0, 30], [1, 60]]) {
    const diffs = playDiffs({ ...opened, anims: [opened.anims[i]] }, fps * 2, 1000 / fps);
    assert.deepEqual(diffs.slice(0, 3), [], `${opened.anims[i].name} at ${fps} fps: ${diffs.length} frames differ`);
  }
});

test('events: keys past the end never fire, sounded keys play at the volume a game reads', () => {
  const events = [{ name: 'pas', audio: 'pas.wav', audioData: SOUND, volume: 0.4, balance: 0.3 }, { name: 'muet' }];
  const keys = [{ t: 0, name: 'pas' }, { t: 0.3, name: 'pas', volume: 0.8 }, { t: 0.5, name: 'muet' }, { t: 0.6, name: 'pas', volume: 0, balance: -1 },
    { t: 1.25, name: 'pas' }, { t: 1.6, name: 'muet' }];
  const { out, sk } = playBoth({ events, anims: [anim({ name: 'pas', duration: 1, events: keys })] }, 50, 70);
  const all = (k) => out.flatMap((f) => f[k]);
  assert.deepEqual(all('editor'), all('runtime'));
  assert.equal(all('editor').filter((e) => e.name === 'muet').length, 3, 'the key at 1.6 s of a 1 s animation is never reached');
  assert.equal(all('editor').filter((e) => e.name === 'pas' && e.volume === 0.4).length, 4, 'the key without a volume plays at the definition\'s, as written');
  assert.ok(sk.animations.pas.events.filter((k) => k.name === 'pas').every((k) => typeof k.volume === 'number' && typeof k.balance === 'number'));
  assert.deepEqual(sk.animations.pas.events.map((k) => k.balance), [0.3, 0.3, undefined, -1]);
});

test('the loop point: a 1.2 s loop at 60 fps shows on every frame the pose a game shows', () => {
  const project = {
    bones: [bone('root', null), bone('arm', 'root', 0, 0, 0, 100)],
    anims: [anim({ name: 'wave', duration: 1.2, bones: { arm: { rotate: [{ t: 0, v: 0, c: 'linear' }, { t: 1.2, v: 60 }] } } })],
  };
  const { out, sk, p } = playBoth(project, 160, 1000 / 60);
  const rig = new Rig(sk);
  const tip = (W) => [W[0] * 100 + W[4], W[1] * 100 + W[5]];
  let atEnd = 0;
  out.forEach(({ edTime, time }, f) => {
    const e = tip(plain(p.$(`computePose(true, ${edTime}).world.arm`))), r = tip(rig.pose('wave', time).world.arm);
    assert.ok(Math.hypot(e[0] - r[0], e[1] - r[1]) <= 0.01, `frame ${f}: editor at ${edTime} s, game at ${time} s`);
    if (time > 1.19) atEnd++;
  });
  assert.ok(atEnd >= 2, 'the frames at the loop point were met');
});

// The last key a hair before the duration, or a hair after it, on every kind of
// track: a game's animation lasts until its last frame, so it loops where the
// editor loops, loop after loop, and fires the end's events there.
test('the end of an animation: last keys within 1e-4 s of the duration, over several loops', () => {
  const d = 1, near = [d - 5e-5, d - 1e-6, d + 5e-5];
  const rows = near.flatMap((end) => [
    ['a steep eased key', { bones: { arm: { rotate: [{ t: 0, v: 0, c: 'linear' }, { t: end, v: 720 }] } } }],
    ['a stepped key', { bones: { arm: { rotate: [{ t: 0, v: 0, c: 'linear' }, { t: 0.5, v: 720, c: 'linear' }, step(end, { v: 30 })] } } }],
    ['an attachment key', { bones: { arm: { rotate: [{ t: 0, v: 0, c: 'linear' }, { t: 0.5, v: 700 }] } }, slots: { s1: [step(0, { name: 'img' }), step(end, { name: 'alt' })] } }],
    ['an event key', { bones: { arm: { rotate: [{ t: 0, v: 0, c: 'linear' }, { t: 0.5, v: 700 }] } }, events: [{ t: 0.2, name: 'pas' }, { t: end, name: 'coup' }] }],
  ].map(([what, tracks]) => [`${what} at ${end} s`, tracks]));
  for (const [what, tracks] of rows) {
    const rig = gridRig(d);
    rig.anims = [anim({ name: 'bout', duration: d, ...tracks })];
    const { sk } = playBoth(rig, 1, 1000 / 60);
    assert.equal(durationOf(sk.animations.bout), Math.fround(d), `${what}: the game's duration`);
    const diffs = playDiffs(rig, 60 * 5, 1000 / 60);
    assert.deepEqual(diffs.slice(0, 2), [], `${what}: ${diffs.length} frames differ`);
  }
});

// The share of random rigs on which editor and game agree on every frame, for the
// timing rules: opened from a file, then played looping at 30 or 60 fps.
test('rigs drawn at random, opened from a file and played looping: on every frame the editor shows what a game shows', async (t) => {
  const N = Number(process.env.MIXED_RIGS) || 40, differ = [];
  for (let seed = 1; seed <= N; seed++) {
    const { fps, S } = randomProject(seed);
    const p = tlPage({});
    await p.$(`loadProject(${JSON.stringify({ format: 'tarnwick', version: 1, S })})`);
    const opened = plain(p.$('S'));
    let diffs;
    try { diffs = playDiffs(opened, Math.round(fps * 2.5), 1000 / fps); } catch (e) { diffs = [e.message]; }
    if (diffs.length) differ.push({ seed, frames: diffs.length, first: diffs[0] });
  }
  t.diagnostic(`${N - differ.length} of ${N} rigs agree`);
  assert.deepEqual(differ.slice(0, 2), []);
});
