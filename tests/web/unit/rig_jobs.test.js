'use strict';
// Drawing to rig's ownership steps as a job: in the editor's worker (its own copy of
// the core scripts, the state structured-cloned both ways) or on the page, the same
// pixels as the steps run in place.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts } = require('../lib/load.js');
const { workerClass, PIXEL_GLOBALS } = require('../lib/fake_worker.js');
const F = require('./rig_fixture.js');

const base = { MessageChannel, performance, ...PIXEL_GLOBALS };
const page = (globals = {}) => loadScripts([...editorScripts(['core', 'io']), 'editor/ai/rig_jobs.js'], { ...base, ...globals });
const MAPS = ['owner', 'both', 'fade', 'armLab', 'edgeG', 'label', 'capM'];
const maps = (R) => Object.fromEntries(MAPS.map((k) => [k, R[k] && Buffer.from(R[k].buffer, R[k].byteOffset, R[k].byteLength).toString('base64')]));

const q = F.threeQuarterFigure();
const FIGURES = [
  ['front view', F.frontFigure(), { fill: true }],
  ['three-quarter, far arm on the body', { ...q, pts: { ...q.pts, shoulder_r: [76, 58], elbow_r: [84, 84], wrist_r: [88, 104], hand_r: [90, 112] } }, { back: 'd', props: [] }],
];
const WHERE = [['in the worker', { Worker: workerClass(base) }], ['on the page', {}]];

test('the ownership job gives the pixels of the steps run in place', async (t) => {
  for (const [name, fig, opt] of FIGURES) {
    const here = page();
    const want = here.rigState(fig.d, fig.W, fig.H, fig.pts, opt);
    F.ownPixels(here, want);
    const hidden = Buffer.from(here.hiddenMask(want)).toString('base64');
    for (const [where, globals] of WHERE) {
      await t.test(`${name}, ${where}`, async () => {
        const ctx = page(globals);
        const R = ctx.rigState(Uint8ClampedArray.from(fig.d), fig.W, fig.H, fig.pts, opt);
        ctx.rigBones(R);
        const out = await ctx.runJob('rig_pixels', R, { transfer: ctx.movables(R) });
        assert.deepEqual(maps(out.R), maps(want));
        assert.equal(Buffer.from(out.hidden).toString('base64'), hidden);
        assert.deepEqual(JSON.parse(JSON.stringify(out.R.SG)), JSON.parse(JSON.stringify(want.SG)));
        if (globals.Worker) assert.equal(R.d.byteLength, 0, 'the drawing moved to the worker');
      });
    }
  }
});
