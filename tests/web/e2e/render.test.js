'use strict';
// Pixel checks of the scene renderer on generated pictures.
const test = require('node:test');
const assert = require('node:assert/strict');
const { launch } = require('../lib/browser.js');
const { installStageImage } = require('../lib/stage_image.js');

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
    // The way pieces are drawn: 'gl' as the stage does, 'canvas' as off-screen renders do.
    window.way = 'gl';
    // Runs draw(ctx, R) on a w × h canvas, transparent or of colour bg, and
    // returns its pixels, straight RGBA rows from the top.
    window.paint = (w, h, bg, draw) => {
      const cv = document.createElement('canvas');
      cv.width = w; cv.height = h;
      const cx = cv.getContext('2d');
      if (way === 'canvas') {
        if (bg) { cx.fillStyle = bg; cx.fillRect(0, 0, w, h); }
        draw(cx, null);
        return cx.getImageData(0, 0, w, h).data;
      }
      window.glCanvas = window.glCanvas || document.createElement('canvas');
      const R = glRendererFor(glCanvas);
      glBegin(R, w, h, bg ? colorOf(bg) : null);
      draw(cx, R);
      if (!glEnd(R)) throw new Error('not drawn');
      const raw = new Uint8Array(4 * w * h), d = new Uint8ClampedArray(4 * w * h);
      R.gl.readPixels(0, 0, w, h, R.gl.RGBA, R.gl.UNSIGNED_BYTE, raw);
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          const i = 4 * ((h - 1 - y) * w + x), o = 4 * (y * w + x), a = raw[i + 3];
          for (let k = 0; k < 3; k++) d[o + k] = a ? Math.round(raw[i + k] * 255 / a) : 0;
          d[o + 3] = a;
        }
      }
      return d;
    };
    // Draws the setup pose on a w × h canvas, world origin at its centre, and returns the pixels.
    window.shot = (w = 200, h = 200, bg = null, z = 1) => {
      const d = paint(w, h, bg, (cx, R) => drawScene(cx, { z, px: w / 2, py: h / 2 }, computePose(false, 0), { gl: R }));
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
  await page.evaluate(installStageImage);
});
test.after(() => env && env.close());

// The stage draws pieces with WebGL; off-screen renders draw them through the
// 2D canvas. Pixel checks run on both.
const PATHS = ['gl', 'canvas'];
const pathName = (path) => (path === 'gl' ? 'with WebGL' : 'through the canvas');

const RED = [255, 0, 0, 255], GREEN = [0, 255, 0, 255], BLUE = [0, 0, 255, 255], YELLOW = [255, 255, 0, 255];

test('a four-colour region lands in the right quadrants when turned or mirrored', async () => {
  const cases = [
    ['rotation 0', [0, 1, 1], [RED, GREEN, BLUE, YELLOW]],
    ['rotation 90', [90, 1, 1], [GREEN, YELLOW, RED, BLUE]],
    ['scaleY -1', [0, 1, -1], [BLUE, YELLOW, RED, GREEN]],
  ];
  for (const path of PATHS) {
    for (const [label, [rot, sx, sy], want] of cases) {
      const got = await page.evaluate(([rot, sx, sy, path]) => {
        way = path;
        project([slot('s1', region('quads', 0, 0, rot, sx, sy))]);
        const s = shot();
        // top-left, top-right, bottom-left, bottom-right of the picture's place on the canvas
        return [s.at(80, 80), s.at(120, 80), s.at(80, 120), s.at(120, 120), s.at(30, 30)];
      }, [rot, sx, sy, path]);
      assert.deepEqual(got, [...want, [0, 0, 0, 0]], `${label}, ${pathName(path)}`);
    }
    // a piece across the canvas's left and top edges is cut there, not carried over
    const wrapped = await page.evaluate((path) => {
      way = path;
      project([slot('s1', region('quads', -100, 100))]);
      const s = shot();
      return [s.at(10, 10)[3], s.at(199, 10)[3], s.at(10, 199)[3], s.at(199, 199)[3]];
    }, path);
    assert.deepEqual(wrapped, [255, 0, 0, 0], pathName(path));
  }
});

