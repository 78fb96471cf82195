// How long « Vérifier tout » holds the page on large skeletons, in headless Chromium:
// bones all hanging from the root (a wide tree) or each from the one before (a chain),
// bare or with a small piece on every bone. Per case: the longest task, the largest gap
// of a 4 ms timer (goal: none over 200 ms) and the time until the report shows. With a
// base commit its pages run the same projects in the same browser. With --window, the
// desktop window runs them (build/tarnwick under Xvfb; WebKit reports no long tasks: the
// timer gap tells).
// Usage: node bench/qa/trees.js [--base COMMIT] [--window]; ONLY=text keeps the cases whose
// title holds it.
'use strict';
const { launch } = require('../../tests/web/lib/browser.js');
const { baseCommit, baseWeb, baseRoutes, loadLine } = require('../base.js');
const { windowHarness } = require('../../tests/host/lib/window.js');

const CASES = [500, 1000, 2000].flatMap((n) => ['wide', 'chain'].flatMap((shape) => [false, true].map((pieces) => ({ n, shape, pieces }))));
const title = ({ n, shape, pieces }) => `${n} bones, ${shape === 'wide' ? 'all from the root' : 'a chain'}${pieces ? ', a piece on each' : ''}`;

function project({ n, shape, pieces }) {
  const bone = (id, parent, x) => ({ id, name: id, parent, x, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 10 });
  const bones = [bone('root', null, 0)];
  for (let i = 1; i < n; i++) bones.push(bone('b' + i, shape === 'wide' || i === 1 ? 'root' : 'b' + (i - 1), shape === 'wide' ? i : 10));
  const slots = pieces ? bones.slice(1).map((b, i) => ({
    id: 's' + i, name: 's' + i, bone: b.id, attachment: 'p',
    atts: { p: { type: 'region', image: 'p', x: 5, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } },
  })) : [];
  return { bones, slots, anims: [{ name: 'idle', duration: 2, bones: {}, slots: {}, deform: {} }], cons: [] };
}

// Runs in the page: the project put in, then « Vérifier tout » clicked and watched
// until the button is back.
async function watch(state) {
  const cv = document.createElement('canvas');
  cv.width = cv.height = 20;
  cv.getContext('2d').fillRect(0, 0, 20, 20);
  await loadImageFromSrc('p', cv.toDataURL('image/png'));
  S = state;
  ensureModel();
  refreshAll();
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const long = [];
  const obs = new PerformanceObserver((l) => long.push(...l.getEntries().map((e) => e.duration)));
  if (PerformanceObserver.supportedEntryTypes.includes('longtask')) obs.observe({ type: 'longtask' });
  let last = performance.now(), gap = 0;
  const beat = setInterval(() => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; }, 4);
  const b = document.getElementById('bQa');
  const t0 = performance.now();
  b.click();
  while (b.disabled || !QA.last) await new Promise((r) => setTimeout(r, 5));
  const ms = performance.now() - t0;
  await new Promise((r) => setTimeout(r, 20));
  clearInterval(beat);
  long.push(...obs.takeRecords().map((e) => e.duration));
  obs.disconnect();
  return { ms, longest: Math.max(0, ...long), gap, items: QA.last.items.length };
}

async function runCase(env, url, state) {
  const page = await env.page({ storage: { tw_help_seen: '1' }, url });
  try {
    await page.evaluate(`window.watch = ${watch}`);
    return await page.evaluate((s) => window.watch(s), state).catch((e) => ({ failed: String(e.message).split('\n')[0] }));
  } finally {
    await page.close().catch(() => {});
  }
}

function line(r) {
  if (r.failed) return `page failed: ${r.failed}`;
  return `longest task ${r.longest.toFixed(0)} ms, timer gap ${r.gap.toFixed(0)} ms, report after ${r.ms.toFixed(0)} ms (${r.items} items)`;
}

const cases = () => CASES.filter((c) => title(c).includes(process.env.ONLY || ''));

async function inWindow() {
  const w = windowHarness();
  await w.open();
  try {
    console.log(loadLine() + ', the desktop window');
    for (const k of cases()) console.log(`${title(k)}\n  window: ${line(await w.inPage(`return (${watch})(args[0]);`, [project(k)]))}`);
  } finally {
    await w.close();
  }
}

async function main() {
  if (process.argv.includes('--window')) return inWindow();
  const commit = baseCommit();
  const base = commit ? baseWeb(commit) : null;
  const env = await launch({ routes: base ? baseRoutes(base.web) : {} });
  try {
    console.log(loadLine());
    for (const k of cases()) {
      console.log(title(k));
      for (const [label, url] of [['this tree', 'index.html'], ...(base ? [[base.rev, 'base/index.html']] : [])]) {
        console.log(`  ${label}: ${line(await runCase(env, url, project(k)))}`);
      }
    }
  } finally {
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
