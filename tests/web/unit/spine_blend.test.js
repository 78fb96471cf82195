'use strict';
// The blend preview against a game's animation state playing the exported
// skeleton (spine_check_state.js): frame by frame at 60 fps, bones within 0.01 px,
// the same attachments and draw order, colours within half an 8-bit level, mesh
// vertices within 0.01 px and the same events on the same frames.
const test = require('node:test');
const assert = require('node:assert/strict');
const { plain } = require('../lib/load.js');
const { tlPage } = require('./timeline_fixture.js');
const { playBlend, worldGap } = require('./spine_compare.js');
const { mixedRig } = require('../lib/mixed_rig.js');
const { randomProject } = require('./mixed_rig_fixture.js');

const bone = (id, parent, x = 0, y = 0, rotation = 0, length = 0, scaleX = 1, scaleY = 1) => ({ id, name: id, parent, x, y, rotation, scaleX, scaleY, length });
const anim = (name, duration, extra = {}) => ({ name, duration, bones: {}, slots: {}, deform: {}, ...extra });
const lin = (t, v) => ({ t, c: 'linear', ...v });
const step = (t, v) => ({ t, c: 'stepped', ...v });
const region = (image) => ({ type: 'region', image, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 });
const MESH = { type: 'mesh', image: 'img', cols: 1, rows: 1, uvs: [0, 0, 1, 0, 1, 1, 0, 1], tris: [0, 1, 2, 0, 2, 3], hull: 4,
  verts: [-20, 10, 20, 10, 20, -10, -20, -10], weights: null };
const slot = (id, boneId, atts, extra = {}) => ({ id, name: id, bone: boneId, attachment: Object.keys(atts)[0] || null, atts, color: 'ffffffff', blend: 'normal', ...extra });

const ARM = () => [bone('root', null), bone('arm', 'root', 10, 20, 30, 80), bone('hand', 'arm', 80, 0, 0, 40), bone('tgt', 'root', 60, 90)];
const spin = (keys) => ({ rotate: keys });

// The probes of a bone: its origin and points 100 px along its axes.
const probes = (W) => [[0, 0], [100, 0], [0, 100]].map(([x, y]) => [W[0] * x + W[2] * y + W[4], W[1] * x + W[3] * y + W[5]]);


// Plays the blend from animation 0 into animation 1 in both for `frames` frames.
function compare(project, opts = {}) {
  const dur = opts.dur || 0.5;
  let blended = 0;
  const p = playBlend(project, opts, (e, g, f, game) => {
    const at = `frame ${f}`;
    if (game.mixing && game.to.mixTime < dur) blended++;
    for (const [name, W] of Object.entries(g.world)) {
      probes(e.world[name]).forEach((q, k) => {
        const r = probes(W)[k], gap = Math.hypot(q[0] - r[0], q[1] - r[1]);
        assert.ok(gap <= 0.01, `${at}: bone ${name} point ${k} ${gap.toFixed(4)} px`);
      });
    }
    assert.deepEqual(e.att, g.att, `${at}: attachments`);
    assert.deepEqual(e.order, g.order, `${at}: draw order`);
    for (const [name, c] of Object.entries(g.color)) {
      c.forEach((v, k) => assert.ok(Math.abs(Math.min(1, Math.max(0, e.color[name][k])) - v) <= 0.5 / 255, `${at}: ${name} colour ${k}`));
    }
    for (const [name, vw] of Object.entries(e.mesh)) {
      const s = game.rig.slots.find((x) => x.name === name), W = g.world[s.data.bone];
      const setup = game.rig.skinAtt(name, g.att[name]).vertices, off = g.deform[name];
      for (let i = 0; i < setup.length; i += 2) {
        const x = setup[i] + (off ? off[i] : 0), y = setup[i + 1] + (off ? off[i + 1] : 0);
        const gap = Math.hypot(vw[i] - (W[0] * x + W[2] * y + W[4]), vw[i + 1] - (W[1] * x + W[3] * y + W[5]));
        assert.ok(gap <= 0.01, `${at}: ${name} vertex ${i / 2} ${gap.toFixed(4)} px`);
      }
    }
    assert.deepEqual(e.events, g.events, `${at}: events`);
  });
  assert.ok(blended >= 10, `the blend was sampled (${blended} frames)`);
  return p;
}