test('meshes match the region they were made from and show no seams', async () => {
  for (const path of PATHS) {
    const diff = await page.evaluate((path) => {
      way = path;
      project([slot('s1', region('quads', 3, -7, 30))]);
      const a = shot();
      project([slot('s1', gridMesh('quads', 80, 80, 1, 1))], { bones: [bone('root', null, 3, -7, 30)] });
      const b = shot();
      let off = 0;
      for (let i = 0; i < a.d.length; i += 4) {
        if (Math.max(...[0, 1, 2, 3].map((k) => Math.abs(a.d[i + k] - b.d[i + k]))) > 8) off++;
      }
      return off;
    }, path);
    // only the 1.1 px push-out along the outline may differ
    assert.ok(diff < 4 * 80 * 2.5, `pixels that differ from the region (${pathName(path)}): ${diff}`);
    const holes = await page.evaluate(async (path) => {
      way = path;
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
    }, path);
    assert.ok(holes.inside > 20000);
    assert.equal(holes.bad, 0, `no seam pixels (${pathName(path)})`);
  }
});

test('meshes drawn with WebGL match the canvas drawing, and half-opaque ones show neither seams nor overlaps', async () => {
  const r = await page.evaluate(async () => {
    await picture('blend', 120, 90, (cx, w, h) => {
      const g = cx.createLinearGradient(0, 0, w, h);
      g.addColorStop(0, '#e03c1f'); g.addColorStop(0.5, '#29c46a'); g.addColorStop(1, '#2f5bd8');
      cx.fillStyle = g;
      cx.beginPath(); cx.ellipse(w / 2, h / 2, w / 2 - 4, h / 2 - 4, 0, 0, 2 * Math.PI); cx.fill();
    });
    // a bent, turned grid: every triangle has its own mapping. Opaque and
    // untinted, since the canvas drawing's overlapping triangles darken a faded
    // piece along its inner edges and its tinted copies lighten soft edges.
    // Here both must agree.
    const mesh = gridMesh('blend', 120, 90, 10, 10);
    mesh.verts = mesh.verts.map((v, i) => (i % 2 ? v + 9 * Math.sin(mesh.verts[i - 1] / 23) : v * (1 + mesh.verts[i + 1] / 300)));
    project([slot('s1', mesh)], { bones: [bone('root', null, 4.3, -2.6, 23)] });
    const pair = ['gl', 'canvas'].map((path) => { way = path; return shot(220, 220, '#404858', 1.3).d; });
    let off = 0, sum = 0;
    for (let i = 0; i < pair[0].length; i++) {
      const d = Math.abs(pair[0][i] - pair[1][i]);
      sum += d;
      if (d > 12) off++;
    }
    // half opacity over a turned white grid: one layer of paint everywhere inside
    way = 'gl';
    await picture('white', 100, 100, fill('#fff'));
    project([slot('s1', gridMesh('white', 100, 100, 10, 10), { color: 'ffffff80' })], { bones: [bone('root', null, 0.37, 0.21, 17)] });
    const s = shot(240, 240, null, 1.9);
    const inv = M.inv(M.trs(0.37, 0.21, 17, 1, 1));
    const alphas = new Set();
    for (let y = 0; y < 240; y++) {
      for (let x = 0; x < 240; x++) {
        const p = M.ap(inv, (x + 0.5 - 120) / 1.9, (120 - y - 0.5) / 1.9);
        if (Math.abs(p.x) <= 47 && Math.abs(p.y) <= 47) alphas.add(s.at(x, y)[3]);
      }
    }
    return { off, mean: sum / pair[0].length, alphas: [...alphas] };
  });
  assert.ok(r.off < 300, `channels far from the canvas drawing: ${r.off}`);
  assert.ok(r.mean < 1, `mean difference ${r.mean}`);
  assert.deepEqual(r.alphas, [128]);
});

