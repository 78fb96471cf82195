'use strict';
// Pixel checks of the scene renderer on generated pictures.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser.js');

let env, page;
test.before(async () => {
  env = await launch();
  page = await env.page();
  await page.evaluate(() => {
    // Pictures drawn here and loaded as data URLs, like any project image.
    window.picture = async (key, w, h, paint) => {
      const cv = document.createElement('canvas');
      cv.width = w; cv.height = h;
      paint(cv.getContext('2d'), w, h);
      return loadImageFromSrc(key, cv.toDataURL('image/png'));
    };
    window.fill = (col) => (cx, w, h) => { cx.fillStyle = col; cx.fillRect(0, 0, w, h); };
    window.quads = (cx, w, h) => {
      [['#f00', 0, 0], ['#0f0', 1, 0], ['#00f', 0, 1], ['#ff0', 1, 1]].forEach(([c, i, j]) => {
        cx.fillStyle = c; cx.fillRect(i * w / 2, j * h / 2, w / 2, h / 2);
      });
    };
    window.bone = (id, parent = null, x = 0, y = 0, rotation = 0) => ({ id, name: id, parent, x, y, rotation, scaleX: 1, scaleY: 1, length: 0 });
    window.region = (image, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1) => ({ type: 'region', image, x, y, rotation, scaleX, scaleY });
    window.slot = (id, att, extra = {}) => ({ id, name: id, bone: 'root', attachment: att ? 'a' : null, atts: att ? { a: att } : {}, ...extra });
    window.project = (slots, more = {}) => {
      S = { bones: [bone('root')], slots, anims: [{ name: 'a', duration: 2, bones: {}, slots: {}, deform: {} }], cons: [], ...more };
      ensureModel();
    };
    // Draws the setup pose on a transparent w × h canvas, world origin at its centre, and returns the pixels.
    window.shot = (w = 200, h = 200, bg = null, z = 1) => {
      const cv = document.createElement('canvas');
      cv.width = w; cv.height = h;
      const cx = cv.getContext('2d');
      if (bg) { cx.fillStyle = bg; cx.fillRect(0, 0, w, h); }
      drawScene(cx, { z, px: w / 2, py: h / 2 }, computePose(false, 0), {});
      const d = cx.getImageData(0, 0, w, h).data;
      return { w, at: (x, y) => Array.from(d.slice(4 * (y * w + x), 4 * (y * w + x) + 4)), d };
    };
    // The grid mesh of a w × h picture with cols × rows cells, placed like a region at the origin.
    window.gridMesh = (image, w, h, cols, rows) => {
      const uvs = [], verts = [], tris = [];
      for (let j = 0; j <= rows; j++) {
        for (let i = 0; i <= cols; i++) {
          uvs.push(i / cols, j / rows);
          verts.push((i / cols - 0.5) * w, (0.5 - j / rows) * h);
        }
      }
      for (let j = 0; j < rows; j++) {
        for (let i = 0; i < cols; i++) {
          const a = j * (cols + 1) + i;
          tris.push(a, a + 1, a + cols + 1, a + 1, a + cols + 2, a + cols + 1);
        }
      }
      return { type: 'mesh', image, cols, rows, uvs, tris, hull: 0, verts, weights: null, region: region(image) };
    };
  });
  await page.evaluate(() => picture('quads', 80, 80, quads));
});
test.after(() => env && env.close());

const RED = [255, 0, 0, 255], GREEN = [0, 255, 0, 255], BLUE = [0, 0, 255, 255], YELLOW = [255, 255, 0, 255];

test('a four-colour region lands in the right quadrants when turned or mirrored', async () => {
  const cases = [
    ['rotation 0', [0, 1, 1], [RED, GREEN, BLUE, YELLOW]],
    ['rotation 90', [90, 1, 1], [GREEN, YELLOW, RED, BLUE]],
    ['scaleY -1', [0, 1, -1], [BLUE, YELLOW, RED, GREEN]],
  ];
  for (const [label, [rot, sx, sy], want] of cases) {
    const got = await page.evaluate(([rot, sx, sy]) => {
      project([slot('s1', region('quads', 0, 0, rot, sx, sy))]);
      const s = shot();
      // top-left, top-right, bottom-left, bottom-right of the picture's place on the canvas
      return [s.at(80, 80), s.at(120, 80), s.at(80, 120), s.at(120, 120), s.at(30, 30)];
    }, [rot, sx, sy]);
    assert.deepEqual(got, [...want, [0, 0, 0, 0]], label);
  }
});