const CASES = [
  ['a rotation difference passing 180°', {
    bones: ARM(),
    anims: [anim('pose', 0.5, { bones: { arm: spin([lin(0, { v: 90 }), lin(0.5, { v: 100 })]) } }),
      anim('swing', 1, { bones: { arm: spin([lin(0, { v: -70 }), lin(0.5, { v: -140 }), lin(1, { v: -70 })]), hand: spin([lin(0, { v: 0 }), lin(1, { v: 200 })]) } })],
  }],
  ['a rotation past a half turn in the first animation only', {
    bones: ARM(),
    anims: [anim('pose', 0.5, { bones: { arm: spin([lin(0, { v: 0 }), lin(0.5, { v: 270 })]) } }), anim('still', 1, { bones: { hand: spin([lin(0, { v: 10 }), lin(1, { v: 20 })]) } })],
  }],
  ['a scale flip 1 → −1', {
    bones: ARM(),
    anims: [anim('wide', 0.5, { bones: { arm: { scale: [lin(0, { x: 1, y: 1 }), lin(0.5, { x: 1.2, y: 1 })] } } }),
      anim('flip', 1, { bones: { arm: { scale: [lin(0, { x: -1, y: 1 }), lin(1, { x: -1.5, y: 0.5 })] }, hand: { scale: [lin(0, { x: 1, y: -1 })] } } })],
  }],
  ['an IK switched off in the first animation only', {
    bones: ARM(), cons: [{ id: 'k', type: 'ik', name: 'reach', bones: ['arm', 'hand'], target: 'tgt', mix: 1, bend: 1 }],
    anims: [anim('free', 0.5, { cons: { k: [lin(0, { mix: 0, bend: -1 })] }, bones: { arm: spin([lin(0, { v: 0 }), lin(0.5, { v: 40 })]) } }),
      anim('reach', 1, { bones: { tgt: { translate: [lin(0, { x: 0, y: 0 }), lin(1, { x: -40, y: -30 })] } } })],
  }],
  ['constraint mixes keyed in both animations', {
    bones: [...ARM(), bone('src', 'root', -50, 30, 60, 30)],
    cons: [{ id: 'k', type: 'ik', name: 'reach', bones: ['arm', 'hand'], target: 'tgt', mix: 1, bend: 1 },
      { id: 't', type: 'transform', name: 'copy', bones: ['hand'], target: 'src', mixRotate: 0.5, mixX: 0, mixY: 0, mixScaleX: 0, mixScaleY: 0, offRot: 20 }],
    anims: [anim('half', 0.5, { cons: { k: [lin(0, { mix: 0.3, bend: 1 }), lin(0.5, { mix: 0.5, bend: 1 })], t: [lin(0, { mixRotate: 1, mixX: 0.5, mixY: 0, mixScaleX: 0, mixScaleY: 0 })] } }),
      anim('full', 1, { cons: { k: [lin(0, { mix: 0.9, bend: -1 })], t: [lin(0, { mixRotate: 0, mixX: 0, mixY: 1, mixScaleX: 0, mixScaleY: 0 })] } })],
  }],
  ['attachment and draw-order keys of either animation', {
    bones: ARM(),
    slots: [slot('a', 'arm', { img: region('img'), alt: region('alt') }), slot('b', 'hand', { img: region('img'), alt: region('alt') }), slot('c', 'root', { img: region('img') })],
    anims: [anim('dress', 0.5, { slots: { a: [step(0, { name: 'alt' })], c: [step(0.2, { name: null })] }, drawOrder: [step(0, { order: ['c', 'b', 'a'] })] }),
      anim('undress', 1, { slots: { b: [step(0, { name: 'alt' }), step(0.3, { name: 'img' })] }, drawOrder: [step(0.2, { order: ['b', 'a', 'c'] })] })],
  }],
  ['deform keys of one animation, then of both', {
    bones: ARM(),
    slots: [slot('m', 'arm', { img: MESH }), slot('n', 'hand', { img: MESH })],
    anims: [anim('bend', 0.5, { deform: { m: { img: [lin(0, { o: [0, 0, 8, 4] }), lin(0.5, { o: [0, 0, 12, 6, 3, 3] })] }, n: { img: [lin(0, { o: [5, 5] })] } } }),
      anim('flat', 1, { deform: { n: { img: [lin(0, { o: [0, 0, 0, 0, -6, 2, 4, 4] }), lin(1, { o: [1, 1] })] } } })],
  }],
  // m: the first shows another piece there and the current one deforms the mesh
  // without keying the piece; n: the current one keys the mesh back and deforms it;
  // o: both show the mesh and deform it. The mesh on m stays undeformed in the blend.
  ['deform under attachment keys of the animation blended from', {
    bones: ARM(),
    slots: [slot('m', 'arm', { img: MESH, alt: region('alt') }), slot('n', 'hand', { img: MESH, alt: region('alt') }), slot('o', 'root', { img: MESH })],
    anims: [anim('cover', 0.5, { slots: { m: [step(0, { name: 'alt' })], n: [step(0, { name: 'alt' })] },
      deform: { n: { img: [lin(0, { o: [9, 9, 9, 9] })] }, o: { img: [lin(0, { o: [3, 0, 3, 0] }), lin(0.5, { o: [0, 6] })] } } }),
    anim('wave', 1, { slots: { n: [step(0, { name: 'img' }), step(0.7, { name: 'alt' })] },
      deform: { m: { img: [lin(0, { o: [0, 0, 10, 5] }), lin(1, { o: [0, 0, 20, -5, 4, 4] })] }, n: { img: [lin(0, { o: [-4, 2, 0, 0, 6, 6] })] },
        o: { img: [lin(0, { o: [0, 0, -5, 5] }), lin(1, { o: [2, 2] })] } }, bones: { arm: spin([lin(0, { v: 0 }), lin(1, { v: 30 })]) } })],
  }],
  ['colours of either animation', {
    bones: ARM(),
    slots: [slot('a', 'arm', { img: region('img') }, { color: 'ff8040ff' }), slot('b', 'hand', { img: region('img') })],
    anims: [anim('red', 0.5, { color: { a: [lin(0, { r: 1, g: 0, b: 0, a: 1 })] } }), anim('blue', 1, { color: { b: [lin(0, { r: 0, g: 0, b: 1, a: 0.5 })] } })],
  }],
  ['colours keyed in both animations through curves that overshoot 0..1', {
    bones: ARM(),
    slots: [slot('a', 'arm', { img: region('img') })],
    anims: [anim('flash', 0.5, { color: { a: [{ t: 0, c: 'overshoot', r: 0.1, g: 0.9, b: 1, a: 1 }, { t: 0.5, c: 'linear', r: 0.95, g: 0.05, b: 1, a: 0.2 }] } }),
      anim('fade', 1, { color: { a: [{ t: 0, c: 'anticipate', r: 0.9, g: 0.1, b: 0, a: 0.1 }, { t: 0.6, c: 'overshoot', r: 0.05, g: 1, b: 0.5, a: 0.95 }, { t: 1, r: 0.9, g: 0.1, b: 0, a: 0.1 }] } })],
  }],
  ['events of either animation', {
    bones: ARM(), events: [{ name: 'pas' }, { name: 'saut' }],
    anims: [anim('walk', 0.5, { events: [{ t: 0, name: 'pas' }, { t: 0.25, name: 'pas' }, { t: 0.5, name: 'saut' }] }),
      anim('jump', 0.4, { events: [{ t: 0, name: 'saut' }, { t: 0.1, name: 'pas' }, { t: 0.4, name: 'saut' }], bones: { arm: spin([lin(0, { v: 0 }), lin(0.4, { v: 10 })]) } })],
  }],
];

