'use strict';
// Drawing to rig in the page, through the real engine: a front-view figure and a
// three-quarter figure with its far arm drawn apart and a sabre, Claude answering
// the joints from a script and the image model painting the hidden parts. The
// rigged characters are checked pixel by pixel and saved as screenshots.
const test = require('node:test');
const assert = require('node:assert/strict');
const { engineRig } = require('../lib/engine_rig.js');
const { startFakeFal } = require('../lib/engine.js');
const { startFakeAnthropic } = require('../lib/anthropic.js');
const { screenshot } = require('../lib/browser.js');
const F = require('../unit/rig_fixture.js');
const { loadScripts, editorScripts } = require('../lib/load.js');

const core = loadScripts(editorScripts('core'));

const FAL_KEY = 'fal-test-key-0123456789';
const CLAUDE_KEY = 'sk-ant-test-0123456789abcdefghijklmnop';
const K = 3; // the fixtures drawn three times larger: outlines of 6 px

let page = null;  // the page the fakes paint for
const rig = engineRig({
  anthropic: startFakeAnthropic,
  // The image model: the picture repainted inside the mask: the dress continued,
  // purple for whatever else was drawn, steel on an object under the hand, white
  // where nothing was; and, as a careless model may, green over what it was told
  // to keep.
  fal: () => startFakeFal(async (req) => {
    if (!req.url.includes('/edit')) return { status: 404, body: { detail: 'no such model here' } };
    const url = await page.evaluate(paintAnswer, { image: req.body.image_urls[0], mask: req.body.mask_url, prompt: req.body.prompt });
    return { status: 200, body: { images: [{ url }] } };
  }),
  setup: async (r) => {
    for (const [route, key] of [['/api/key', FAL_KEY], ['/api/claude/key', CLAUDE_KEY]]) {
      const stored = await r.call(route, { key });
      assert.equal(stored.status, 200, stored.text);
    }
    ({ page } = await r.bridgePage());
    await page.locator('#bFalKey').waitFor();
    await page.evaluate(installReport);
  },
});

async function paintAnswer({ image, mask, prompt }) {
  const load = (src) => new Promise((ok) => { const im = new Image(); im.onload = () => ok(im); im.src = src; });
  const [pic, m] = await Promise.all([load(image), load(mask)]);
  const px = (im) => {
    const cv = document.createElement('canvas');
    cv.width = im.naturalWidth; cv.height = im.naturalHeight;
    const g = cv.getContext('2d');
    g.drawImage(im, 0, 0);
    return { cv, g, id: g.getImageData(0, 0, cv.width, cv.height) };
  };
  const a = px(pic), b = px(m);
  const object = /a hand and sleeve lie over this object/.test(prompt);
  for (let i = 0; i < a.id.data.length; i += 4) {
    const c = a.id.data.slice(i, i + 3);
    const drawn = c[0] + c[1] + c[2] < 740;
    if (b.id.data[i] < 128) {
      if (drawn) a.id.data.set([0, 200, 0, 255], i);
      continue;
    }
    if (c[0] === 60 && c[1] === 90 && c[2] === 200) continue;
    a.id.data.set(!drawn ? [255, 255, 255, 255] : object ? [170, 175, 185, 255] : [120, 60, 160, 255], i);
  }
  a.g.putImageData(a.id, 0, 0);
  return a.cv.toDataURL('image/png');
}

// The prepared drawing is cut to the drawn pixels and 4 px around them.
function cropOf(fig) {
  let x0 = fig.W, y0 = fig.H;
  for (let p = 0; p < fig.W * fig.H; p++) {
    if (fig.d[4 * p + 3] <= 16) continue;
    x0 = Math.min(x0, p % fig.W);
    y0 = Math.min(y0, Math.floor(p / fig.W));
  }
  return [Math.max(0, x0 - 4), Math.max(0, y0 - 4)];
}
const shift = (v, [dx, dy]) => [v[0] - dx, v[1] - dy];
const shiftAll = (map, off) => Object.fromEntries(Object.entries(map).map(([n, v]) => [n, shift(v, off)]));
function drawnCount(d, keep = () => true) {
  let n = 0;
  for (let p = 0; 4 * p < d.length; p++) if (d[4 * p + 3] > 8 && keep(p)) n++;
  return n;
}

