// Milliseconds per drawScene on a 1920 × 1080 canvas in headless Chromium:
// 40 weighted pieces of 10 × 10 cells, without and with the onion skin. With a
// base commit, its pages are opened beside the build's in the same browser,
// both draw the same frames in turns, and each figure gets the ratio of the
// two medians; the two pictures are compared pixel by pixel.
// Usage: node bench/render/run.js [--base COMMIT]; WAYS=stage leaves out the 2D canvas.
'use strict';
const { launch } = require('../../tests/web/lib/browser.js');
const { makeRig, BIND } = require('../pose/rig.js');
const { baseCommit, baseWeb, baseRoutes, loadLine } = require('../base.js');

const FRAMES = Number(process.env.FRAMES || 120);
const TURNS = 4;
const WAYS = (process.env.WAYS || 'stage,canvas').split(',');

function rig() {
  const S = makeRig(120, 40, 3);
  // opacity keys only: the tint cache is measured by the tests, not here
  for (const keys of Object.values(S.anims[0].color)) for (const k of keys) { k.r = 1; k.g = 1; k.b = 1; }
  return S;
}

// Runs in the page: pictures, the rig, the view, and the stage's and the 2D
// context's ways of drawing a frame, left in window.bench.
async function setUp({ S0, bind }) {
  for (let i = 0; i < 8; i++) {
    const cv = document.createElement('canvas');
    cv.width = cv.height = 256;
    const cx = cv.getContext('2d');
    const g = cx.createLinearGradient(0, 0, 256, 256);
    g.addColorStop(0, `hsl(${i * 45},70%,60%)`); g.addColorStop(1, `hsl(${i * 45 + 90},70%,35%)`);
    cx.fillStyle = g;
    cx.beginPath(); cx.ellipse(128, 128, 124, 110, 0, 0, 2 * Math.PI); cx.fill();
    await loadImageFromSrc('img' + i, cv.toDataURL('image/png'));
  }
  S = S0; ensureModel();
  (0, eval)(bind);
  V.mode = 'anim'; V.loop = true; V.onionCount = 2; V.onionStep = 3;
  const cv = document.createElement('canvas');
  cv.width = 1920; cv.height = 1080;
  const ctx = cv.getContext('2d');
  const B = sceneBounds(computePose(false, 0));
  const z = Math.min(1800 / (B.x1 - B.x0), 1000 / (B.y1 - B.y0));
  const view = { z, px: 960 - (B.x0 + B.x1) / 2 * z, py: 540 + (B.y0 + B.y1) / 2 * z };
  // The stage's way, as render() takes it: WebGL into a canvas of its own, the
  // 2D canvas above left for overlays. Reading a pixel back waits for the
  // drawing itself.
  const glCanvas = document.createElement('canvas');
  document.body.appendChild(glCanvas);
  const R = glRendererFor(glCanvas);
  const one = new Uint8Array(4);
  // the pictures go to the card over the first frames, as on the stage
  for (let i = 0; i === 0 || (R.uploading && i < 100); i++) drawStageGL(R, ctx, view, computePose(true, 0), {}, false);
  const stage = {
    draw: (pose, onion) => {
      if (!drawStageGL(R, ctx, view, pose, {}, onion)) throw new Error('WebGL could not draw the frame');
      return () => R.gl.readPixels(0, 0, 1, 1, R.gl.RGBA, R.gl.UNSIGNED_BYTE, one);
    },
  };
  // The 2D context's way, which off-screen renders and a stage without WebGL
  // take; the canvas is cleared, and done with, before the clock.
  const canvas = {
    before: () => {
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.fillStyle = '#2a2e37';
      ctx.fillRect(0, 0, 1920, 1080);
      ctx.getImageData(0, 0, 1, 1);
    },
    draw: (pose, onion) => {
      if (onion) drawOnion(view, ctx);
      drawScene(ctx, view, pose, {});
      return () => ctx.getImageData(0, 0, 1, 1);
    },
  };
  let frame = 0;
  // n frames of the animation, carrying on from the last call's; still: the
  // same time redrawn, as a paused stage is (the onion skin shows only then).
  const run = (way, onion, still, n, warm) => {
    const { before = () => {}, draw } = way === 'stage' ? stage : canvas;
    const ms = [], js = [];
    for (let f = -warm; f < n; f++) {
      V.time = still ? 0.5 : (frame++ / 30) % curAnim().duration;
      const pose = computePose(true, V.time);
      before();
      const t0 = performance.now();
      const wait = draw(pose, onion);
      const t1 = performance.now();
      wait();
      if (f >= 0) { ms.push(performance.now() - t0); js.push(t1 - t0); }
    }
    return { ms, js };
  };
  // The stage's picture at a time, as base64 of its RGBA bytes, and the
  // pixels the pieces change: a frame without them against one with them.
  const stagePixels = (pose) => {
    const d = new Uint8Array(1920 * 1080 * 4);
    drawStageGL(R, ctx, view, pose, {}, false);
    R.gl.readPixels(0, 0, 1920, 1080, R.gl.RGBA, R.gl.UNSIGNED_BYTE, d);
    return d;
  };
  const picture = (t) => {
    V.time = t;
    const pose = computePose(true, t), empty = stagePixels({ ...pose, att: {} }), full = stagePixels(pose);
    let n = 0;
    for (let i = 0; i < full.length; i += 4) if (full[i] !== empty[i] || full[i + 1] !== empty[i + 1] || full[i + 2] !== empty[i + 2]) n++;
    let s = '';
    for (let i = 0; i < full.length; i += 0x8000) s += String.fromCharCode.apply(null, full.subarray(i, i + 0x8000));
    return { covered: n, rgba: btoa(s) };
  };
  window.bench = { run, picture };
  return S.slots.reduce((n, s) => n + (s.atts.m ? s.atts.m.tris.length / 3 : 0), 0);
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];

