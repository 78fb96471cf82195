// PSD import and PNG-sequence export in headless Chromium, on the pages of the build.
// Import: a 4000 × 4000 document of 12 run-length layers (written by ag-psd), imported by
// importPSD and read by ag-psd's own readPsd in the same page: time, and the renderer's
// peak memory above what it held before (Linux peak RSS, reset before each phase).
// Goals: the import no slower than ag-psd; its peak under 3 × the largest layer's RGBA
// size plus the file. Then the project file of the first save. Export: 60 frames at 1080 × 1080, frames per second.
// Usage: node bench/psd/run.js
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { startServer, FLAGS } = require('../../tests/web/lib/browser.js');
const { SIDE, PARTS, benchFile } = require('./file.js');

// Renderer processes' peak resident memory, reset to their present size by clear_refs.
async function renderers(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  return processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
}
const status = (pid) => fs.readFileSync(`/proc/${pid}/status`, 'utf8');
const kib = (text, key) => Number(new RegExp(key + ':\\s+(\\d+)').exec(text)[1]);
function resetPeaks(pids) {
  const before = {};
  for (const pid of pids) {
    fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
    before[pid] = kib(status(pid), 'VmRSS');
  }
  return before;
}
function peakAbove(before) {
  return Math.max(...Object.entries(before).map(([pid, rss]) => kib(status(pid), 'VmHWM') - rss)) / 1024;
}

async function phase(page, pids, fn) {
  await page.evaluate(() => gc());
  const before = resetPeaks(pids);
  const ms = await page.evaluate(fn);
  return { ms, peakMiB: peakAbove(before) };
}

async function main() {
  const file = benchFile();
  const bundle = fs.readFileSync(path.join(__dirname, '..', '..', 'node_modules', 'ag-psd', 'dist', 'bundle.js'));
  const send = (body, type) => (req, res) => { res.writeHead(200, { 'Content-Type': type }); res.end(body); };
  const { server, baseURL } = await startServer({ '/bench.psd': send(file, 'application/octet-stream'), '/ag-psd.js': send(bundle, 'text/javascript') });
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: [...FLAGS, '--js-flags=--expose-gc'] });
  try {
    const cdp = await browser.newBrowserCDPSession();
    const context = await browser.newContext({ storageState: { cookies: [], origins: [{ origin: baseURL.slice(0, -1), localStorage: [{ name: 'tw_help_seen', value: '1' }] }] } });
    const page = await context.newPage();
    await page.goto(baseURL + 'index.html');
    await page.addScriptTag({ url: baseURL + 'ag-psd.js' });
    await page.evaluate(async () => { window.benchFile = new File([await (await fetch('/bench.psd')).blob()], 'perso.psd'); });
    const pids = await renderers(cdp);
    const ag = await phase(page, pids, async () => {
      const t0 = performance.now();
      window.agResult = agPsd.readPsd(await benchFile.arrayBuffer());
      const ms = performance.now() - t0;
      window.agResult = null;
      return ms;
    });
    const ours = await phase(page, pids, async () => {
      const t0 = performance.now();
      await importPSD(benchFile);
      return performance.now() - t0;
    });
    // The project file of the first save (the layers' PNGs come with the import).
    const pngs = await page.evaluate(async () => {
      const t0 = performance.now();
      projectFileBlob(await pictureSrcBlobs());
      return performance.now() - t0;
    });
    const largest = Math.max(...PARTS.map((p) => p[3] * p[4])) * 4 / 1048576, fileMiB = file.length / 1048576;
    console.log(`PSD ${SIDE} × ${SIDE}, ${PARTS.length} run-length layers, file ${fileMiB.toFixed(1)} MiB, largest layer ${largest.toFixed(0)} MiB RGBA`);
    console.log(`  importPSD        ${ours.ms.toFixed(0)} ms, peak +${ours.peakMiB.toFixed(0)} MiB (goal under ${(3 * largest + fileMiB).toFixed(0)} MiB)`);
    console.log(`  ag-psd readPsd   ${ag.ms.toFixed(0)} ms, peak +${ag.peakMiB.toFixed(0)} MiB`);
    console.log(`  ratio import / ag-psd: ${(ours.ms / ag.ms).toFixed(2)} (goal at most 1)`);
    console.log(`  the project file of the first save: ${pngs.toFixed(0)} ms`);
    await pngExport(page);
  } finally {
    await browser.close();
    await new Promise((r) => server.close(r));
  }
}

// 60 frames of a 2 s animation at 30 fps, 1080 × 1080, loop on; the zip is not downloaded.
async function pngExport(page) {
  const out = await page.evaluate(async () => {
    S.anims[0].duration = 2;
    S.anims[0].bones = { root: { rotate: [{ t: 0, v: 0, c: 'linear' }, { t: 1, v: 20, c: 'linear' }, { t: 2, v: 0 }] } };
    V.loop = true;
    let zip = null;
    window.saveFile = async (name, data) => { zip = data; return true; };
    const t0 = performance.now();
    await exportAnimation({ format: 'png', size: '1080x1080', fps: 30, background: 'none', loops: 1 }, () => {});
    return { ms: performance.now() - t0, bytes: zip.size };
  });
  console.log(`PNG sequence, 60 frames at 1080 × 1080 of the imported character: ${(60000 / out.ms).toFixed(1)} frames/s (${(out.bytes / 1048576).toFixed(1)} MiB zip)`);
}

main().catch((e) => { console.error(e); process.exit(1); });