// Claude's answers to one run: the joints, then one check that finds them right.
function answerJoints(joints) {
  rig.anthropic.script.push(JSON.stringify(joints), JSON.stringify({ ok: true, notes: 'Tout est juste.' }));
}

// Runs genRig on the figure, then reads back what the rig is made of.
async function rigFigure(fig, pose) {
  await page.selectOption('#aiPasses', '1');
  return page.evaluate(async ({ W, H, b64, pose }) => {
    $id('genPose').value = pose; // the generator dialog's choice
    const bytes = Uint8ClampedArray.from(atob(b64), (c) => c.charCodeAt(0));
    const cv = document.createElement('canvas');
    cv.width = W; cv.height = H;
    cv.getContext('2d').putImageData(new ImageData(bytes, W, H), 0, 0);
    await genRig(cv.toDataURL('image/png'));
    return rigReport();
  }, { W: fig.W, H: fig.H, b64: Buffer.from(fig.d.buffer).toString('base64'), pose });
}

// In the page: the layers as world pixels, the bones' setup places, the weights.
function installReport() {
  window.layerPixels = (slot) => {
    const att = slot.atts[slot.attachment], im = images[att.image];
    const cv = document.createElement('canvas');
    cv.width = im.w; cv.height = im.h;
    const g = cv.getContext('2d', { willReadFrequently: true });
    g.drawImage(im.img, 0, 0);
    const d = g.getImageData(0, 0, im.w, im.h).data;
    const out = new Map(); // world key (half pixels) -> [r, g, b, a]
    const left = att.region.x - im.w / 2, top = att.region.y + im.h / 2;
    for (let j = 0; j < im.h; j++) {
      for (let i = 0; i < im.w; i++) {
        const k = 4 * (j * im.w + i);
        if (d[k + 3] > 8) out.set(Math.round(2 * (left + i)) + ',' + Math.round(2 * (top - j)), [d[k], d[k + 1], d[k + 2], d[k + 3]]);
      }
    }
    return out;
  };
  window.rigReport = () => {
    const pose = computePose(false, 0);
    const bones = {};
    for (const b of S.bones) {
      const Wm = pose.world[b.id];
      bones[b.name] = [Wm[4], Wm[5]];
    }
    const layers = {};
    for (const s of S.slots) {
      const att = s.atts[s.attachment];
      const px = layerPixels(s);
      const coloured = (r, g, b) => [...px.values()].filter((c) => c[0] === r && c[1] === g && c[2] === b).length;
      layers[s.name] = {
        image: att.image, count: px.size, purple: coloured(120, 60, 160), green: coloured(0, 200, 0),
        sums: att.weights.map((infl) => infl.reduce((t, i) => t + i.w, 0)), most: Math.max(...att.weights.map((w) => w.length)),
        tris: att.tris.length / 3,
      };
    }
    const all = new Set();
    for (const s of S.slots) if (s.name !== 'bras_fond') for (const k of layerPixels(s).keys()) all.add(k);
    return { bones, layers, union: all.size, log: [...document.querySelectorAll('#aiLog div')].map((d) => d.textContent) };
  };
  // Background pixels near the shoulder, on the torso's side, in a render at world
  // scale with the upper arm `arm` turned by `deg`, that the setup render covers.
  window.shoulderHoles = (arm, deg, r) => {
    const b = S.bones.find((x) => x.name === arm);
    const setup = computePose(false, 0);
    const B = sceneBounds(setup);
    const w = Math.ceil(B.x1 - B.x0) + 200, h = Math.ceil(B.y1 - B.y0) + 200;
    const box = { x0: B.x0 - 100, y0: B.y0 - 100, x1: B.x0 - 100 + w, y1: B.y0 - 100 + h };
    const shot = () => offscreen(computePose(false, 0), w, h, { bounds: box, pad: 0 }).getContext('2d').getImageData(0, 0, w, h).data;
    const before = shot();
    b.rotation += deg;
    const after = shot();
    b.rotation -= deg;
    const s = setup.world[b.id], torso = setup.world[S.bones.find((x) => x.name === 'torse').id];
    const bg = before.slice(0, 4); // the corner: background
    const isBg = (d, k) => d[k] === bg[0] && d[k + 1] === bg[1] && d[k + 2] === bg[2];
    let holes = 0, looked = 0;
    for (let Y = s[5] - r; Y <= s[5] + r; Y++) {
      for (let X = Math.min(s[4], torso[4]); X <= Math.max(s[4], torso[4]); X++) {
        const k = 4 * (Math.round(box.y1 - Y) * w + Math.round(X - box.x0));
        if (isBg(before, k)) continue;
        looked++;
        if (isBg(after, k)) holes++;
      }
    }
    return { holes, looked };
  };
}

