// Milliseconds per rigDrawing in headless Chromium, the engine answering at once
// (each image edit gives the picture back): the front-view fixture on square
// drawings of 750 and 1500 px, and the three-quarter one (shaded arms, so the near
// arm's refinement runs) with its far arm drawn apart on a 1500 px square, which
// the attach crops to the drawn extent, or on the body of a 1500 px square; with
// the time of each phase.
// Usage: node bench/rig/run.js
'use strict';
const { launch } = require('../../tests/web/lib/browser.js');
const F = require('../../tests/web/unit/rig_fixture.js');
const { onSquare } = require('./square.js');
const { loadScripts, editorScripts } = require('../../tests/web/lib/load.js');

const RUNS = Number(process.env.RUNS || 3);
// Timed inside each run: the page's own steps, and the awaited ones (the jobs, which
// run in the editor's worker, and the image edits).
const PHASES = ['rigBones', 'rigPieces'];
const STEPS = ['rigJob', 'rigEdit', 'rigPainted'];
const core = loadScripts(editorScripts('core'));

// The three-quarter figure whose far arm joints lie on the body (its arm drawn
// apart is then one more piece of the drawing): all three image edits run.
function farArmOnBody() {
  const q = F.threeQuarterFigure();
  return { ...q, pts: { ...q.pts, shoulder_r: [76, 58], elbow_r: [84, 84], wrist_r: [88, 104], hand_r: [90, 112] } };
}

// The drawing as genRig hands it to rigDrawing: with a far arm drawn apart, both
// pictures after the attach; opt.props: the figure's objects.
function job(name, fig, opt) {
  if (!opt.arm) return { name, W: fig.W, H: fig.H, d: fig.d, pts: fig.pts, opt: opt.props ? { back: opt.back, props: fig.props } : opt };
  const { mask } = core.findArmMask(fig.d, fig.W, fig.H);
  const j = core.attachArm(fig.d, fig.W, fig.H, mask, fig.armApart, fig.pts, 'd', fig.props);
  return { name, W: j.W, H: j.H, d: j.body, arm: j.arm, pts: j.pts, opt: { back: 'd', props: j.props } };
}

async function timeIn(page, j) {
  const b64 = (d) => d && Buffer.from(d.buffer, d.byteOffset, d.byteLength).toString('base64');
  return page.evaluate(async ({ W, H, d, arm, pts, opt, runs, PHASES, STEPS }) => {
    const canvasOf = (s) => {
      const bytes = Uint8ClampedArray.from(atob(s), (c) => c.charCodeAt(0));
      return bytesCanvas(bytes, W, H);
    };
    window.TW_API = async (path, body) => (path === '/api/perso/planche' ? { image: body.image } : {});
    const phases = {};
    const timed = (name, fn, wait) => function (...args) {
      const t0 = performance.now();
      const done = () => { phases[name] = (phases[name] || 0) + performance.now() - t0; };
      const r = fn.apply(this, args);
      if (wait) return r.finally(done);
      done();
      return r;
    };
    for (const name of PHASES) window[name] = timed(name, window[name], false);
    for (const name of STEPS) window[name] = timed(name, window[name], true);
    const cv = canvasOf(d), armCv = arm ? canvasOf(arm) : null;
    const total = [];
    for (let i = 0; i < runs + 1; i++) {
      if (i === 1) for (const k of Object.keys(phases)) phases[k] = 0; // the first run warms up
      const t0 = performance.now();
      await rigDrawing(cv, pts, armCv ? { ...opt, arm: armCv } : opt);
      if (i > 0) total.push(performance.now() - t0);
    }
    for (const k of Object.keys(phases)) phases[k] /= runs;
    return { total: total.sort((a, b) => a - b)[Math.floor(runs / 2)], phases, slots: S.slots.length };
  }, { W: j.W, H: j.H, d: b64(j.d), arm: b64(j.arm), pts: j.pts, opt: j.opt, runs: RUNS, PHASES, STEPS });
}

async function main() {
  const env = await launch();
  try {
    const jobs = [
      job('front 750 x 750', onSquare(F.frontFigure(), 750), { fill: true }),
      job('front 1500 x 1500', onSquare(F.frontFigure(), 1500), { fill: true }),
      job('three-quarter from a 1500 px square, far arm apart', onSquare(F.threeQuarterFigure(), 1500), { arm: true }),
      job('three-quarter 1500 x 1500, far arm on the body', onSquare(farArmOnBody(), 1500), { back: 'd', props: true }),
    ];
    for (const j of jobs) {
      const page = await env.page();
      const r = await timeIn(page, j);
      const ph = Object.entries(r.phases).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ');
      console.log(`${j.name}: median ${r.total.toFixed(0)} ms over ${j.W} x ${j.H} (${(j.W * j.H / 1e6).toFixed(2)} Mpx), ${r.slots} pieces`);
      console.log(`  ${ph}`);
      await page.close();
    }
  } finally {
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
