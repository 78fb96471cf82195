// The editor's poses against the checker's reading of the exported skeleton: every
// bone's origin and two points 100 px along its axes, in world pixels.
'use strict';
const assert = require('node:assert/strict');
const { plain } = require('./export_fixture.js');
const { Rig } = require('./spine_check.js');

// Times to compare: every key time, points between them, and about 25 even steps.
function sampleTimes(A, steps = 25) {
  const times = new Set([0, A.duration]);
  for (let i = 1; i < steps; i++) times.add(A.duration * i / steps);
  const visit = (v) => {
    if (Array.isArray(v)) v.forEach(visit);
    else if (v && typeof v === 'object') { if (typeof v.t === 'number') times.add(v.t); Object.values(v).forEach(visit); }
  };
  visit(A);
  const list = [...times].filter((t) => t <= A.duration).sort((a, b) => a - b);
  const out = [];
  list.forEach((t, i) => { out.push(t); if (i + 1 < list.length) out.push(t + (list[i + 1] - t) * 0.23); });
  return out;
}

const probes = (W) => [[0, 0], [100, 0], [0, 100]].map(([x, y]) => [W[0] * x + W[2] * y + W[4], W[1] * x + W[3] * y + W[5]]);

// Asserts that every bone agrees within eps px at every sample time of every
// animation; returns how many bone poses were compared.
function sameWorlds(c, eps = 0.01) {
  const rig = new Rig(plain(c.$('buildSpine().sk')));
  const names = plain(c.$('S.bones.map((b) => [b.id, b.name])'));
  let checked = 0;
  for (const [ai, A] of plain(c.$('S.anims')).entries()) {
    for (const t of sampleTimes(A)) {
      const ed = plain(c.$(`computePose(true, ${t}, { anim: S.anims[${ai}] }).world`));
      const sp = rig.pose(A.name, t).world;
      for (const [id, name] of names) {
        const E = probes(ed[id]), P = probes(sp[name]);
        E.forEach((e, k) => {
          const gap = Math.hypot(e[0] - P[k][0], e[1] - P[k][1]);
          assert.ok(gap <= eps, `${A.name} at ${t}: bone ${name} point ${k} editor ${e} runtime ${P[k]} (${gap.toFixed(4)} px)`);
        });
        checked++;
      }
    }
  }
  return checked;
}

module.exports = { sameWorlds, sampleTimes };