test('tints are cached by rounded colour, alpha is opacity, and blend modes composite', async () => {
  for (const path of PATHS) {
    const r = await page.evaluate(async (path) => {
      way = path;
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
    }, path);
    const close = (got, want, label) => got.forEach((v, i) => assert.ok(Math.abs(v - want[i]) <= 2, `${label}, ${pathName(path)}: ${got} vs ${want}`));
    close(r.tinted, [255, 128, 128, 255], 'tint');
    close(r.half, [255, 255, 255, 128], 'half opacity');
    if (path === 'canvas') {
      // tinted copies are the canvas drawing's; the rasteriser tints as it samples
      assert.equal(r.copies, 1);
      assert.ok(r.reused, 'a colour of the same 41-level key reuses the copy');
      assert.equal(r.copiesAfterHalf, 1, 'white makes no copy');
    }
    assert.deepEqual(r.hidden, [0, 0, 0, 0]);
    close(r.normal, [200, 100, 50, 255], 'normal');
    close(r.additive, [255, 228, 178, 255], 'additive');
    close(r.multiply, [100, 50, 25, 255], 'multiply');
    close(r.screen, [228, 178, 153, 255], 'screen');
    close(r.replaced, [0, 0, 0, 255], 'replaced picture');
  }
});

test('masks clip up to their end slot, skipped slots included, and a mask met while one clips is skipped', async () => {
  for (const path of PATHS) {
    const r = await page.evaluate(async (path) => {
      way = path;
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
    }, path);
    const label = pathName(path);
    assert.deepEqual(r.endThird, [false, false, false, true], label);
    assert.deepEqual(r.noEnd, [false, false], label);
    assert.deepEqual(r.skippedEnds, [false, true, false, true], label);
    assert.deepEqual(r.second, [false, true, false], `the first mask goes on clipping to the left half, the second is skipped, ${label}`);
    assert.deepEqual(r.twoPoints, [true], `a two-point mask clips nothing, ${label}`);
  }
});

test('mask edges are smoothed as the canvas clips, and a mask off the canvas hides what it clips', async () => {
  const r = await page.evaluate(async () => {
    await picture('white', 160, 160, fill('#fff'));
    const slant = { type: 'clipping', pts: [{ x: -80, y: -80 }, { x: 30, y: -80 }, { x: -10, y: 80 }, { x: -80, y: 80 }] };
    const away = { type: 'clipping', pts: [{ x: 500, y: 500 }, { x: 600, y: 500 }, { x: 600, y: 600 }] };
    const alphas = (mask) => {
      project([slot('m', mask), slot('p', region('white'))]);
      return Array.from(shot().d.filter((_, i) => i % 4 === 3));
    };
    const out = {};
    for (const path of ['gl', 'canvas']) {
      way = path;
      out[path] = { slant: alphas(slant), away: alphas(away).some((a) => a > 0) };
    }
    const worst = Math.max(...out.gl.slant.map((a, i) => Math.abs(a - out.canvas.slant[i])));
    return { worst, away: [out.gl.away, out.canvas.away] };
  });
  assert.ok(r.worst <= 3, `largest alpha difference from the canvas clip: ${r.worst}`);
  assert.deepEqual(r.away, [false, false]);
});

