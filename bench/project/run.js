// How long opening a large project file holds the page, in headless Chromium:
// files of many animations, events, pieces, skins or keys, through the page's own
// open (`openProjectFile`). Per file: the longest task and the largest gap of a 4 ms
// timer (the page answers nothing meanwhile; goal: none over 200 ms), the time until
// the page is done with it, and what it said. With a base commit its pages run the
// same files in the same browser.
// Usage: node bench/project/run.js [--base COMMIT]; ONLY=text keeps the cases whose title holds it,
// RUNS=n opens each file n times (each tree in turn: a loaded machine varies much).
'use strict';
const { launch } = require('../../tests/web/lib/browser.js');
const { baseCommit, baseWeb, baseRoutes, loadLine } = require('../base.js');
const { projectText, CASES } = require('./files.js');

const RUNS = Math.max(1, Number(process.env.RUNS) || 1);

// Runs in the page: the file opened as a user opens one, watched until two frames
// after the page said what became of it.
async function watch(url) {
  const text = await (await fetch(url)).text();
  // A user's file comes from the disk: making one of the text is no part of the opening.
  const file = new File([text], 'projet.json', { type: 'application/json' });
  const long = [];
  const obs = new PerformanceObserver((l) => long.push(...l.getEntries().map((e) => e.duration)));
  obs.observe({ type: 'longtask' });
  let last = performance.now(), gap = 0;
  const beat = setInterval(() => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; }, 4);
  const toastEl = document.querySelector('.toast');
  const before = toastEl ? toastEl.textContent : '';
  const t0 = performance.now();
  await openProjectFile(file);
  let said = '';
  for (let i = 0; i < 600 && !said; i++) {
    const t = document.querySelector('.toast');
    if (t && !t.hidden && t.textContent !== before) said = t.textContent;
    else await new Promise((r) => setTimeout(r, 50));
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await new Promise((r) => setTimeout(r, 20));
  const ms = performance.now() - t0;
  clearInterval(beat);
  long.push(...obs.takeRecords().map((e) => e.duration));
  obs.disconnect();
  return { ms, longest: Math.max(0, ...long), gap, said: said.slice(0, 100), mb: text.length / 1e6 };
}

async function runCase(env, url, file) {
  const page = await env.page({ storage: { tw_help_seen: '1' }, url });
  try {
    await page.evaluate(`window.watch = ${watch}`);
    return await page.evaluate((u) => window.watch(u), file).catch((e) => ({ failed: String(e.message).split('\n')[0] }));
  } finally {
    await page.close().catch(() => {});
  }
}

function line(r) {
  if (r.failed) return `page failed: ${r.failed}`;
  return `${r.mb.toFixed(1)} MB: longest task ${r.longest.toFixed(0)} ms, timer gap ${r.gap.toFixed(0)} ms, done after ${r.ms.toFixed(0)} ms; "${r.said}"`;
}

async function main() {
  const commit = baseCommit();
  const base = commit ? baseWeb(commit) : null;
  const routes = base ? baseRoutes(base.web) : {};
  const cases = CASES.filter(([what]) => what.includes(process.env.ONLY || ''));
  for (const [, name, spec] of cases) {
    const text = projectText(spec);
    routes['/project/' + name] = (req, res) => { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end(text); };
  }
  const env = await launch({ routes });
  try {
    console.log(loadLine());
    for (const [what, name] of cases) {
      console.log(what);
      for (let run = 0; run < RUNS; run++) {
        for (const [label, url] of [['this tree', 'index.html'], ...(base ? [[base.rev, 'base/index.html']] : [])]) {
          const r = await runCase(env, url, '/project/' + name);
          console.log(`  ${label}: ${line(r)}`);
        }
      }
    }
  } finally {
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