for (const [name, project] of CASES) {
  test(`the blend preview plays what a game's animation state plays: ${name}`, () => {
    compare(project);
  });
}

test('the blend preview at other frame rates and blend durations', () => {
  for (const [, project] of CASES.slice(0, 4)) {
    compare(project, { ms: 1000 / 24, frames: 50 });
    compare(project, { ms: 7, frames: 300 });
    compare(project, { dur: 1.3, frames: 150 });
  }
});

// The share of random rigs (deform, attachment and IK keys in both animations) whose
// blend preview agrees with a game's animation state on every frame.
test('the blend preview of rigs drawn at random, opened from a file, plays what a game plays', async (t) => {
  const N = Number(process.env.MIXED_RIGS) || 30, differ = [];
  for (let seed = 1; seed <= N; seed++) {
    const { fps, S } = randomProject(seed, { anims: 2 });
    S.anims[0].duration = Math.max(0.3, S.anims[0].duration);
    const p = tlPage({});
    await p.$(`loadProject(${JSON.stringify({ format: 'tarnwick', version: 1, S })})`);
    try { compare(plain(p.$('S')), { frames: Math.ceil((S.anims[0].duration + 1) * fps), ms: 1000 / fps }); } catch (e) { differ.push({ seed, why: e.message }); }
  }
  t.diagnostic(`${N - differ.length} of ${N} rigs agree`);
  assert.deepEqual(differ.slice(0, 2), []);
});

