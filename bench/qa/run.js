// Milliseconds of qaRun in headless Chromium on a 30-bone character with 20
// pieces of 1024 × 1024 pictures and 7 animations of 2 s: the first run (every
// picture read back and judged) and repeated runs (pixels and verdicts cached).
// Usage: node bench/qa/run.js
'use strict';
const { launch } = require('../../tests/web/lib/browser.js');
const { project, qaPictures } = require('./project.js');

const RUNS = Number(process.env.RUNS || 7);

async function main() {
  const env = await launch();
  try {
    const page = await env.page();
    await page.evaluate(qaPictures);
    const out = await page.evaluate(async ({ S0, runs }) => {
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
