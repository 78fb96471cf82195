// Milliseconds from navigation to the editor's first stage drawing, the pages
// served by `build/tarnwick --serve` and opened in headless Chromium, each run in
// a fresh context (nothing cached). Also the requests made, and when the last
// script arrived and the document was parsed.
// Usage: node bench/startup/run.js [RUNS] [--base-build DIR]: with a second
// build folder (another checkout's), both are measured in turn in the same run.
'use strict';
const path = require('node:path');
const { chromium } = require('playwright-core');
const { quantile, loadLine, ROOT } = require('../base.js');
const { startPages, FLAGS } = require('../../tests/web/lib/browser.js');

const args = process.argv.slice(2);
const baseAt = args.indexOf('--base-build');
const BASE_BUILD = baseAt >= 0 ? args.splice(baseAt, 2)[1] : null;
const RUNS = Number(args[0] || 9);

// The first animation frame that runs once the scripting object is published:
// boot() asks for the first drawing right after it.
function markFirstDraw() {
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => raf((t) => {
    cb(t);
    if (window.tarnwick && !window.__firstDraw) window.__firstDraw = performance.now();
  });
}

async function once(browser, address) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  let requests = 0;
  page.on('request', () => { requests++; });
  await page.addInitScript(markFirstDraw);
  await page.goto(address + '/index.html');
  await page.waitForFunction(() => window.__firstDraw, null, { timeout: 120000 });
  const t = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    const scripts = performance.getEntriesByType('resource').filter((r) => r.initiatorType === 'script');
    return {
      draw: window.__firstDraw,
      parsed: nav.domContentLoadedEventStart,
      lastScript: Math.max(0, ...scripts.map((r) => r.responseEnd)),
    };
  });
  await context.close();
  return { ...t, requests };
}

function report(name, runs) {
  const med = (k) => quantile(runs.map((r) => r[k]).sort((a, b) => a - b), 0.5);
  console.log(`${name} over ${RUNS} runs (median): first stage drawing ${med('draw').toFixed(0)} ms, `
    + `document parsed ${med('parsed').toFixed(0)} ms, last script ${med('lastScript').toFixed(0)} ms, `
    + `${runs[0].requests} requests`);
}

// The machine's speed drifts within a run by more than most changes are worth:
// each run against the base's run beside it gives the steadier figure.
function reportPaired(runs, base) {
  const d = runs.map((r, i) => r.draw - base[i].draw).sort((a, b) => a - b);
  console.log(`against the base, run by run: first stage drawing ${quantile(d, 0.5).toFixed(0)} ms `
    + `(quartiles ${quantile(d, 0.25).toFixed(0)} to ${quantile(d, 0.75).toFixed(0)} ms)`);
}

(async () => {
  const builds = [{ name: 'startup', dir: path.join(ROOT, 'build') }];
  if (BASE_BUILD) builds.push({ name: 'base', dir: path.resolve(BASE_BUILD) });
  for (const b of builds) { b.pages = await startPages(b.dir); b.runs = []; }
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: FLAGS });
  try {
    for (const b of builds) await once(browser, b.pages.address); // warms the browser's own start
    // In turn, so a change of the machine's load falls on both alike.
    for (let i = 0; i < RUNS; i++) for (const b of builds) b.runs.push(await once(browser, b.pages.address));
    console.log(loadLine());
    for (const b of builds) report(b.name, b.runs);
    if (builds.length > 1) reportPaired(builds[0].runs, builds[1].runs);
  } finally {
    await browser.close();
    for (const b of builds) b.pages.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
