// Microseconds per frame pose (computePose with physics, then meshWorld of
// every mesh) for seeded rigs of growing size, and for 120 bones in chains of 8
// keyed with linear keys. With a base commit, its code runs beside the working
// tree's, in turns, and each rig gets the ratio of the two medians.
// Usage: node bench/pose/run.js [--base COMMIT]
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { Worker, isMainThread, parentPort, workerData } = require('node:worker_threads');
const { makeRig, makeChainRig, BIND } = require('./rig.js');
const { editorScripts, WEB } = require('../../tests/web/lib/load.js');
const { baseCommit, baseWeb, quantile, loadLine } = require('../base.js');

const FRAMES = Number(process.env.FRAMES || 3000);
const TURNS = 6;

// A drawing caller's loop: its pose and mesh lists handed back each frame
// (code that does not take them back ignores them).
const FRAME_LOOP = `
  (function (frames, warm) {
    const meshes = S.slots.filter((s) => s.atts.m && s.atts.m.type === 'mesh');
    const lists = meshes.map(() => null);
    const out = new Float64Array(frames);
    let sink = 0, P = null;
    for (let f = -warm; f < frames; f++) {
      const t = ((f + warm) / 60) % curAnim().duration;
      const t0 = performance.now();
      P = computePose(true, t, { phys: 1 / 60, into: P });
      for (let j = 0; j < meshes.length; j++) {
        lists[j] = meshWorld(meshes[j], meshes[j].atts.m, P, lists[j]);
        sink += lists[j][0];
      }
      const dt = performance.now() - t0;
      if (f >= 0) out[f] = dt * 1000;
    }
    if (!Number.isFinite(sink)) throw new Error('non-finite pose');
    return Array.from(out);
  })`;

// One worker per version: the editor's scripts run in the worker's own global
// scope, as in the page (a vm context would route every global access through
// its interceptors).
function worker() {
  const web = workerData.web;
  for (const f of editorScripts('core', web)) vm.runInThisContext(fs.readFileSync(path.join(web, f), 'utf8'), { filename: f });
  const loop = vm.runInThisContext(FRAME_LOOP);
  parentPort.on('message', ({ rig, frames, warm }) => {
    if (rig) vm.runInThisContext(`S = ${rig}; ensureModel(); physReset(); ${BIND};`);
    parentPort.postMessage(loop(frames, warm));
  });
}

function version(web) {
  const w = new Worker(__filename, { workerData: { web } });
  const ask = (msg) => new Promise((resolve, reject) => {
    const fail = (e) => reject(e);
    w.once('error', fail);
    w.once('message', (m) => { w.off('error', fail); resolve(m); });
    w.postMessage(msg);
  });
  return { ask, close: () => w.terminate() };
}

const RIGS = [
  ...[10, 120, 400, 2000].map((nb) => ({ label: `${nb} bones in chains of 8, linear keys`, make: () => makeChainRig(nb, 8), bones: nb, meshes: 0 })),
  ...[30, 120, 400].flatMap((nb) => [0, 10, 40].map((nm) => ({ make: () => makeRig(nb, nm), bones: nb, meshes: nm }))),
];

// Each version poses the rig in turns, so a change of the machine's load
// falls on both alike.
async function measure(versions, rig) {
  const json = JSON.stringify(rig.make());
  const samples = versions.map(() => []);
  for (let turn = 0; turn < TURNS; turn++) {
    for (let k = 0; k < versions.length; k++) {
      const v = (turn + k) % versions.length;
      const us = await versions[v].ask({ rig: turn ? null : json, frames: Math.ceil(FRAMES / TURNS), warm: turn ? 30 : 300 });
      samples[v].push(...us);
    }
  }
  return samples.map((s) => {
    s.sort((a, b) => a - b);
    return { median: quantile(s, 0.5), p95: quantile(s, 0.95) };
  });
}

async function main() {
  const commit = baseCommit();
  const base = commit ? baseWeb(commit) : null;
  const versions = [version(WEB)].concat(base ? [version(base.web)] : []);
  console.log(loadLine());
  const f = (v, w) => v.toFixed(1).padStart(w);
  console.log('bones  meshes  vertices   median µs   p95 µs' + (base ? `   ${base.rev} median µs   p95 µs   ratio` : ''));
  try {
    for (const rig of RIGS) {
      const [now, old] = await measure(versions, rig);
      let line = `${String(rig.bones).padStart(5)}  ${String(rig.meshes).padStart(6)}  ${String(rig.meshes * 121).padStart(8)}  ${f(now.median, 10)}  ${f(now.p95, 7)}`;
      if (old) line += `  ${f(old.median, 18)}  ${f(old.p95, 7)}  ${(now.median / old.median).toFixed(3).padStart(6)}`;
      console.log(line + (rig.label ? `   (${rig.label})` : ''));
    }
  } finally {
    for (const v of versions) await v.close();
  }
}

if (isMainThread) main().catch((e) => { console.error(e); process.exit(1); });
else worker();
