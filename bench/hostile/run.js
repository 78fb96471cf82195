// How long small hostile files hold the page, in headless Chromium: PSD files that
// declare more than they carry, a zip bomb, ten thousand layers, a project of
// 10 MiB names, a PNG whose data is garbage, and a mesh at the project's bounds drawn
// on a stage without WebGL. Per file: the longest task (the page answers nothing
// meanwhile), the time until the page is done with it, and what it said.
// With a base commit its pages run the same files in the same browser.
// Usage: node bench/hostile/run.js [--base COMMIT]; ONLY=text keeps the cases whose title holds it.
'use strict';
const zlib = require('node:zlib');
const { launch } = require('../../tests/web/lib/browser.js');
const C = require('../../tests/web/lib/psd_craft.js');
const { baseCommit, baseWeb, baseRoutes, loadLine } = require('../base.js');

const BIG = 16384;

// A picture of w × h whose image data is garbage behind a right header.
function garbagePNG(w, h) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4), crc = Buffer.alloc(4), body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    len.writeUInt32BE(data.length);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 6;
  const junk = Buffer.alloc(4096);
  for (let i = 0; i < junk.length; i++) junk[i] = (i * 7919 + 13) & 255;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', junk), chunk('IEND', Buffer.alloc(0))]);
}

// Four zip channels of zeros that fill a side × side layer.
function zipFilled(side) {
  const zip = Buffer.concat([Buffer.from([0, 2]), zlib.deflateSync(Buffer.alloc(side * side), { level: 9 })]);
  return C.oneLayer(side, side, [-1, 0, 1, 2].map((id) => [id, zip]));
}

async function files() {
  const bomb = Buffer.concat([Buffer.from([0, 2]), await C.zipBomb(4 << 20)]);
  return [
    ['PSD: 16384 × 16384 layer, raw, no pixels', 'a.psd', C.oneLayer(BIG, BIG, [C.rawCh(0, [])])],
    ['PSD: zip channels that fill 16384 × 16384', 'b.psd', zipFilled(BIG)],
    ['PSD: 8192 × 8192 layer, raw, no pixels', 'a2.psd', C.oneLayer(BIG / 2, BIG / 2, [C.rawCh(0, [])])],
    ['PSD: zip channels that fill 8192 × 8192 (the pixel bound, a real 256 MiB picture)', 'b2.psd', zipFilled(BIG / 2)],
    ['PSD: 4 MiB zip bomb for a 64 × 64 layer', 'c.psd', C.oneLayer(64, 64, [[0, bomb]])],
    ['PSD: 10 000 layers of 1 × 1', 'd.psd', C.manyLayers(10000)],
    ['PNG: right header, garbage data', 'e.png', garbagePNG(64, 64)],
  ];
}

// Runs in the page: the operation, watched for long tasks until two frames after it.
async function watch(op, arg) {
  const long = [];
  const obs = new PerformanceObserver((l) => long.push(...l.getEntries().map((e) => e.duration)));
  obs.observe({ type: 'longtask' });
  const before = S.slots.length;
  const t0 = performance.now();
  let said = '';
  try {
    await window.hostile[op](arg);
    const t = document.querySelector('.toast');
    said = t && !t.hidden ? t.textContent : '';
  } catch (e) {
    said = e.message;
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  await new Promise((r) => setTimeout(r, 0));
  const ms = performance.now() - t0;
  long.push(...obs.takeRecords().map((e) => e.duration));
  obs.disconnect();
  return { ms, longest: Math.max(0, ...long), said: said.slice(0, 90), slots: S.slots.length - before };
}

// Runs in the page: the operations the files go through.
function setUp() {
  const grid = (n) => {
    const uvs = [], verts = [], tris = [];
    for (let y = 0; y <= n; y++) for (let x = 0; x <= n; x++) { uvs.push(x / n, y / n); verts.push(4 * x - 2 * n, 4 * (n - y)); }
    for (let y = 0; y < n; y++) {
      for (let x = 0; x < n; x++) { const a = y * (n + 1) + x, b = a + 1, c = a + n + 1; tris.push(a, b, c, b, c + 1, c); }
    }
    return { type: 'mesh', image: 'm', uvs, verts, tris };
  };
  window.hostile = {
    file: async ([url, name]) => addFiles([new File([await (await fetch(url)).blob()], name, { type: name.endsWith('.png') ? 'image/png' : '' })]),
    names: async (len) => {
      const obj = JSON.parse(JSON.stringify(saveProjectData()));
      const long = 'n'.repeat(len);
      obj.S.bones.push({ id: 'b1', name: long + 'os', parent: obj.S.bones[0].id, x: 0, y: 0, rotation: 0, length: 50, scaleX: 1, scaleY: 1 });
      obj.S.anims[0].name = long + 'anim';
      await loadProject(obj);
    },
    mesh: async (n) => {
      const cv = document.createElement('canvas');
      cv.width = cv.height = 256;
      const cx = cv.getContext('2d');
      cx.fillStyle = '#c84'; cx.fillRect(0, 0, 256, 256);
      await loadImageFromSrc('m', cv.toDataURL('image/png'));
      S.slots.push({ id: 'sm', name: 'm', bone: S.bones[0].id, attachment: 'm', atts: { m: grid(n) } });
      window.glRendererFor = () => null;   // the stage without WebGL
      V.sel = { kind: 'slot', id: 'sm' };
      refreshAll();
      for (let i = 0; i < 3; i++) render();
    },
  };
}

async function runCase(env, url, kind, arg) {
  const page = await env.page({ storage: { tw_help_seen: '1' }, url });
  try {
    await page.evaluate(`window.watch = ${watch}`);
    await page.evaluate(setUp);
    return await page.evaluate(([op, a]) => watch(op, a), [kind, arg]).catch((e) => ({ failed: String(e.message).split('\n')[0] }));
  } finally {
    await page.close().catch(() => {});
  }
}

function line(r) {
  if (r.failed) return `page failed: ${r.failed}`;
  return `longest task ${r.longest.toFixed(0)} ms, done after ${r.ms.toFixed(0)} ms, ${r.slots} piece(s) added; "${r.said}"`;
}

async function main() {
  const commit = baseCommit();
  const base = commit ? baseWeb(commit) : null;
  const list = await files();
  const routes = base ? baseRoutes(base.web) : {};
  for (const [, name, bytes] of list) {
    routes['/hostile/' + name] = (req, res) => { res.writeHead(200, { 'Content-Type': 'application/octet-stream' }); res.end(Buffer.from(bytes)); };
  }
  const env = await launch({ routes });
  const cases = [
    ...list.map(([what, name]) => [what, 'file', ['/hostile/' + name, name]]),
    ['Project: a bone and an animation named with 10 MiB each', 'names', 10 << 20],
    ['Mesh of 19 881 vertices, 117 600 triangle indices, selected, stage without WebGL', 'mesh', 140],
  ];
  try {
    console.log(loadLine());
    for (const [what, kind, arg] of cases.filter(([what]) => what.includes(process.env.ONLY || ''))) {
      console.log(what);
      for (const [label, url] of [['this tree', 'index.html'], ...(base ? [[base.rev, 'base/index.html']] : [])]) {
        const r = await runCase(env, url, kind, arg);
        console.log(`  ${label}: ${line(r)}`);
      }
    }
  } finally {
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