test('meshes match the region they were made from and show no seams', async () => {
  const diff = await page.evaluate(() => {
    project([slot('s1', region('quads', 3, -7, 30))]);
    const a = shot();
    project([slot('s1', gridMesh('quads', 80, 80, 1, 1))], { bones: [bone('root', null, 3, -7, 30)] });
    const b = shot();
    let off = 0;
    for (let i = 0; i < a.d.length; i += 4) {
      if (Math.max(...[0, 1, 2, 3].map((k) => Math.abs(a.d[i + k] - b.d[i + k]))) > 8) off++;
    }
    return off;
  });
  // only the 1.1 px push-out along the outline may differ
  assert.ok(diff < 4 * 80 * 2.5, `pixels that differ from the region: ${diff}`);
  const holes = await page.evaluate(async () => {
    await picture('white', 100, 100, fill('#fff'));
    project([slot('s1', gridMesh('white', 100, 100, 10, 10))], { bones: [bone('root', null, 0.37, 0.21, 17)] });
    const s = shot(240, 240, null, 1.9);
    // every pixel well inside the turned square must be fully covered
    const inv = M.inv(M.trs(0.37, 0.21, 17, 1, 1));
    let bad = 0, inside = 0;
    for (let y = 0; y < 240; y++) {
      for (let x = 0; x < 240; x++) {
        const p = M.ap(inv, (x + 0.5 - 120) / 1.9, (120 - y - 0.5) / 1.9);
        if (Math.abs(p.x) > 47 || Math.abs(p.y) > 47) continue;
        inside++;
        if (s.at(x, y)[3] !== 255) bad++;
      }
    }
    return { bad, inside };
  });
  assert.ok(holes.inside > 20000);
  assert.equal(holes.bad, 0, 'no seam pixels');
});

test('tints are cached by rounded colour, alpha is opacity, and blend modes composite', async () => {
  const r = await page.evaluate(async () => {
    await picture('w', 20, 20, fill('#fff'));
    tintCache.clear();
    const withColor = (color, blend = 'normal', bg = null) => {
      project([slot('s1', region('w'), { color, blend })]);
      return shot(40, 40, bg).at(20, 20);
    };
    const out = {};
    out.tinted = withColor('ff8080ff');
    out.copies = tintCache.size;
    const first = [...tintCache.values()][0];
    withColor(rgbaHex([1, 0.51, 0.49, 1]));
    out.reused = tintCache.size === 1 && [...tintCache.values()][0] === first;
    out.half = withColor('ffffff80');
    out.copiesAfterHalf = tintCache.size;
    out.hidden = withColor('ffffff00');
    const bg = '#808080';
    for (const blend of ['normal', 'additive', 'multiply', 'screen']) out[blend] = withColor('c86432ff', blend, bg);
    // new pixels under the same key never show the old tinted copy
    await picture('w', 20, 20, fill('#000'));
    out.replaced = withColor('ff8080ff');
    return out;
  });
  const close = (got, want, label) => got.forEach((v, i) => assert.ok(Math.abs(v - want[i]) <= 2, `${label}: ${got} vs ${want}`));
  close(r.tinted, [255, 128, 128, 255], 'tint');
  assert.equal(r.copies, 1);
  assert.ok(r.reused, 'a colour of the same 41-level key reuses the copy');
  close(r.half, [255, 255, 255, 128], 'half opacity');
  assert.equal(r.copiesAfterHalf, 1, 'white makes no copy');
  assert.deepEqual(r.hidden, [0, 0, 0, 0]);
  close(r.normal, [200, 100, 50, 255], 'normal');
  close(r.additive, [255, 228, 178, 255], 'additive');
  close(r.multiply, [100, 50, 25, 255], 'multiply');
  close(r.screen, [228, 178, 153, 255], 'screen');
  close(r.replaced, [0, 0, 0, 255], 'replaced picture');
});