test('onion images show the pose before in red and after in green, fading with distance', async () => {
  // with WebGL (a multiply piece alone over nothing shows as itself) and
  // through the canvas: one picture
  const ways = [['gl', 'normal'], ['gl', 'multiply'], ['canvas', 'normal'], ['canvas', 'multiply']];
  const seen = [];
  for (const [path, blend] of ways) {
    const r = await page.evaluate(async ([path, blend]) => {
      way = path;
      await picture('w', 20, 20, fill('#fff'));
      // the piece moves 100 px a second to the right; playhead at 1 s, one image each side, 9 frames apart
      project([slot('s1', region('w'), { blend })], { anims: [{ name: 'a', duration: 2, bones: { root: { translate: [{ t: 0, x: 0, y: 0, c: 'linear' }, { t: 2, x: 200, y: 0 }] } }, slots: {}, deform: {} }] });
      Object.assign(V, { time: 1, loop: false, onionCount: 1, onionStep: 9, mode: 'anim' });
      const d = paint(300, 100, null, (cx, R) => drawOnion({ z: 1, px: 50, py: 50 }, cx, R));
      const at = (x) => Array.from(d.slice(4 * (50 * 300 + x), 4 * (50 * 300 + x) + 4));
      return { before: at(120), after: at(180), now: at(150) };
    }, [path, blend]);
    const label = `${pathName(path)}, ${blend}`;
    assert.ok(r.before[0] > r.before[1] && r.before[3] > 80, `before image reddish (${label}): ${r.before}`);
    assert.ok(r.after[1] > r.after[0] && r.after[3] > 80, `after image greenish (${label}): ${r.after}`);
    assert.equal(r.now[3], 0, 'the current pose is not part of the onion skin');
    seen.push([...r.before, ...r.after]);
  }
  for (const other of seen.slice(1)) other.forEach((v, k) => assert.ok(Math.abs(v - seen[0][k]) <= 3, `${other} vs ${seen[0]}`));
});

test('the stage keeps its onion images until a key, the time or the view changes', async () => {
  const r = await page.evaluate(async () => {
    await picture('w', 20, 20, fill('#fff'));
    project([slot('s1', region('w'))], { anims: [{ name: 'a', duration: 2, bones: { root: { translate: [{ t: 0, x: 0, y: 0, c: 'linear' }, { t: 2, x: 200, y: 0 }] } }, slots: {}, deform: {} }] });
    Object.assign(V, { time: 1, loop: false, onionCount: 1, onionStep: 9, mode: 'anim' });
    const cx = Object.assign(document.createElement('canvas'), { width: 300, height: 100 }).getContext('2d');
    window.glCanvas = window.glCanvas || document.createElement('canvas');
    const R = glRendererFor(glCanvas);
    let view = { z: 1, px: 50, py: 50 };
    // the onion layer the frame used, and the red at x
    const frame = (x) => {
      if (!drawStageGL(R, cx, view, computePose(true, V.time), {}, true)) throw new Error('not drawn');
      const px = new Uint8Array(4);
      R.gl.readPixels(x, 49, 1, 1, R.gl.RGBA, R.gl.UNSIGNED_BYTE, px);
      return { L: R.onion, red: px[0] - px[1] };
    };
    // the frame that lays the onion images out first shows the rest as any frame does
    // (a grid line at x = 250, away from the onion images)
    const gridAt = (onion, x = 250) => {
      if (!drawStageGL(R, cx, view, computePose(true, V.time), {}, onion)) throw new Error('not drawn');
      const px = new Uint8Array(4);
      R.gl.readPixels(x, 20, 1, 1, R.gl.RGBA, R.gl.UNSIGNED_BYTE, px);
      return Array.from(px).join();
    };
    const line = gridAt(false);
    if (line === gridAt(false, 260)) throw new Error('no grid line at x = 250');
    const first = frame(120), again = frame(120), bg = frame(10).red;
    const shows = (f) => f.red > bg + 20;
    R.onion = null;
    const out = { kept: again.L === first.L && Math.abs(again.red - first.red) <= 2, shows: shows(first), rest: gridAt(true) === line };
    // the key moves the image before up, out of the row looked at
    setKey(S.anims[0].bones.root.translate, 0, { x: 0, y: 30 });
    const keyed = frame(120);
    out.key = keyed.L !== again.L && !shows(keyed);
    setKey(S.anims[0].bones.root.translate, 0, { x: 0, y: 0 });
    V.time = 1.5;
    const later = frame(170);
    out.time = later.L !== keyed.L && shows(later) && !shows(frame(120));
    view = { z: 1, px: 80, py: 50 };
    const moved = frame(200);
    out.view = moved.L !== later.L && shows(moved);
    out.keptAfter = frame(200).L === moved.L;
    return out;
  });
  assert.deepEqual(r, { kept: true, shows: true, rest: true, key: true, time: true, view: true, keptAfter: true });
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
    const cv = document.getElementById('stage'), img = stageImage();
    const px = (x, y) => Array.from(img.data.slice(4 * (y * img.width + x), 4 * (y * img.width + x) + 4));
    const ox = Math.round(cv.width / 2), oy = Math.round(0.82 * cv.height);
    return { size: [cv.width, cv.height, cv.clientWidth], red: px(ox - 20, oy - 20), bone: px(ox + 100, oy - 100), far: px(5, 5) };
  });
  assert.ok(r.size[0] > 100 && r.size[0] === r.size[2], 'canvas sized to its box');
  assert.deepEqual(r.red.slice(0, 3), [255, 0, 0]);
  assert.notDeepEqual(r.bone, r.far, 'bone drawn along its direction');
});