// Each page draws its share of the frames in turns, so a change of the
// machine's load falls on both alike.
async function measure(pages, way, onion, still, frames) {
  const out = pages.map(() => ({ ms: [], js: [] }));
  for (let turn = 0; turn < TURNS; turn++) {
    for (let k = 0; k < pages.length; k++) {
      const v = (turn + k) % pages.length;
      const r = await pages[v].evaluate((a) => window.bench.run(...a), [way, onion, still, Math.ceil(frames / TURNS), turn ? 3 : 20]);
      out[v].ms.push(...r.ms);
      out[v].js.push(...r.js);
    }
  }
  return out.map((r) => ({ median: median(r.ms), p95: p95(r.ms), js: median(r.js) }));
}

// Pixels that differ between the two pictures, and by how much at most.
function compare(a, b) {
  const x = Buffer.from(a, 'base64'), y = Buffer.from(b, 'base64');
  let n = 0, worst = 0;
  for (let i = 0; i < x.length; i += 4) {
    let d = 0;
    for (let c = 0; c < 4; c++) d = Math.max(d, Math.abs(x[i + c] - y[i + c]));
    if (d) n++;
    worst = Math.max(worst, d);
  }
  return { n, worst };
}

async function main() {
  const commit = baseCommit();
  const base = commit ? baseWeb(commit) : null;
  const env = await launch({ routes: base ? baseRoutes(base.web) : {} });
  try {
    const pages = [await env.page()];
    if (base) pages.push(await env.page({ url: 'base/index.html' }));
    let triangles = 0;
    for (const p of pages) triangles = await p.evaluate(setUp, { S0: rig(), bind: BIND });
    console.log(loadLine());
    const pics = [];
    for (const p of pages) pics.push(await p.evaluate((t) => window.bench.picture(t), 0.5));
    console.log(`drawScene 1920×1080, 40 meshes, ${triangles} triangles, ${(pics[0].covered / 1e6).toFixed(2)} Mpx covered` +
      (base ? ` (${base.rev}: ${(pics[1].covered / 1e6).toFixed(2)} Mpx)` : ''));
    if (base) {
      const d = compare(pics[0].rgba, pics[1].rgba);
      console.log(`  pictures against ${base.rev} at t = 0.5: ${d.n} pixels differ, by at most ${d.worst}/255`);
    }
    const f = (r) => `median ${r.median.toFixed(2)} ms (script ${r.js.toFixed(2)} ms), p95 ${r.p95.toFixed(2)} ms`;
    const ways = [['stage', 'stage (WebGL)', FRAMES], ['canvas', '2D canvas (off-screen renders, stage without WebGL)', Math.min(FRAMES, 32)]];
    for (const [way, label, frames] of ways.filter(([w]) => WAYS.includes(w))) {
      console.log(`  ${label}`);
      const plain = await measure(pages, way, false, false, frames);
      const still = await measure(pages, way, true, true, frames);
      const moving = await measure(pages, way, true, false, frames);
      const rows = [['without onion skin', plain], ['with onion skin (2 + 2 images), paused', still], ['with onion skin, time moving each frame', moving]];
      for (const [what, r] of rows) {
        let line = `    ${what}: ${f(r[0])}`;
        if (base) line += `\n      ${base.rev}: ${f(r[1])}; ratio ${(r[0].median / r[1].median).toFixed(3)}`;
        console.log(line);
      }
      console.log(`    paused onion skin against none: ${(still[0].median / plain[0].median).toFixed(3)}` +
        (base ? ` (${base.rev}: ${(still[1].median / plain[1].median).toFixed(3)})` : ''));
    }
  } finally {
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
