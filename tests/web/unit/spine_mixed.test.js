'use strict';
// Seeded rigs mixing every constraint kind on shared chains, with mirrored, uneven and
// zero scales: the editor's poses against the checker's reading of the export.
const test = require('node:test');
const assert = require('node:assert/strict');
const { page } = require('./export_fixture.js');
const { worstGap } = require('./spine_compare.js');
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
