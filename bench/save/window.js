// Where the first save's time goes, in the desktop window (WebKitGTK) and in headless
// Chromium, on the same run: the 4000 × 4000 PSD of 12 layers is imported, then every
// picture's PNG is made as the save makes it (pictureSrcBlobs: in the window the page's
// own PNG writer on the workers, in Chromium its encoder), then by the browser's encoder
// in the worker's "png" job (drawing, PNG encoding, data URL), and again on the page's
// thread step by step, with the other ways
// of each step that the page could take instead (the browser's deflate, and pako's at
// level 1 from node_modules, loaded into the page for this bench only).
// Usage: node bench/save/window.js
'use strict';
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { loadLine } = require('../base.js');
const { SIDE, PARTS, benchFile } = require('../psd/file.js');
const { windowHarness, until } = require('../../tests/host/lib/window.js');
const { startServer, FLAGS } = require('../../tests/web/lib/browser.js');

// pako's deflate (in the page for this bench only), a JavaScript zlib at a chosen level.
const PAKO = fs.readFileSync(path.join(__dirname, '..', '..', 'node_modules', 'pako', 'dist', 'pako_deflate.min.js'), 'utf8');

// Runs in the page: per step, the sum over the pictures in ms, and the PNGs' size.
const MEASURE = `
  { const module = undefined, exports = undefined, define = undefined; ${PAKO} }
  const entries = Object.values(images);
  const sum = {}, add = (k, ms) => { sum[k] = (sum[k] || 0) + ms; };
  const timed = async (k, f) => { const t0 = performance.now(); const v = await f(); add(k, performance.now() - t0); return v; };
  const read = (blob) => new Promise((resolve) => { const r = new FileReader(); r.onload = () => resolve(r.result); r.readAsDataURL(blob); });
  let bytes = 0;
  await timed('the save: every picture, as it makes them', () => pictureSrcBlobs());
  for (const e of entries) {
    await timed('worker png job (draw + encode + data URL)', () => runJob('png', { pic: pictureInput(e), w: e.w, h: e.h }));
    const cv = new OffscreenCanvas(e.w, e.h);
    await timed('page: draw the bitmap on an OffscreenCanvas', () => cv.getContext('2d').drawImage(e.img, 0, 0));
    const blob = await timed('page: OffscreenCanvas.convertToBlob PNG', () => cv.convertToBlob({ type: 'image/png' }));
    bytes += blob.size;
    await timed('page: FileReader.readAsDataURL of the PNG', () => read(blob));
    await timed('page: arrayBuffer + btoa in 48 KiB slices', async () => {
      const b = new Uint8Array(await blob.arrayBuffer()), parts = [];
      for (let i = 0; i < b.length; i += 49152) parts.push(btoa(String.fromCharCode.apply(null, b.subarray(i, i + 49152))));
      return parts.join('');
    });
    const html = document.createElement('canvas');
    html.width = e.w; html.height = e.h;
    html.getContext('2d').drawImage(e.img, 0, 0);
    await timed('page: HTMLCanvas.toBlob PNG', () => new Promise((r) => html.toBlob(r, 'image/png')));
    await timed('page: getImageData (the raw pixels)', () => html.getContext('2d').getImageData(0, 0, e.w, e.h));
    const px = html.getContext('2d').getImageData(0, 0, e.w, e.h).data;
    await timed('page: rows with PNG filter 0, CompressionStream deflate', async () => {
      const rows = new Uint8Array((e.w * 4 + 1) * e.h);
      for (let y = 0; y < e.h; y++) rows.set(px.subarray(y * e.w * 4, (y + 1) * e.w * 4), y * (e.w * 4 + 1) + 1);
      return new Response(new Blob([rows]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer();
    });
    await timed('page: rows with PNG filter 1 (Sub), pako deflate level 1', () => {
      const stride = e.w * 4, rows = new Uint8Array((stride + 1) * e.h);
      for (let y = 0; y < e.h; y++) {
        const o = y * (stride + 1) + 1, s = y * stride;
        rows[o - 1] = 1;
        for (let i = 0; i < 4; i++) rows[o + i] = px[s + i];
        for (let i = 4; i < stride; i++) rows[o + i] = px[s + i] - px[s + i - 4];
      }
      return pako.deflate(rows, { level: 1 });
    });
    html.width = html.height = cv.width = cv.height = 0;
  }
  return { sum, bytes, pictures: entries.length };`;

function print(label, r) {
  console.log(`${label}: ${r.pictures} pictures, PNGs ${(r.bytes / 1048576).toFixed(1)} MiB`);
  for (const [k, ms] of Object.entries(r.sum)) console.log(`  ${k.padEnd(52)} ${ms.toFixed(0).padStart(7)} ms`);
}

async function inWindow(psd) {
  const w = windowHarness();
  try {
    await w.open();
    await w.inPage(`hideModal('help'); setLang('fr'); return true;`);
    await w.choose('#fImg', psd);
    await until(() => w.inPage(`return S.slots.length >= ${PARTS.length} && Object.values(images).every((e) => e.img);`), 'the import', 600000);
    await w.webdriver('POST', `${w.session}/timeouts`, { script: 600000 });
    return await w.inPage(MEASURE);
  } finally {
    await w.close();
  }
}

async function inChromium(file) {
  const send = (req, res) => { res.writeHead(200, { 'Content-Type': 'application/octet-stream' }); res.end(file); };
  const { server, baseURL } = await startServer({ '/bench.psd': send });
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: FLAGS });
  try {
    const context = await browser.newContext({ storageState: { cookies: [], origins: [{ origin: baseURL.slice(0, -1), localStorage: [{ name: 'tw_help_seen', value: '1' }] }] } });
    const page = await context.newPage();
    await page.goto(baseURL + 'index.html');
    await page.evaluate(async () => importPSD(new File([await (await fetch('/bench.psd')).blob()], 'perso.psd')));
    return await page.evaluate(`(async () => { ${MEASURE} })()`);
  } finally {
    await browser.close();
    await new Promise((r) => server.close(r));
  }
}

(async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-save-bench-'));
  const psd = path.join(dir, 'perso.psd');
  const file = benchFile();
  fs.writeFileSync(psd, file);
  console.log(loadLine());
  console.log(`first save's pictures of a ${SIDE} × ${SIDE} PSD, ${PARTS.length} layers`);
  print('window (WebKitGTK)', await inWindow(psd));
  print('headless Chromium', await inChromium(file));
  fs.rmSync(dir, { recursive: true, force: true });
})().catch((e) => { console.error(e); process.exit(1); });
