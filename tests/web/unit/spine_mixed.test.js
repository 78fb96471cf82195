'use strict';
// Seeded rigs mixing every constraint kind on shared chains, with mirrored, uneven and
// zero scales: the editor's poses against the checker's reading of the export.
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('./export_fixture.js');
const { worstGap, worldGap, playFrames, worstSlotGap } = require('./spine_compare.js');
const { mixedRig } = require('../lib/mixed_rig.js');

const SEEDS = Number(process.env.MIXED_SEEDS || 150);

for (const size of [5, 10]) {
  test(`mixed rigs of ${size} bones: the editor poses what the runtime poses`, (t) => {
    const off = [];
    for (let seed = 1; seed <= SEEDS; seed++) {
      const gap = worstGap(page(mixedRig(seed, size)));
      if (!(gap <= 0.01)) off.push(`seed ${seed}: ${gap.toFixed(2)} px`);
    }
    t.diagnostic(`${SEEDS - off.length} of ${SEEDS} agree`);
    assert.deepEqual(off, []);
  });
}

// Physics after the other constraints, played a second at 60 frames a second.
test('mixed rigs with physics: the stage plays what a game plays, frame by frame', (t) => {
  const off = [];
  let n = 0;
  for (let seed = 1; n < 40; seed++) {
    const project = mixedRig(seed, 8);
    if (!project.cons.some((c) => c.type === 'physics')) continue;
    n++;
    let worst = 0;
    playFrames(project, 1000 / 60, 1000, (ed, game) => {
      for (const b of project.bones) worst = Math.max(worst, worldGap(ed[b.id], game[b.name]));
    });
    if (!(worst <= 0.01)) off.push(`seed ${seed}: ${worst.toFixed(2)} px`);
  }
  t.diagnostic(`${n - off.length} of ${n} agree`);
  assert.deepEqual(off, []);
});

// Rigs drawn with more at once: keys 0.1–1 ms apart with every curve and values of
// three decimals (a scale of 1.401 or 0 among them) under every constraint kind,
// keys lacking fields, colours through curves leaving 0..1, closed paths, a deformed
// mesh, chains of 100–400 bones.
const MIXES = [
  ['close keys, keys lacking fields, colours, closed paths and a mesh', (s) => mixedRig(s, 3 + (s % 12), { close: true, lacking: true, colours: true, closed: true, mesh: true, cons: 6 })],
  ['keys on the 1/30 and 1/60 s frames', (s) => mixedRig(s, 8, { grid: s % 2 ? 30 : 60, lacking: true, cons: 5 })],
  ['chains of 100–400 bones', (s) => mixedRig(s, 100 + ((s * 37) % 301), { close: true, cons: 6 }), 4],
];

for (const [label, make, n = 40] of MIXES) {
  test(`mixed rigs, ${label}: the editor poses and shows what the runtime does`, (t) => {
    const off = [];
    for (let seed = 1; seed <= n; seed++) {
      const { skin, ...rig } = make(seed);
      const c = page(rig, { img: [40, 20] });
      if (skin) c.$(`V.skin = ${skin}`);
      const w = worstSlotGap(c), gap = Math.max(worstGap(c), w.vertex, w.shown);
      if (!(gap <= 0.01) || !(w.colour <= 0.5)) off.push(`seed ${seed}: ${gap.toFixed(3)} px, ${w.colour.toFixed(2)} levels`);
    }
    t.diagnostic(`${n - off.length} of ${n} agree`);
    assert.deepEqual(off, []);
  });
}

// Physics, a two-bone IK and a transform on one chain, keys close together, played.
test('mixed rigs with a physics, IK and transform chain: the stage plays what a game plays', (t) => {
  const off = [];
  for (let seed = 1; seed <= 30; seed++) {
    const project = mixedRig(seed, 6, { chain: true, close: seed % 2 === 0 });
    let worst = 0;
    playFrames(project, 1000 / (seed % 2 ? 30 : 60), 1000, (ed, game) => {
      for (const b of project.bones) worst = Math.max(worst, worldGap(ed[b.id], game[b.name]));
    });
    if (!(worst <= 0.01)) off.push(`seed ${seed}: ${worst.toFixed(2)} px`);
  }
  t.diagnostic(`${30 - off.length} of 30 agree`);
  assert.deepEqual(off, []);
});