test('masks clip up to their end slot, skipped slots included, and a second mask ends the first', async () => {
  const r = await page.evaluate(async () => {
    await picture('bar', 200, 20, fill('#00f'));
    const leftHalf = { type: 'clipping', pts: [{ x: -100, y: -100 }, { x: 0, y: -100 }, { x: 0, y: 100 }, { x: -100, y: 100 }] };
    const topHalf = { type: 'clipping', pts: [{ x: -100, y: 0 }, { x: 100, y: 0 }, { x: 100, y: 100 }, { x: -100, y: 100 }] };
    const bar = (id, y) => slot(id, region('bar', 0, y));
    // right-hand pixel of each bar: drawn (blue) or clipped away
    const rightOf = (s, ys) => ys.map((y) => s.at(150, 100 - y)[3] > 0);
    const out = {};
    project([slot('m', { ...leftHalf, end: 'p3' }), bar('p1', 60), bar('p2', 30), bar('p3', 0), bar('p4', -30)]);
    out.endThird = rightOf(shot(), [60, 30, 0, -30]);
    project([slot('m', leftHalf), bar('p1', 60), bar('p2', 30)]);
    out.noEnd = rightOf(shot(), [60, 30]);
    // the end slot is hidden or has no picture: the clip still stops there
    project([slot('m', { ...leftHalf, end: 'h' }), bar('p1', 60), slot('h', null), bar('p2', 30),
      slot('m2', { ...leftHalf, end: 'x' }), bar('p3', 0), slot('x', region('missing')), bar('p4', -30)]);
    out.skippedEnds = rightOf(shot(), [60, 30, 0, -30]);
    project([slot('m', leftHalf), bar('p1', 60), slot('m2', topHalf), bar('p2', 30), bar('p3', -30)]);
    const s = shot();
    out.second = [s.at(150, 70)[3] > 0, s.at(50, 100 + 30)[3] > 0, s.at(150, 100 + 30)[3] > 0];
    project([slot('m', { type: 'clipping', pts: [{ x: 0, y: 0 }, { x: 1, y: 1 }] }), bar('p1', 0)]);
    out.twoPoints = rightOf(shot(), [0]);
    return out;
  });
  assert.deepEqual(r.endThird, [false, false, false, true]);
  assert.deepEqual(r.noEnd, [false, false]);
  assert.deepEqual(r.skippedEnds, [false, true, false, true]);
  assert.deepEqual(r.second, [true, false, false], 'second mask clips to the top half only');
  assert.deepEqual(r.twoPoints, [true], 'a two-point mask clips nothing');
});

test('onion images show the pose before in red and after in green, fading with distance', async () => {
  const r = await page.evaluate(async () => {
    await picture('w', 20, 20, fill('#fff'));
    // the piece moves 100 px a second to the right; playhead at 1 s, one image each side, 9 frames apart
    project([slot('s1', region('w'))], { anims: [{ name: 'a', duration: 2, bones: { root: { translate: [{ t: 0, x: 0, y: 0, c: 'linear' }, { t: 2, x: 200, y: 0 }] } }, slots: {}, deform: {} }] });
    Object.assign(V, { time: 1, loop: false, onionCount: 1, onionStep: 9, mode: 'anim' });
    const cv = document.createElement('canvas');
    cv.width = 300; cv.height = 100;
    const cx = cv.getContext('2d');
    drawOnion({ z: 1, px: 50, py: 50 }, cx);
    const at = (x) => Array.from(cx.getImageData(x, 50, 1, 1).data);
    return { before: at(120), after: at(180), now: at(150) };
  });
  assert.ok(r.before[0] > r.before[1] && r.before[3] > 80, `before image reddish: ${r.before}`);
  assert.ok(r.after[1] > r.after[0] && r.after[3] > 80, `after image greenish: ${r.after}`);
  assert.equal(r.now[3], 0, 'the current pose is not part of the onion skin');
});

