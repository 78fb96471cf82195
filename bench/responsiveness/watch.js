// What the responsiveness benchmarks measure in the page, in Chromium and in the
// desktop window alike, and the line they print per run.
'use strict';

const GOAL_MS = 200;

// In the page: a 4 ms timer and the animation frames, each noting its largest gap,
// and every long task where the browser reports them (WebKit does not: tasks is null);
// read back by stopWatch.
function startWatch() {
  const w = { timer: 0, frame: 0, longest: 0, tasks: null, on: true };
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
  if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
    w.tasks = 0;
    w.observer = new PerformanceObserver((list) => {
      for (const e of list.getEntries()) { w.longest = Math.max(w.longest, e.duration); w.tasks++; }
    });
    w.observer.observe({ type: 'longtask' });
  }
  setTimeout(tick, 4);
  requestAnimationFrame((t) => { lastFrame = t; requestAnimationFrame(frame); });
  window.__watch = w;
}

// The last tasks' entries come with the next frame: one more frame before reading.
async function stopWatch() {
  const w = window.__watch;
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  w.on = false;
  if (w.observer) {
    for (const e of w.observer.takeRecords()) { w.longest = Math.max(w.longest, e.duration); w.tasks++; }
    w.observer.disconnect();
  }
  return { timer: w.timer, frame: w.frame, longest: w.longest, tasks: w.tasks };
}

const fmt = (v) => v.toFixed(0).padStart(6);

function line(label, r) {
  const worst = Math.max(r.timer, r.longest);
  const tasks = r.tasks === null ? 'longest task      n/a' : `longest task ${fmt(r.longest)} ms (${r.tasks} long tasks)`;
  return `  ${label.padEnd(13)} heartbeat gap ${fmt(r.timer)} ms, frame gap ${fmt(r.frame)} ms, ${tasks},`
    + ` step ${fmt(r.ms)} ms  ${worst > GOAL_MS ? 'OVER' : 'ok'}`;
}

module.exports = { GOAL_MS, startWatch, stopWatch, line };
