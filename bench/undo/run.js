// Undo at the key bound, in headless Chromium on the pages of `build/tarnwick --serve`:
// the 1 000 000-key project opened, then 85 presses of "+ Événement", then 85 undos.
// Prints the longest freeze of a step and of an undo (heartbeat gap, longest task),
// and the page's JavaScript heap after a collection, before and after the steps.
// Goal: no freeze over 200 ms, at most +600 MiB of heap after the 85 steps.
// Usage: node bench/undo/run.js [--base-build DIR] [STEPS]
'use strict';
const path = require('node:path');
const { chromium } = require('playwright-core');
const { loadLine, quantile, ROOT } = require('../base.js');
const { startPages, FLAGS } = require('../../tests/web/lib/browser.js');
const { projectText } = require('../project/files.js');
const { startWatch, stopWatch } = require('../responsiveness/watch.js');

const TIMEOUT = 900000;
const MIB = 1024 * 1024;

async function heap(page, cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize / MIB;
}

// One watched press: the worst freeze it caused.
async function watched(page, what) {
  await page.evaluate(startWatch);
  await page.evaluate(what);
  const r = await page.evaluate(stopWatch);
  return Math.max(r.timer, r.longest);
}

async function run(browser, address, text, steps) {
  const storageState = { cookies: [], origins: [{ origin: address, localStorage: [{ name: 'tw_help_seen', value: '1' }] }] };
  const context = await browser.newContext({ locale: 'fr-FR', viewport: { width: 1440, height: 900 }, storageState });
  try {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await page.goto(address + '/index.html');
    await page.waitForFunction(() => window.tarnwick, null, { timeout: TIMEOUT });
    await page.evaluate((t) => openProjectFile(new File([t], 'keys.tarnwick')), text);
    await page.waitForFunction(() => S.anims[0] && Object.keys(S.anims[0].bones).length > 50, null, { timeout: TIMEOUT, polling: 200 });
    const before = await heap(page, cdp);
    const step = [], back = [];
    for (let i = 0; i < steps; i++) step.push(await watched(page, () => document.getElementById('bEvNew').click()));
    const after = await heap(page, cdp);
    for (let i = 0; i < steps; i++) back.push(await watched(page, () => document.getElementById('bUndo').click()));
    const events = await page.evaluate(() => S.events.length);
    return { step, back, before, after, events };
  } finally {
    await context.close();
  }
}

(async () => {
  const argv = process.argv.slice(2);
  const at = argv.indexOf('--base-build');
  const base = at >= 0 ? path.resolve(argv[at + 1]) : null;
  const steps = Number(argv.find((a, i) => /^\d+$/.test(a) && i !== at + 1)) || 85;
  const builds = [['this', path.join(ROOT, 'build')], ...(base ? [['base', base]] : [])];
  const servers = await Promise.all(builds.map(([, dir]) => startPages(dir)));
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: FLAGS });
  const text = projectText({ bones: 60, keys: 1000000, duration: 600 });
  try {
    console.log(loadLine());
    console.log(`${steps} × "+ Événement" then ${steps} undos on 1 000 000 keys (goal: freezes ≤ 200 ms, heap ≤ +600 MiB)`);
    for (let i = 0; i < builds.length; i++) {
      const r = await run(browser, servers[i].address, text, steps);
      const ms = (v) => `median ${quantile([...v].sort((a, b) => a - b), 0.5).toFixed(0)}, max ${Math.max(...v).toFixed(0)} ms`;
      console.log(`  ${builds[i][0].padEnd(5)} step ${ms(r.step)}; undo ${ms(r.back)}; heap ${r.before.toFixed(0)} → ${r.after.toFixed(0)} MiB`
        + ` (+${(r.after - r.before).toFixed(0)}), events left ${r.events}`);
    }
    console.log(loadLine());
  } finally {
    await browser.close();
    for (const s of servers) s.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
