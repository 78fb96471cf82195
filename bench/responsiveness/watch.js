// The responsiveness benchmarks' watch: what the page does while a heavy step runs, and
// the line each prints. startWatch and stopWatch run in the page.
'use strict';

const GOAL_MS = 200;

// In the page: a 4 ms timer and the animation frames, each noting its largest gap,
// and every long task; read back by stopWatch.
function startWatch() {
  const w = { timer: 0, frame: 0, longest: 0, tasks: 0, on: true };
  let lastTimer = performance.now(), lastFrame = performance.now();
  const tick = () => {
    const now = performance.now();
    w.timer = Math.max(w.timer, now - lastTimer);
    lastTimer = now;
    if (w.on) setTimeout(tick, 4);
  };
  const frame = (now) => {
    w.frame = Math.max(w.frame, now - lastFrame);
    lastFrame = now;
    if (w.on) requestAnimationFrame(frame);
  };
  // WebKit reports no long tasks: there, the heartbeat and the frames tell alone.
  w.observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) { w.longest = Math.max(w.longest, e.duration); w.tasks++; }
  });
  if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) w.observer.observe({ type: 'longtask' });
  setTimeout(tick, 4);
  requestAnimationFrame((t) => { lastFrame = t; requestAnimationFrame(frame); });
  window.__watch = w;
}

// The last tasks' entries come with the next frame: one more frame before reading.
async function stopWatch() {
  const w = window.__watch;
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  w.on = false;
  for (const e of w.observer.takeRecords()) { w.longest = Math.max(w.longest, e.duration); w.tasks++; }
  w.observer.disconnect();
  return { timer: w.timer, frame: w.frame, longest: w.longest, tasks: w.tasks };
}

// In the page: « Vidéo / PNG », its fields filled as a user fills them, then « Exporter »:
// an MP4 of the open animation at 1080 × 1080, 30 fps, 3 times over.
function startMP4Export() {
  document.getElementById('bExportVid').click();
  for (const [id, v] of [['expFmt', 'mp4'], ['expSize', '1080x1080'], ['expFps', '30'], ['expLoops', '3']]) document.getElementById(id).value = v;
  document.getElementById('bExpGo').click();
}

const fmt = (v) => v.toFixed(0).padStart(6);

function line(label, r) {
  const worst = Math.max(r.timer, r.longest);
  return `  ${label.padEnd(8)} heartbeat gap ${fmt(r.timer)} ms, frame gap ${fmt(r.frame)} ms, longest task ${fmt(r.longest)} ms`
    + ` (${r.tasks} long tasks), step ${fmt(r.ms)} ms  ${worst > GOAL_MS ? 'OVER' : 'ok'}`;
}

module.exports = { GOAL_MS, startWatch, stopWatch, startMP4Export, line };