// The first frame is drawn before the WebGL context exists; the next one, unasked, through it.
test('the editor opens on a stage drawn through its own canvas, then through WebGL, the same to see', async () => {
  const firstFrame = () => {
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (cb) => raf((t) => {
      cb(t);
      const cv = document.getElementById('stage');
      if (window.firstSeen || !window.tarnwick || !cv || cv.width < 100) return;
      window.firstSeen = { gl: !!glRenderers.get(document.getElementById('stageGL')), px: Array.from(cv.getContext('2d').getImageData(3, 3, 1, 1).data) };
    });
  };
  const fresh = await env.page({ storage: { tw_help_seen: '1' }, init: firstFrame });
  await fresh.waitForFunction(() => window.firstSeen && glRenderers.get(document.getElementById('stageGL')));
  await fresh.evaluate(installStageImage);
  const r = await fresh.evaluate(() => ({
    first: firstSeen,
    now: Array.from(stageImage().data.slice(4 * (3 * document.getElementById('stage').width + 3), 4 * (3 * document.getElementById('stage').width + 3) + 4)),
    overlay: document.getElementById('stage').getContext('2d').getImageData(3, 3, 1, 1).data[3],
  }));
  assert.equal(r.first.gl, false, 'no WebGL context for the first frame');
  assert.equal(r.first.px[3], 255, 'the first frame fills the stage canvas');
  assert.equal(r.overlay, 0, 'then the stage canvas holds only the overlays');
  assert.deepEqual(r.now, r.first.px);
  assert.deepEqual(fresh.errors, []);
});

// A large picture goes to the card a band a frame: those frames leave it out,
// still through WebGL, and once whole it is drawn there as any other.
test('a large picture reaches the stage over several frames, then shows whole through WebGL', async () => {
  const r = await page.evaluate(async () => {
    await picture('large', 1600, 1000, quads);
    Object.assign(V, { zoom: 0.25, panX: 0, panY: 0, showBones: false, sel: null, mode: 'setup', onion: false });
    const cv = document.getElementById('stage'), R = glRendererFor(document.getElementById('stageGL'));
    const ox = Math.round(cv.width / 2), oy = Math.round(0.82 * cv.height);
    const look = () => {
      const img = stageImage(), at = (x, y) => Array.from(img.data.slice(4 * (y * img.width + x), 4 * (y * img.width + x) + 3));
      return { tl: at(ox - 50, oy - 30), br: at(ox + 50, oy + 30), overlay: cv.getContext('2d').getImageData(ox - 50, oy - 30, 1, 1).data[3] };
    };
    const keep = GL_UPLOAD_MS;
    GL_UPLOAD_MS = -1;   // one band a frame, however fast the machine
    try {
      project([slot('s1', region('large'))]);
      const first = look();
      let frames = 0;
      while (R.uploading) { await new Promise((res) => requestAnimationFrame(res)); frames++; }
      return { first, frames, whole: look() };
    } finally { GL_UPLOAD_MS = keep; }
  });
  assert.equal(r.first.overlay, 0, 'the frames before go through WebGL');
  assert.notDeepEqual(r.first.tl, [255, 0, 0], 'the picture left out until whole');
  assert.ok(r.frames > 1, `uploaded over ${r.frames} frames`);
  assert.deepEqual(r.whole, { tl: [255, 0, 0], br: [255, 255, 0], overlay: 0 });
});

