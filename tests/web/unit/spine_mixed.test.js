'use strict';
// Seeded rigs mixing every constraint kind on shared chains, with mirrored, uneven and
// zero scales: the editor's poses against the checker's reading of the export.
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('./export_fixture.js');
const { worstGap, worldGap, playFrames } = require('./spine_compare.js');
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
