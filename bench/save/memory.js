// The first save of the 12-layer 4000 × 4000 PSD's project, as a user makes it: the PSD
// chosen in « Ajouter des images », then « Enregistrer le projet » clicked, until the file
// is in Downloads. In the desktop window: the resident memory of its processes (the
// window, WebKit's web and network processes) before the click and at their peak,
// sampled every 20 ms, and the time; then, with --limits, the same save in a window whose
// processes share a memory cgroup of each size (MiB), to find the smallest under which it
// still succeeds. In headless Chromium: the same clicks' time, for the ratio.
// Goals: the peak within 400 MiB of the level before; the window's time within 1.5 ×
// Chromium's.
// Usage: node bench/save/memory.js [--limits 1300,1400,1500] [--no-chromium]
// TARNWICK_BUILD_DIR=DIR runs another build's window (main's, say). The limits need root
// and a writable cgroup (v1 memory controller, or v2).
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { loadLine } = require('../base.js');
const { SIDE, PARTS, benchFile } = require('../psd/file.js');
const { windowHarness, until, descendants, seenTexts } = require('../../tests/host/lib/window.js');
const { startServer, FLAGS } = require('../../tests/web/lib/browser.js');
const { memoryGroup } = require('../../tests/host/lib/cgroup.js');

const STEP_MS = 600000;
const MiB = 1048576;

const imported = (inPage) => until(() => inPage(`return /calques importés/.test(document.querySelector('.toast')?.textContent || '')
  && S.slots.length >= ${PARTS.length};`), 'the import', STEP_MS);

// Resident bytes of the window's processes, each by name.
function resident(w) {
  const out = {};
  const host = w.host();
  if (!host) return out;
  for (const p of [host, ...descendants(host.pid)]) {
    try {
      const kb = Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p.pid}/status`, 'utf8'))[1]);
      out[p.name] = (out[p.name] || 0) + kb * 1024;
    } catch (e) { /* ended */ }
  }
  return out;
}
const total = (r) => Object.values(r).reduce((a, b) => a + b, 0);

// One first save in a fresh window; with `limit` (MiB) its processes in a memory cgroup.
async function windowSave(w, psd, limit) {
  await w.openWindow();
  await w.pageReady();
  await w.inPage(`hideModal('help'); setLang('fr'); return true;`);
  const group = limit ? memoryGroup('tarnwick-save-bench', limit * MiB) : null;
  try {
    if (group) for (const p of [w.host(), ...descendants(w.host().pid)]) group.add(p.pid);
    await w.choose('#fImg', psd);
    // The import, the new pictures' first drawings, then the window's first word on unsaved work.
    const importing = await imported((body) => w.inPage(body).catch(() => 'stopped')).catch(() => 'stopped');
    const settled = importing !== 'stopped' && await w.inPage('await new Promise((r) => setTimeout(r, 3000)); return true;').catch(() => false);
    if (!settled) return { outcome: 'page stopped during the import', ms: 0, before: 0, peak: 0, peakBy: {}, group: group && [0, group.peak()] };
    const before = resident(w), groupBefore = group && group.usage();
    let peak = total(before), peakBy = before;
    const sampler = setInterval(() => {
      const r = resident(w), t = total(r);
      if (t > peak) { peak = t; peakBy = r; }
    }, 20);
    const t0 = Date.now();
    await w.click('#bSave');
    let outcome;
    try {
      await until(async () => {
        // The page counts the project saved once the window says its file is on disk.
        const said = await w.inPage(`return { saved: !hasUnsavedChanges(), toast: document.querySelector('.toast')?.textContent || '' };`)
          .catch(() => null);
        if (said === null) return 'page stopped';
        if (said.saved) return 'saved';
        if (/impossible|mémoire|memory/i.test(said.toast)) return 'refused: ' + said.toast;
        return false;
      }, 'the save', STEP_MS).then((o) => { outcome = o; });
    } finally {
      clearInterval(sampler);
    }
    const ms = Date.now() - t0;
    const dialog = outcome === 'page stopped'
      ? (await seenTexts(w.env, 'the dialog', (t) => t.some((x) => /arrêté|stopped|mémoire|memory/i.test(x.text)))).map((x) => x.text).filter((t) => t.length > 20)
      : null;
    return { outcome, ms, before: total(before), peak, peakBy, group: group && [groupBefore, group.peak()], dialog };
  } finally {
    await w.webdriver('DELETE', w.session).catch(() => {});
    w.session = null;
    for (const p of descendants(w.driverProcess.pid).filter((p) => p.name === 'tarnwick')) {
      try { process.kill(p.pid); } catch (e) { /* ended */ }
    }
    if (group) await group.remove();
  }
}

async function chromiumSave(file) {
  const send = (req, res) => { res.writeHead(200, { 'Content-Type': 'application/octet-stream' }); res.end(file); };
  const { server, baseURL } = await startServer({ '/bench.psd': send });
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: FLAGS });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-save-chromium-'));
  try {
    const context = await browser.newContext({ acceptDownloads: true, storageState: { cookies: [], origins: [{ origin: baseURL.slice(0, -1), localStorage: [{ name: 'tw_help_seen', value: '1' }] }] } });
    const page = await context.newPage();
    await page.goto(baseURL + 'index.html');
    await page.evaluate(() => setLang('fr'));
    fs.writeFileSync(path.join(dir, 'perso.psd'), file);
    await page.setInputFiles('#fImg', path.join(dir, 'perso.psd'));
    await imported((body) => page.evaluate(`(async () => { ${body} })()`));
    await page.waitForTimeout(3000);
    const t0 = Date.now();
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: STEP_MS }), page.click('#bSave')]);
    await download.saveAs(path.join(dir, 'projet.json'));
    return { ms: Date.now() - t0 };
  } finally {
    await browser.close();
    await new Promise((r) => server.close(r));
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const mib = (b) => (b / MiB).toFixed(0);

(async () => {
  const at = process.argv.indexOf('--limits');
  const limits = at >= 0 ? process.argv[at + 1].split(',').map(Number) : [];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-save-memory-'));
  const psd = path.join(dir, 'perso.psd');
  const file = benchFile();
  fs.writeFileSync(psd, file);
  console.log(loadLine());
  console.log(`the first save of a ${SIDE} × ${SIDE} PSD's project, ${PARTS.length} layers`);
  const w = windowHarness();
  let windowMs = 0;
  try {
    await w.open();
    await w.webdriver('DELETE', w.session);
    for (const limit of [0, ...limits]) {
      const r = await windowSave(w, psd, limit);
      const by = Object.entries(r.peakBy).map(([k, v]) => `${k} ${mib(v)}`).join(', ');
      console.log(`  window${limit ? ` under ${limit} MiB` : ''}: ${r.outcome}, ${r.ms} ms; resident ${mib(r.before)} MiB before, peak ${mib(r.peak)} MiB`
        + ` (+${mib(r.peak - r.before)} MiB; ${by})${r.group ? `; the cgroup ${mib(r.group[0])} MiB before, peak ${mib(r.group[1])} MiB` : ''}`);
      if (r.dialog) console.log(`    the window said: ${r.dialog.join(' / ')}`);
      if (!limit) windowMs = r.ms;
    }
  } finally {
    await w.close();
  }
  console.log(loadLine());
  if (!process.argv.includes('--no-chromium')) {
    const c = await chromiumSave(file);
    console.log(`  headless Chromium: ${c.ms} ms; window / Chromium ${(windowMs / c.ms).toFixed(2)} (goal at most 1.5)`);
  }
  fs.rmSync(dir, { recursive: true, force: true });
})().catch((e) => { console.error(e); process.exit(1); });