async function shots(name, arms) {
  await page.evaluate(() => { V.sel = null; fit(); render(); });
  await screenshot(page, `gen_rig_${name}_setup.png`);
  await page.evaluate((a) => { for (const [n, d] of a) S.bones.find((b) => b.name === n).rotation += d; render(); }, arms);
  await screenshot(page, `gen_rig_${name}_arms_raised.png`);
  await page.evaluate((a) => { for (const [n, d] of a) S.bones.find((b) => b.name === n).rotation -= d; render(); }, arms);
}

test('front view: 15 bones on the joints, body and two arms, hidden parts under the arms only', async () => {
  const fig = F.scaledFigure(F.frontFigure(), K);
  const off = cropOf(fig);
  const joints = { points: shiftAll(fig.pts, off), notes: 'ok' };
  answerJoints(joints);
  const before = { claude: rig.anthropic.requests.length, fal: rig.fal.requests.length };
  const r = await rigFigure(fig, 'face');
  assert.match(r.log[r.log.length - 1], /^✓ Personnage prêt, sans aucune coupure : 15 os\. Pour mettre un bras derrière le corps/, r.log.join('\n'));
  assert.equal(rig.anthropic.requests.length - before.claude, 2, 'the joints and one check');
  assert.equal(rig.fal.requests.length - before.fal, 1, 'one edit: the hidden parts');
  assert.deepEqual(Object.keys(r.layers), ['corps', 'bras_g', 'bras_d']);
  // the bones stand on the joints: every bone's origin relative to the pelvis
  const p = joints.points;
  for (const [bone, joint] of [['tete', 'neck'], ['bras_g', 'shoulder_l'], ['main_d', 'wrist_r'], ['pied_g', 'ankle_l']]) {
    const got = [r.bones[bone][0] - r.bones.bassin[0], r.bones[bone][1] - r.bones.bassin[1]];
    const want = [p[joint][0] - p.pelvis[0], p.pelvis[1] - p[joint][1]];
    assert.ok(Math.hypot(got[0] - want[0], got[1] - want[1]) < 0.05, `${bone}: ${got} vs ${want}`);
  }
  // no drawn pixel lost, and the image model's paint only in the body, under the arms
  assert.equal(r.union, drawnCount(fig.d));
  assert.ok(r.layers.corps.purple > 1000, `${r.layers.corps.purple} pixels painted under the arms`);
  assert.equal(r.layers.bras_g.purple + r.layers.bras_d.purple, 0);
  for (const [n, l] of Object.entries(r.layers)) {
    assert.ok(l.most <= 4 && l.sums.every((s) => Math.abs(s - 1) <= 0.003), n);
    assert.ok(l.tris > 0, n);
    assert.equal(l.green, 0, `${n}: the model's paint taken only inside its mask`);
  }
  // both arms raised 90°: no hole opens in the body at either shoulder
  const Hc = p.ankle_l[1] - p.head_top[1];
  for (const [arm, deg] of [['bras_g', -90], ['bras_d', 90]]) {
    const h = await page.evaluate(([a, d, rr]) => shoulderHoles(a, d, rr), [arm, deg, 0.1 * Hc]);
    assert.ok(h.looked > 500, `${arm}: ${h.looked} pixels looked at`);
    assert.equal(h.holes, 0, `${arm}: ${h.holes} holes`);
  }
  await shots('front', [['bras_g', -90], ['bras_d', 90]]);

  // the same drawing again: everything paid for comes from the drawing memory
  const again = { claude: rig.anthropic.requests.length, fal: rig.fal.requests.length };
  const r2 = await rigFigure(fig, 'face');
  assert.equal(rig.anthropic.requests.length, again.claude);
  assert.equal(rig.fal.requests.length, again.fal);
  assert.equal(r2.log[r2.log.length - 1], '♻ 3 étape(s) de l\'IA reprise(s) de la mémoire du dessin : gratuites.');
  assert.equal(r2.layers.corps.image, r.layers.corps.image + '_2', 'a new image name beside the old one');
  assert.deepEqual(page.errors, []);
});

