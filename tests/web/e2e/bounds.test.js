'use strict';
// What a project may hold at its bounds stays usable: long names are refused on
// opening and cut where panels show them; a mesh at the vertex bound is drawn on a
// stage without WebGL by a bounded number of triangles, and still looks the same.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { launch } = require('../lib/browser.js');

let env;
test.before(async () => { env = await launch(); });
test.after(() => env && env.close());

const editor = () => env.page({ storage: { tw_help_seen: '1' } });

// The project as saved, with one more bone and the first animation renamed.
function openNamed(page, boneName, animName) {
  return page.evaluate(async ([b, a]) => {
    const obj = JSON.parse(JSON.stringify(saveProjectData()));
    const name = (n) => (typeof n === 'number' ? 'n'.repeat(n) : n);
    obj.S.bones.push({ id: 'b1', name: name(b), parent: obj.S.bones[0].id, x: 0, y: 0, rotation: 0, length: 50, scaleX: 1, scaleY: 1 });
    obj.S.anims[0].name = name(a);
    try { await loadProject(obj); return 'ok'; } catch (e) { return e.message; }
  }, [boneName, animName]);
}

test('a project of 10 MiB names is refused and the open one kept; names at the bound are cut where shown', async () => {
  const page = await editor();
  const before = await page.evaluate(() => JSON.stringify(S));
  assert.equal(await openNamed(page, 10 << 20, 'idle'),
    'Projet illisible : nom d’os de plus de 256 caractères (« ' + 'n'.repeat(39) + '… »). Le projet ouvert est conservé.');
  assert.equal(await page.evaluate(() => JSON.stringify(S)), before);
  const long = 'b'.repeat(256);
  assert.equal(await openNamed(page, long, 'a'.repeat(256)), 'ok');
  const shown = await page.evaluate(() => {
    V.sel = { kind: 'bone', id: 'b1' };
    refreshAll();
    const row = [...document.querySelectorAll('#tree .it')].find((r) => r.textContent.startsWith('bbb'));
    return {
      row: row.textContent, title: row.title, anim: $id('animSel').options[0].textContent, animTitle: $id('animSel').title,
      parents: [...document.querySelectorAll('#insp option')].map((o) => o.textContent.length),
    };
  });
  assert.equal(shown.row, 'b'.repeat(63) + '…');
  assert.equal(shown.title, long);
  assert.equal(shown.anim, 'a'.repeat(63) + '…');
  assert.equal(shown.animTitle, 'a'.repeat(256));
  assert.ok(shown.parents.every((n) => n <= 64), 'bone choices cut: ' + shown.parents);
  assert.deepEqual(page.errors, []);
});

// A user typing a name longer than a project keeps: the field takes 256 characters,
// and the project saved with it opens again.
test('a long name typed in a field is cut at the bound, and the saved project opens again', async () => {
  const page = await editor();
  await page.click('#bAddBone');
  const input = page.locator('#insp label.f', { hasText: 'Nom' }).locator('input').first();
  await input.click();
  await input.press('Control+A');
  await input.pressSequentially('o'.repeat(300));
  await input.press('Enter');
  await page.waitForFunction(() => S.bones.some((b) => b.name.startsWith('ooo')));
  assert.equal(await page.evaluate(() => S.bones.find((b) => b.name.startsWith('ooo')).name), 'o'.repeat(256));
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('#bSave')]);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-bounds-')), dl.suggestedFilename());
  await dl.saveAs(file);
  const fresh = await editor();
  await fresh.setInputFiles('#fProject', file);
  await fresh.waitForFunction(() => { const t = document.querySelector('.toast'); return t && !t.hidden && /^Projet/.test(t.textContent); });
  assert.equal(await fresh.evaluate(() => document.querySelector('.toast').textContent), 'Projet ouvert.');
  assert.ok(await fresh.evaluate(() => S.bones.some((b) => b.name === 'o'.repeat(256))));
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
  assert.deepEqual(page.errors, []);
  assert.deepEqual(fresh.errors, []);
});

// A 140 × 140 grid (19 881 vertices, 117 600 triangle indices), bent along a wave.
function bigMesh(page) {
  return page.evaluate(async () => {
    const n = 140, uvs = [], verts = [], tris = [];
    for (let y = 0; y <= n; y++) {
      for (let x = 0; x <= n; x++) { uvs.push(x / n, y / n); verts.push(3 * x - 1.5 * n + 20 * Math.sin(y / 12), 3 * (n - y) + 15 * Math.sin(x / 15)); }
    }
    for (let y = 0; y < n; y++) {
      for (let x = 0; x < n; x++) { const a = y * (n + 1) + x, b = a + 1, c = a + n + 1; tris.push(a, b, c, b, c + 1, c); }
    }
    const cv = document.createElement('canvas');
    cv.width = cv.height = 256;
    const cx = cv.getContext('2d'), g = cx.createLinearGradient(0, 0, 256, 256);
    g.addColorStop(0, '#d04020'); g.addColorStop(1, '#2050d0');
    cx.fillStyle = g;
    cx.beginPath(); cx.ellipse(128, 128, 120, 100, 0.3, 0, 2 * Math.PI); cx.fill();
    await loadImageFromSrc('m', cv.toDataURL('image/png'));
    S.slots.push({ id: 'sm', name: 'm', bone: S.bones[0].id, attachment: 'm', atts: { m: { type: 'mesh', image: 'm', uvs, verts, tris } } });
    refreshAll();
    fit();
  });
}

test('a mesh at the vertex bound on a stage without WebGL: bounded triangles a frame, the same picture', async () => {
  const page = await editor();
  await bigMesh(page);
  const r = await page.evaluate(() => {
    window.glRendererFor = () => null;
    V.sel = null;
    V.showBones = false;
    let tris = 0;
    const draw = drawTri;
    window.drawTri = (...a) => { tris++; return draw(...a); };
    render();
    window.drawTri = draw;
    const cv = document.getElementById('stage'), W = cv.width, H = cv.height;
    const stage = cv.getContext('2d').getImageData(0, 0, W, H).data;
    // every triangle drawn, as off-screen renders do, on a canvas of the same view
    const full = document.createElement('canvas');
    full.width = W; full.height = H;
    const fx = full.getContext('2d');
    fx.fillStyle = cssVar('--stage'); fx.fillRect(0, 0, W, H);
    drawGrid(fx, stageView(cv, resizeCanvas(cv)), W, H);
    drawScene(fx, stageView(cv, resizeCanvas(cv)), computePose(false, 0), {});
    const want = fx.getImageData(0, 0, W, H).data;
    let off = 0;
    for (let i = 0; i < want.length; i += 4) {
      const d = Math.max(Math.abs(stage[i] - want[i]), Math.abs(stage[i + 1] - want[i + 1]), Math.abs(stage[i + 2] - want[i + 2]));
      if (d > 40) off++;
    }
    return { tris, off, pixels: W * H };
  });
  assert.ok(r.tris > 0 && r.tris <= 2 * 40 * 40, 'textured triangles drawn in the frame: ' + r.tris);
  assert.ok(r.off / r.pixels < 0.01, `pixels far from the full drawing: ${r.off} of ${r.pixels}`);
  assert.deepEqual(page.errors, []);
});
