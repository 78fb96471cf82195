// Milliseconds of qaRun in headless Chromium on a 30-bone character with 20
// pieces of 1024 × 1024 pictures and 7 animations of 2 s: the first run (every
// picture read back and judged) and repeated runs (pixels and verdicts cached).
// Usage: node bench/qa/run.js
'use strict';
const { launch } = require('../../tests/web/lib/browser.js');

const RUNS = Number(process.env.RUNS || 7);

// Bones as [name, parent, x, y, rotation, length]; pieces hang on the named bones.
const BONES = [
  ['pelvis', 'root', 0, 300, 90, 40], ['torso', 'pelvis', 40, 0, 0, 60], ['chest', 'torso', 60, 0, 0, 60],
  ['neck', 'chest', 60, 0, 0, 20], ['head', 'neck', 20, 0, 0, 60],
  ['hair1', 'head', 50, 10, 150, 30], ['hair2', 'hair1', 30, 0, 0, 30], ['hair3', 'hair2', 30, 0, 0, 30],
  ['tail1', 'pelvis', 0, 0, -135, 60],
  ...['l', 'r'].flatMap((s, i) => [
    [`shoulder_${s}`, 'chest', 50, i ? -30 : 30, 0, 10], [`arm_${s}`, `shoulder_${s}`, 10, 0, 180 + (i ? 20 : -20), 80],
    [`forearm_${s}`, `arm_${s}`, 80, 0, 0, 80], [`hand_${s}`, `forearm_${s}`, 80, 0, 0, 30],
    [`finger1_${s}`, `hand_${s}`, 30, 5, 0, 15], [`finger2_${s}`, `hand_${s}`, 30, -5, 0, 15],
    [`thigh_${s}`, 'pelvis', 0, i ? -20 : 20, 180, 100], [`shin_${s}`, `thigh_${s}`, 100, 0, 0, 100],
    [`foot_${s}`, `shin_${s}`, 100, 0, 90, 40], [`toe_${s}`, `foot_${s}`, 40, 0, 0, 15],
  ]),
];
const PIECES = ['pelvis', 'torso', 'chest', 'neck', 'head', 'hair1', 'hair2', 'tail1',
  'arm_l', 'forearm_l', 'hand_l', 'arm_r', 'forearm_r', 'hand_r', 'thigh_l', 'shin_l', 'foot_l', 'thigh_r', 'shin_r', 'foot_r'];

function project() {
  const bones = [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 }];
  for (const [name, parent, x, y, rotation, length] of BONES) bones.push({ id: name, name, parent, x, y, rotation, scaleX: 1, scaleY: 1, length });
  const len = (n) => BONES.find((b) => b[0] === n)[5];
  const slots = PIECES.map((n, i) => ({
    id: 's' + i, name: n, bone: n, attachment: 'pic' + i,
    atts: { ['pic' + i]: { type: 'region', image: 'pic' + i, x: len(n) / 2, y: 0, rotation: 0, scaleX: (len(n) + 40) / 1024, scaleY: 40 / 1024 } },
  }));
  const anims = ['idle', 'walk', 'run', 'wave', 'jump', 'win', 'landing'].map((name, a) => {
    const bonesKeys = {};
    BONES.forEach(([n], i) => {
      if ((i + a) % 3) return;
      const amp = 5 + ((i * 7 + a * 3) % 25);
      bonesKeys[n] = { rotate: [0, 0.5, 1, 1.5, 2].map((t, k) => ({ t, v: k % 4 ? (k % 2 ? amp : -amp) : 0 })) };
    });
    return { name, duration: 2, bones: bonesKeys, slots: {}, deform: {} };
  });
  return { bones, slots, anims, cons: [] };
}

async function main() {
  const env = await launch();
  try {
    const page = await env.page();
    const out = await page.evaluate(async ({ S0, runs }) => {
      for (let i = 0; i < 20; i++) {
        const cv = document.createElement('canvas');
        cv.width = cv.height = 1024;
        const cx = cv.getContext('2d');
        cx.fillStyle = `hsl(${i * 18},60%,45%)`;
        cx.beginPath(); cx.ellipse(512, 512, 500, 480, 0, 0, 2 * Math.PI); cx.fill();
        await loadImageFromSrc('pic' + i, cv.toDataURL('image/png'));
      }
      S = S0; ensureModel();
      const time = () => { const t0 = performance.now(); const rep = qaRun(); return [performance.now() - t0, rep.items.length]; };
      const t0 = performance.now();
      qaRun({ anims: [] });
      const imagesMs = performance.now() - t0;
      for (const k of Object.keys(images)) { pixCache.delete(k); imgQaCache.delete(k); }
      const [first, items] = time();
      const again = [];
      for (let i = 0; i < runs; i++) again.push(time()[0]);
      again.sort((a, b) => a - b);
      return { imagesMs, first, items, median: again[Math.floor(again.length / 2)], best: again[0] };
    }, { S0: project(), runs: RUNS });
    console.log(`qaRun, 30 bones, 20 pieces of 1024 px, 7 animations (${out.items} items):`);
    console.log(`  first run     ${out.first.toFixed(0)} ms   (goal < 1500; the rig and image checks alone ${out.imagesMs.toFixed(0)} ms)`);
    console.log(`  repeated run  ${out.median.toFixed(0)} ms median, ${out.best.toFixed(0)} ms best of ${RUNS}   (goal < 400)`);
  } finally {
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
