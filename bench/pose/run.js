// Microseconds per frame pose (computePose with physics, then meshWorld of
// every mesh) for seeded rigs of growing size.  Usage: node bench/pose/run.js
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { makeRig, BIND } = require('./rig.js');
const { editorScripts } = require('../../tests/web/lib/load.js');

const SCRIPTS = editorScripts('core');
const FRAMES = Number(process.env.FRAMES || 3000);

const FRAME_LOOP = `
  (function (frames) {
    const meshes = S.slots.filter((s) => s.atts.m && s.atts.m.type === 'mesh');
    const out = new Float64Array(frames);
    let sink = 0;
    for (let f = -300; f < frames; f++) {
      const t = ((f + 300) / 60) % curAnim().duration;
      const t0 = performance.now();
      const P = computePose(true, t, { phys: 1 / 60 });
      for (const s of meshes) sink += meshWorld(s, s.atts.m, P)[0];
      const dt = performance.now() - t0;
      if (f >= 0) out[f] = dt * 1000;
    }
    if (!Number.isFinite(sink)) throw new Error('non-finite pose');
    return Array.from(out);
  })`;

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

// The editor's scripts run in this process's own global scope, as in the page:
// a vm context would route every global access through its interceptors.
const WEB = path.join(__dirname, '..', '..', 'web');
for (const f of SCRIPTS) vm.runInThisContext(fs.readFileSync(path.join(WEB, f), 'utf8'), { filename: f });
const run = (code) => vm.runInThisContext(code);

const rows = [];
for (const nb of [30, 120, 400]) {
  for (const nm of [0, 10, 40]) {
    run(`S = ${JSON.stringify(makeRig(nb, nm))}; ensureModel(); physReset(); ${BIND};`);
    const us = run(FRAME_LOOP)(FRAMES).sort((a, b) => a - b);
    const verts = nm * 121;
    rows.push({ bones: nb, meshes: nm, verts, median: quantile(us, 0.5), p95: quantile(us, 0.95) });
  }
}
console.log(`load average ${require('node:os').loadavg().map((v) => v.toFixed(1)).join(' ')} on ${require('node:os').cpus().length} cores`);
console.log('bones  meshes  vertices   median µs   p95 µs');
for (const r of rows) {
  console.log(`${String(r.bones).padStart(5)}  ${String(r.meshes).padStart(6)}  ${String(r.verts).padStart(8)}  ${r.median.toFixed(1).padStart(10)}  ${r.p95.toFixed(1).padStart(7)}`);
}