test('three-quarter view: far arm attached behind, near arm in front, the sabre over the hand', async () => {
  const fig = F.scaledFigure(F.threeQuarterFigure(), K);
  const off = cropOf(fig);
  answerJoints({
    points: shiftAll(fig.pts, off), back_arm: 'r', notes: 'ok',
    ...shiftAll(fig.armApart, off), props: fig.props.map((pr) => ({ name: pr.name, poly: pr.poly.map((v) => shift(v, off)) })),
  });
  const r = await rigFigure(fig, 'tq_d');
  assert.match(r.log[r.log.length - 1], /^✓ Personnage prêt, sans aucune coupure : 15 os\. Le bras du fond est derrière le corps/, r.log.join('\n'));
  assert.ok(r.log.includes('✓ Bras du fond dessiné à part, à côté du personnage : je vais l\'accrocher derrière le corps.'));
  assert.ok(r.log.some((l) => l.startsWith('✓ Objet au premier plan : sabre.')), r.log.join('\n'));
  assert.deepEqual(Object.keys(r.layers), ['bras_fond', 'corps', 'bras_devant', 'objet_devant']);
  // the far arm, moved onto its shoulder, holds every pixel of the arm drawn apart
  const { mask } = core.findArmMask(fig.d, fig.W, fig.H);
  assert.equal(r.layers.bras_fond.count, drawnCount(fig.d, (p) => mask[p] === 1));
  assert.equal(r.union, drawnCount(fig.d, (p) => !mask[p]), 'no body pixel lost');
  assert.ok(r.layers.corps.purple > 500, 'the body painted behind the near arm');
  for (const [n, l] of Object.entries(r.layers)) {
    assert.ok(l.most <= 4 && l.sums.every((s) => Math.abs(s - 1) <= 0.003), n);
    assert.equal(l.green, 0, `${n}: the model's paint taken only inside its mask`);
  }
  const Hc = fig.pts.ankle_l[1] - fig.pts.head_top[1];
  const h = await page.evaluate(([rr]) => shoulderHoles('bras_g', -90, rr), [0.1 * Hc]);
  assert.ok(h.looked > 300, `${h.looked} pixels looked at`);
  assert.equal(h.holes, 0, `${h.holes} holes at the near shoulder`);
  await shots('three_quarter', [['bras_g', -90], ['bras_d', 60]]);
  assert.deepEqual(page.errors, []);
});