test('the stage draws with WebGL under its overlays, and through its own canvas when WebGL cannot', async () => {
  const r = await page.evaluate(async () => {
    project([slot('s1', region('quads'))]);
    Object.assign(V, { zoom: 1, panX: 0, panY: 0, showBones: false, sel: null, mode: 'setup', onion: false });
    const cv = document.getElementById('stage'), under = document.getElementById('stageGL');
    const x = Math.round(cv.width / 2) - 20, y = Math.round(0.82 * cv.height) - 20;
    // what the user sees there, and how opaque the overlay canvas is there
    const look = () => {
      const img = stageImage();
      return [...img.data.slice(4 * (y * img.width + x), 4 * (y * img.width + x) + 3), cv.getContext('2d').getImageData(x, y, 1, 1).data[3]];
    };
    const out = { gl: look() };
    // wider than any texture may be: that frame goes through the canvas
    const gl = glRendererFor(under).gl;
    await picture('wide', gl.getParameter(gl.MAX_TEXTURE_SIZE) + 8, 4, fill('#0f0'));
    project([slot('s1', region('quads')), slot('s2', region('wide', 0, 300))]);
    out.tooWide = look();
    project([slot('s1', region('quads'))]);
    out.again = look();
    // a lost context redraws the stage by itself, through its own canvas
    const lost = new Promise((res) => under.addEventListener('webglcontextlost', res, { once: true }));
    gl.getExtension('WEBGL_lose_context').loseContext();
    await lost;
    await new Promise((res) => requestAnimationFrame(() => requestAnimationFrame(res)));
    out.redrawn = Array.from(cv.getContext('2d').getImageData(x, y, 1, 1).data);
    out.lost = look();
    return out;
  });
  assert.deepEqual(r.gl, [255, 0, 0, 0], 'red, with nothing on the overlay canvas');
  assert.deepEqual(r.tooWide, [255, 0, 0, 255], 'drawn on the stage canvas itself');
  assert.deepEqual(r.again, [255, 0, 0, 0]);
  assert.deepEqual(r.redrawn, [255, 0, 0, 255]);
  assert.deepEqual(r.lost, [255, 0, 0, 255]);
});