// Blends between seeded mixed rigs (zero scales under every constraint kind,
// constraint keys lacking fields, colours through overshooting curves, closed
// paths, physics), frame by frame: bones within 0.01 px, colours within half a level.
// Returns the largest gap, and the largest world number the game met.
function blendGap(rig) {
  let worst = 0, big = 0;
  playBlend(rig, { frames: 120 }, (e, g) => {
    for (const [name, W] of Object.entries(g.world)) {
      worst = Math.max(worst, worldGap(e.world[name], W));
      for (const v of W) if (Number.isFinite(v)) big = Math.max(big, Math.abs(v));
    }
    for (const [name, c] of Object.entries(g.color)) c.forEach((v, k) => { if (Math.abs(Math.min(1, Math.max(0, e.color[name][k])) - v) > 0.5 / 255) worst = Infinity; });
  });
  return { gap: worst, big };
}

// A game plays the first animation alone as each value moved from the last frame's
// to its own (v − last, added back), which rounds the last bit its own way: rigs
// whose worlds reach 1e12 px (a parent scaled to nearly nothing) magnify that bit
// and are counted apart.
test('blends between mixed rigs drawn at random play what a game plays', (t) => {
  const off = [];
  let wild = 0;
  for (let seed = 1; seed <= 40; seed++) {
    const { gap, big } = blendGap(mixedRig(seed, 8, { blend: true, colours: true, lacking: true, closed: true, close: seed % 3 === 0 }));
    if (big > 1e12) { wild++; continue; }
    if (!(gap <= 0.01)) off.push(`seed ${seed}: ${gap.toFixed(3)} px`);
  }
  t.diagnostic(`${40 - wild - off.length} of ${40 - wild} agree (${wild} with worlds past 1e12 px apart)`);
  assert.deepEqual(off, []);
});

// From an animation keying a path constraint (to its setup values) into one that
// does not, physics on a bone under the path's chain: the last bits of the mixed
// values decide the swing of degenerate rigs from the handoff on.
test('a blend out of path keys, physics under the path\'s chain, plays what a game plays', (t) => {
  const under = (bones, id, top) => { for (let b = bones.find((x) => x.id === id); b; b = bones.find((x) => x.id === b.parent)) if (b.id === top) return true; return false; };
  const off = [];
  let n = 0;
  for (let seed = 1; n < 30; seed++) {
    const rig = mixedRig(seed, 8, { blend: true, lacking: true, cons: 6 });
    const path = rig.cons.find((c) => c.type === 'path'), phys = rig.cons.find((c) => c.type === 'physics');
    if (!path || !phys || !path.bones.some((b) => b !== phys.bone && under(rig.bones, phys.bone, b))) continue;
    n++;
    rig.anims[0].cons[path.id] = [{ t: 0, c: 'linear', position: path.position, spacing: path.spacing, mixRotate: path.mixRotate, mixX: path.mixX, mixY: path.mixY },
      { t: 1, c: 'linear', position: path.position }];
    delete rig.anims[1].cons[path.id];
    const { gap } = blendGap(rig);
    if (!(gap <= 0.01)) off.push(`seed ${seed}: ${gap.toFixed(3)} px`);
  }
  t.diagnostic(`${n - off.length} of ${n} agree`);
  assert.deepEqual(off, []);
});
