// The share of seeded random rigs on which the editor and the checker's reading of
// the export agree within 0.05 px (colours within half an 8-bit level), per
// profile (--profile K: the K-th alone). With a base commit, the same rigs are posed by its pages against this
// tree's checker. Usage: node bench/agree/run.js [--base COMMIT] [--seeds N]
'use strict';
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { baseCommit, baseWeb, loadLine } = require('../base.js');

const EPS = 0.05;
// --list: each rig that does not agree, on stderr.
const LIST = process.argv.includes('--list');
const arg = (name, d) => { const at = process.argv.indexOf(name); return at >= 0 ? process.argv[at + 1] : d; };

// Each profile: its label, the rig of a seed, how it is compared (pose at sample
// times; pieces too; played from a stop at 30 frames a second for odd seeds, 60 for
// even ones; blended) and the share of the seeds it draws.
const PROFILES = [
  ['small (1–7 bones, up to 3 constraints)', (s, R) => R.mixedRig(s, 1 + (s % 7), { cons: 3 }), 'pose'],
  ['medium (5–20 bones, up to 6 constraints)', (s, R) => R.mixedRig(s, 5 + (s % 16), { cons: 6 }), 'pose'],
  ['exact 1/30 and 1/60 s frames', (s, R) => R.mixedRig(s, 8, { grid: s % 2 ? 30 : 60 }), 'frames'],
  ['constraint keys lacking fields', (s, R) => R.mixedRig(s, 8, { lacking: true, cons: 5 }), 'pose'],
  ['keys 0.1–1 ms apart', (s, R) => R.mixedRig(s, 8, { close: true, cons: 5 }), 'pose'],
  ['chains of 100–400 bones', (s, R) => R.mixedRig(s, 100 + ((s * 37) % 301), { cons: 6 }), 'pose', 0.2],
  ["a skin's mesh in place of the default's", (s, R) => R.mixedRig(s, 8, { mesh: true, close: s % 2 === 0 }), 'slots'],
  ['physics, two-bone IK and a transform on one chain', (s, R) => R.mixedRig(s, 6, { chain: true, close: s % 2 === 0 }), 'frames'],
  ['blends between mixed rigs', (s, R) => R.mixedRig(s, 8, { blend: true, colours: true, lacking: true, closed: true }), 'blend'],
  ['closed paths, colours and zero scales, keys close', (s, R) => R.mixedRig(s, 10, { closed: true, colours: true, close: true, cons: 6 }), 'slots'],
];

// One profile's share, in a child process whose pages are web (null: this tree's).
function child(k, seeds) {
  const C = require('../../tests/web/unit/spine_compare.js');
  const { page } = require('../../tests/web/unit/export_fixture.js');
  const R = require('../../tests/web/lib/mixed_rig.js');
  const [, make, how, share = 1] = PROFILES[k];
  let agree = 0, n = 0;
  for (let seed = 1; seed <= Math.max(1, Math.round(seeds * share)); seed++) {
    const rig = make(seed, R);
    n++;
    // A rig that fails to export or pose does not agree.
    let gap = Infinity;
    try { gap = gapOf(C, page, rig, how, seed); } catch (e) { if (LIST) process.stderr.write(`seed ${seed}: ${e.message}\n`); }
    if (gap <= EPS) agree++;
    else if (LIST) process.stderr.write(`${PROFILES[k][0]}: seed ${seed} ${gap.toFixed(3)}\n`);
  }
  return { agree, n };
}

function gapOf(C, page, rig, how, seed) {
  if (how === 'pose') return C.worstGap(page(rig));
  if (how === 'slots') {
    const { skin, ...S } = rig;
    const c = page(S, { img: [40, 20] });
    if (skin) c.$(`V.skin = ${skin}`);
    const w = C.worstSlotGap(c);
    return Math.max(C.worstGap(c), w.vertex, w.shown, w.colour > 0.5 ? Infinity : 0);
  }
  if (how === 'frames') {
    let worst = 0;
    C.playFrames(rig, 1000 / (seed % 2 ? 30 : 60), 1000, (ed, game) => { for (const b of rig.bones) worst = Math.max(worst, C.worldGap(ed[b.id], game[b.name])); });
    return worst;
  }
  let worst = 0;
  C.playBlend(rig, { frames: 90 }, (e, g) => {
    for (const [name, W] of Object.entries(g.world)) worst = Math.max(worst, C.worldGap(e.world[name], W));
    for (const [name, col] of Object.entries(g.color)) col.forEach((v, i) => { if (Math.abs(Math.min(1, Math.max(0, e.color[name][i])) - v) > 0.5 / 255) worst = Infinity; });
  });
  return worst;
}

function main() {
  const commit = baseCommit();
  const base = commit ? baseWeb(commit) : null;
  const seeds = Number(arg('--seeds', 100));
  console.log(loadLine());
  console.log(`seeds per profile: ${seeds} (chains: a fifth), agreement within ${EPS} px` + (base ? `; pages of ${base.rev} against this tree's checker` : ''));
  const run = (web, k) => JSON.parse(execFileSync(process.execPath, [__filename, '--child', String(k), String(seeds), ...(LIST ? ['--list'] : [])],
    { env: { ...process.env, ...(web ? { TW_WEB: web } : {}) }, encoding: 'utf8', maxBuffer: 1 << 26, stdio: ['ignore', 'pipe', 'inherit'] }));
  console.log('profile'.padEnd(52) + (base ? `${base.rev}`.padStart(12) : '') + 'now'.padStart(12));
  const only = arg('--profile', null);
  PROFILES.forEach(([label], k) => {
    if (only !== null && Number(only) !== k) return;
    const pct = ({ agree, n }) => `${(100 * agree / n).toFixed(1)} %`.padStart(12);
    const now = run(null, k), old = base ? run(base.web, k) : null;
    console.log(label.padEnd(52) + (old ? pct(old) : '') + pct(now) + `   (${now.n} rigs)`);
  });
}

if (process.argv[2] === '--child') process.stdout.write(JSON.stringify(child(Number(process.argv[3]), Number(process.argv[4]))));
else main();