test('picture edges are smoothed over about a pixel at any zoom, and textures leave the card when unused or over budget', async () => {
  for (const path of PATHS) {
    const r = await page.evaluate(async (path) => {
      way = path;
      await picture('white', 40, 40, fill('#fff'));
      // pixels neither empty nor full, turned at zoom 1, 4 and 0.5
      const partial = (z) => {
        project([slot('s1', region('white', 0, 0, 30))]);
        const s = shot(240, 240, null, z);
        let n = 0;
        for (let i = 3; i < s.d.length; i += 4) if (s.d[i] > 20 && s.d[i] < 235) n++;
        return n;
      };
      return [1, 4, 0.5].map(partial);
    }, path);
    // the outline of the 40-unit square: 160, 640 and 80 pixels long
    const [one, four, half] = r;
    assert.ok(one > 100 && one < 400, `edge pixels at zoom 1 (${pathName(path)}): ${one}`);
    assert.ok(four > 400 && four < 1400, `edge pixels at zoom 4, not a blur (${pathName(path)}): ${four}`);
    assert.ok(half > 50 && half < 250, `edge pixels at zoom 0.5 (${pathName(path)}): ${half}`);
  }
  // turned under a squashed bone the picture is sheared, down to a sliver: its edges still fade like the canvas's
  const sheared = await page.evaluate(() => [0.3, 0.15, 0.08].map((sy) => {
    const alphas = (path) => {
      way = path;
      project([slot('s1', region('white', 0, 0, 40))], { bones: [{ ...bone('root'), scaleY: sy }] });
      return shot(100, 100).d.filter((_, i) => i % 4 === 3);
    };
    const gl = alphas('gl'), cv = alphas('canvas');
    return { cut: gl.filter((a, i) => a === 0 && cv[i] > 32).length, off: gl.filter((a, i) => Math.abs(a - cv[i]) > 48).length };
  }));
  sheared.forEach(({ cut, off }, i) => {
    assert.equal(cut, 0, `pixels of the canvas drawing cut away, shear ${i}`);
    assert.ok(off <= 4, `pixels far from the canvas drawing, shear ${i}: ${off}`);
  });
  const r = await page.evaluate(async () => {
    way = 'gl';
    const keep = [GL_TEX_BUDGET, GL_TEX_IDLE];
    for (let i = 0; i < 4; i++) await picture('p' + i, 20, 20, fill('#00f'));
    const R = glRendererFor(glCanvas), drawn = (keys) => {
      project(keys.map((k, i) => slot('s' + i, region(k))));
      shot(40, 40);
      return [R.tex.size, R.texels, R.pages.length];
    };
    GL_TEX_BUDGET = 0;
    const out = { empty: drawn([]) };
    GL_TEX_BUDGET = 2 * 400;   // two 20 × 20 pictures
    GL_TEX_IDLE = 1e9;
    out.three = drawn(['p0', 'p1', 'p2']);   // all drawn this frame: all kept
    out.next = drawn(['p3']);                 // the least recent go down to the budget
    GL_TEX_BUDGET = 1e9;
    out.kept = drawn(['p0']);
    GL_TEX_IDLE = 0;
    out.idle = drawn(['p1']);
    out.none = drawn([]);
    [GL_TEX_BUDGET, GL_TEX_IDLE] = keep;
    return out;
  });
  assert.deepEqual(r.empty, [0, 0, 0]);
  assert.deepEqual(r.three, [3, 3 * 400, 1], 'small pictures share a texture page');
  assert.deepEqual(r.next, [2, 2 * 400, 1]);
  assert.deepEqual(r.kept, [3, 3 * 400, 1], 'recently drawn pictures stay');
  assert.deepEqual(r.idle, [1, 400, 1], 'the others go once idle long enough');
  assert.deepEqual(r.none, [0, 0, 0], 'a page goes with its last picture');
});

test('pieces of pictures sharing a texture page take one draw call, and no picture bleeds into its neighbour', async () => {
  const r = await page.evaluate(async () => {
    way = 'gl';
    await picture('pageRed', 16, 16, fill('#f00'));
    await picture('pageBlue', 16, 16, fill('#00f'));
    await picture('pageBig', 1500, 8, fill('#0f0'));
    project([slot('s1', region('pageRed', -20, 0)), slot('s2', region('pageBlue', 20, 0)), slot('s3', region('pageRed', 0, 20, 30))]);
    const R = glRendererFor(glCanvas), gl = R.gl, draw = gl.drawElements;
    let calls = 0;
    gl.drawElements = function (...a) { calls++; return draw.apply(this, a); };
    let s;
    try {
      s = shot(400, 400, null, 5);
      const one = calls;
      project([slot('s1', region('pageRed', -20, 0)), slot('s2', region('pageBig', 0, -30, 0, 0.01, 1))]);
      calls = 0;
      shot(100, 100);
      return { one, two: calls, mixed: s.d.filter((_, i) => i % 4 === 0 && s.d[i] > 0 && s.d[i + 2] > 0).length,
        red: s.d.filter((_, i) => i % 4 === 0 && s.d[i] > 200 && s.d[i + 3] > 200).length,
        shared: R.tex.get(images.pageRed.img).page === R.tex.get(images.pageBlue.img).page, big: R.tex.get(images.pageBig.img).page };
    } finally {
      gl.drawElements = draw;
    }
  });
  assert.equal(r.shared, true);
  assert.equal(r.one, 1, 'three pieces, two pictures, one call');
  assert.ok(r.red > 2 * 60 * 60, `${r.red} red pixels`);
  assert.equal(r.mixed, 0, 'no edge pixel takes the colour of the picture beside it');
  assert.equal(r.big, null, 'a large picture keeps a texture of its own');
  assert.equal(r.two, 2);
});