test('off-screen renders and contact sheets have their sizes and restore the animation', async () => {
  const r = await page.evaluate(async () => {
    project([slot('s1', region('quads'))]);
    S.anims.push({ name: 'b', duration: 1, bones: {}, slots: {}, deform: {} });
    ensureModel();
    V.anim = 0;
    const off = offscreen(computePose(false, 0), 320, 200, { caption: 'x', grid: true, axis: true, slotLabels: true, bones: true });
    const sheet = contactSheet(S.anims[1], 6);
    const cx = sheet.getContext('2d');
    const cell = (i) => Array.from(cx.getImageData((i % 4) * 300 + 150, Math.floor(i / 4) * 300 + 150, 1, 1).data)[3];
    const out = { off: [off.width, off.height], sheet: [sheet.width, sheet.height], cells: [0, 1, 5, 6, 7].map(cell), anim: V.anim };
    const real = sceneBounds;
    sceneBounds = () => { throw new Error('boom'); };
    try { contactSheet(S.anims[1], 2); } catch (e) { out.error = e.message; }
    sceneBounds = real;
    out.animAfterError = V.anim;
    return out;
  });
  assert.deepEqual(r.off, [320, 200]);
  assert.deepEqual(r.sheet, [1200, 600]);
  assert.deepEqual(r.cells, [255, 255, 255, 0, 0], 'cells past the sixth stay transparent');
  assert.equal(r.anim, 0);
  assert.equal(r.error, 'boom');
  assert.equal(r.animAfterError, 0, 'restored after a failure');
});

test('the image registry takes only image data URLs and builds alpha maps', async () => {
  const r = await page.evaluate(async () => {
    const out = {};
    const e = await picture('half', 4, 2, (cx) => { cx.fillStyle = '#000'; cx.fillRect(0, 0, 2, 2); });
    out.alpha = Array.from(e.alpha);
    out.at = [alphaAt(e, 1.5, 1.9), alphaAt(e, 3, 0), alphaAt(e, -1, 0), alphaAt(e, 4, 0)];
    out.errors = [];
    for (const src of ['http://127.0.0.1/x.png', 'data:text/html,<b>', 'javascript:1', 'data:image/png;base64,AAAA', '']) {
      await loadImageFromSrc('bad', src).then(() => out.errors.push('loaded'), (err) => out.errors.push(err.message));
    }
    out.kept = !!imageOf('half') && !imageOf('bad');
    return out;
  });
  assert.deepEqual(r.alpha, [255, 255, 0, 0, 255, 255, 0, 0]);
  assert.deepEqual(r.at, [255, 0, 0, 0]);
  assert.deepEqual(r.errors, Array(5).fill('Image illisible : bad'));
  assert.ok(r.kept);
});

test('the stage draws grid, axes, pieces and bones from the editor state', async () => {
  const r = await page.evaluate(() => {
    project([slot('s1', region('quads'))], { bones: [bone('root'), { ...bone('b1', 'root', 0, 0, 45), length: 200 }] });
    V.zoom = 1; V.panX = 0; V.panY = 0; V.showBones = true; V.sel = { kind: 'bone', id: 'b1' };
    render();
    const cv = document.getElementById('stage');
    const cx = cv.getContext('2d');
    const px = (x, y) => Array.from(cx.getImageData(x, y, 1, 1).data);
    const ox = Math.round(cv.width / 2), oy = Math.round(0.82 * cv.height);
    return { size: [cv.width, cv.height, cv.clientWidth], red: px(ox - 20, oy - 20), bone: px(ox + 100, oy - 100), far: px(5, 5) };
  });
  assert.ok(r.size[0] > 100 && r.size[0] === r.size[2], 'canvas sized to its box');
  assert.deepEqual(r.red.slice(0, 3), [255, 0, 0]);
  assert.notDeepEqual(r.bone, r.far, 'bone drawn along its direction');
});
