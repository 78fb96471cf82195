'use strict';
// Editor playback, frame by frame, against a game's animation state fed the same
// frame times and reading the exported skeleton: which events fire, at what
// volume, and the pose on every frame of a loop.
const test = require('node:test');
const assert = require('node:assert/strict');
const { page, bone, anim, plain } = require('./export_fixture.js');
const { Rig } = require('./spine_check.js');
const { eventsBetween, readEvent, loopTime } = require('./spine_check_play.js');
const { tlPage } = require('./timeline_fixture.js');

const SOUND = 'data:audio/wav;base64,AAA=';

// Plays the project's first animation, looping, for `frames` frames of `ms`; per
// frame the editor's firings (name, volume of a sounded one) and its playhead,
// beside the runtime's firings and animation time from the same frame times.
function playBoth(project, frames, ms) {
  const sk = plain(page(project).$('buildSpine().sk'));
  const A = sk.animations[project.anims[0].name], duration = project.anims[0].duration;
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
