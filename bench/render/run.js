// Milliseconds per drawScene on a 1920 × 1080 canvas in headless Chromium:
// 40 weighted pieces of 10 × 10 cells, without and with the onion skin.
// Usage: node bench/render/run.js
'use strict';
const { launch } = require('../../tests/web/lib/browser.js');
const { makeRig, BIND } = require('../pose/rig.js');

const FRAMES = Number(process.env.FRAMES || 120);

function rig() {
  const S = makeRig(120, 40, 3);
  // opacity keys only: the tint cache is measured by the tests, not here
  for (const keys of Object.values(S.anims[0].color)) for (const k of keys) { k.r = 1; k.g = 1; k.b = 1; }
  return S;
}

async function main() {
  const env = await launch();
  try {
    const page = await env.page();
    const out = await page.evaluate(async ({ S0, frames, bind }) => {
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
      // The stage's way, as render() takes it: WebGL into a canvas of its
      // own, the 2D canvas above left for overlays. Reading a pixel back
      // waits for the drawing itself.
      const glCanvas = document.createElement('canvas');
      document.body.appendChild(glCanvas);
      const R = glRendererFor(glCanvas);
      const one = new Uint8Array(4);
      const stage = {
        draw: (pose, onion) => {
          if (!drawStageGL(R, ctx, view, pose, {}, onion)) throw new Error('WebGL could not draw the frame');
          return () => R.gl.readPixels(0, 0, 1, 1, R.gl.RGBA, R.gl.UNSIGNED_BYTE, one);
        },
      };
      // The 2D context's way, which off-screen renders and a stage without
      // WebGL take; the canvas is cleared, and done with, before the clock.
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
      const run = ({ before = () => {}, draw }, onion, n) => {
        const ms = [], js = [];
        for (let f = -20; f < n; f++) {
          V.time = ((f + 20) / 30) % curAnim().duration;
          const pose = computePose(true, V.time);
          before();
          const t0 = performance.now();
          const wait = draw(pose, onion);
          const t1 = performance.now();
          wait();
          if (f >= 0) { ms.push(performance.now() - t0); js.push(t1 - t0); }
        }
        ms.sort((a, b) => a - b);
        js.sort((a, b) => a - b);
        return { median: ms[Math.floor(ms.length / 2)], p95: ms[Math.floor(ms.length * 0.95)], js: js[Math.floor(js.length / 2)] };
      };
      // pixels the pieces change on the stage: a frame without them against one with them
      const stagePixels = (pose) => {
        const d = new Uint8Array(1920 * 1080 * 4);
        drawStageGL(R, ctx, view, pose, {}, false);
        R.gl.readPixels(0, 0, 1920, 1080, R.gl.RGBA, R.gl.UNSIGNED_BYTE, d);
        return d;
      };
      const covered = () => {
        const pose = computePose(true, 0), empty = stagePixels({ ...pose, att: {} }), full = stagePixels(pose);
        let n = 0;
        for (let i = 0; i < full.length; i += 4) if (full[i] !== empty[i] || full[i + 1] !== empty[i + 1] || full[i + 2] !== empty[i + 2]) n++;
        return n;
      };
      return {
        stage: [run(stage, false, frames), run(stage, true, frames)],
        canvas: [run(canvas, false, Math.min(frames, 30)), run(canvas, true, Math.min(frames, 30))],
        triangles: S.slots.reduce((n, s) => n + (s.atts.m ? s.atts.m.tris.length / 3 : 0), 0),
        area: covered(),
      };
    }, { S0: rig(), frames: FRAMES, bind: BIND });
    console.log(`drawScene 1920×1080, 40 meshes, ${out.triangles} triangles, ${(out.area / 1e6).toFixed(2)} Mpx covered`);
    for (const [way, pair] of [['stage (WebGL)', out.stage], ['2D canvas (off-screen renders, stage without WebGL)', out.canvas]]) {
      console.log(`  ${way}`);
      for (const [label, r] of [['without onion skin', pair[0]], ['with onion skin (2 + 2 images)', pair[1]]]) {
        console.log(`    ${label}: median ${r.median.toFixed(2)} ms (script ${r.js.toFixed(2)} ms), p95 ${r.p95.toFixed(2)} ms`);
      }
    }
  } finally {
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
