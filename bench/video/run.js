#!/usr/bin/env node
// Times, in headless Chromium, the video export of a 2 s animation at 1080 × 1080 and
// 30 fps with 3 repetitions (181 frames, 6.03 s of video): encoded frame by frame, and
// by the real-time recorder (VideoEncoder hidden) for comparison, with the frames each
// file holds.
// Goal: the encoded export takes less than the video lasts (ratio below 1).
'use strict';
const { launch } = require('../../tests/web/lib/browser.js');
const { swingProject } = require('../../tests/web/lib/swing_project.js');

// Downloads are kept in the page, to count their frames.
const KEEP_SAVED = () => { window.saveFile = async (name, data) => { window.saved = data; }; };

async function timeExport(env, format, init) {
  const page = await env.page({ storage: { tw_help_seen: '1' }, init });
  await swingProject(page, 2);
  await page.evaluate(KEEP_SAVED);
  return page.evaluate(async (fmt) => {
    const t0 = performance.now();
    await exportAnimation({ format: fmt, size: '1080x1080', fps: '30', background: 'none', loops: '3' }, () => {});
    const ms = performance.now() - t0;
    return { ms, bytes: window.saved.size, frames: (await videoFileFrames(window.saved)).frames };
  }, format);
}

// The drawing alone, the part of the export that is not the encoder's.
async function timeDrawing(env) {
  const page = await env.page({ storage: { tw_help_seen: '1' } });
  await swingProject(page, 2);
  return page.evaluate(() => {
    const cv = newCanvas(1080, 1080), ctx = cv.getContext('2d'), bounds = animBounds(0, 48);
    const t0 = performance.now();
    for (let i = 0; i < 181; i++) drawFrame(ctx, 1080, 1080, bounds, (i % 60) / 30, '#ffffff', 65);
    ctx.getImageData(0, 0, 1, 1);
    return performance.now() - t0;
  });
}

async function main() {
  const env = await launch();
  const seconds = 181 / 30;
  try {
    console.log(`  drawing the 181 frames alone: ${((await timeDrawing(env)) / 1000).toFixed(2)} s`);
    for (const [label, init] of [['encoded', undefined], ['recorded (no encoder)', 'delete window.VideoEncoder;']]) {
      for (const format of ['mp4', 'webm']) {
        const { ms, bytes, frames } = await timeExport(env, format, init);
        console.log(`  ${format} ${label}: ${(ms / 1000).toFixed(2)} s for ${seconds.toFixed(2)} s of video ` +
          `(ratio ${(ms / 1000 / seconds).toFixed(2)}, goal below 1 when encoded), ${frames} frames of 181, ${(bytes / 1024).toFixed(0)} KiB`);
      }
    }
  } finally {
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
