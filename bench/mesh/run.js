#!/usr/bin/env node
// Times, in headless Chromium on the built pages, cutSlotByBones of a 2048 × 2048
// character on 15 bones (and its pixel layout alone), and bindMesh of a 16 × 16
// mesh to the same 15 bones. Goals: the cut under 1 s, the binding under 20 ms.
'use strict';
const { launch } = require('../../tests/web/lib/browser.js');

async function main() {
  const env = await launch();
  try {
    const page = await env.page({ storage: { tw_help_seen: '1' } });
    await page.waitForFunction(() => typeof cutSlotByBones === 'function');
    const out = await page.evaluate(async () => {
      const N = 2048;
      const cv = document.createElement('canvas');
      cv.width = N; cv.height = N;
      const g = cv.getContext('2d');
      const limb = (x0, y0, x1, y1, w, col) => { g.strokeStyle = col; g.lineWidth = w; g.lineCap = 'round'; g.beginPath(); g.moveTo(x0, y0); g.lineTo(x1, y1); g.stroke(); };
      g.fillStyle = '#d9a441'; g.beginPath(); g.arc(1024, 330, 210, 0, 7); g.fill();
      limb(1024, 560, 1024, 1200, 420, '#3d7fd1');
      limb(820, 620, 560, 900, 130, '#c9475c'); limb(560, 900, 400, 1180, 110, '#c9475c');
      limb(1228, 620, 1488, 900, 130, '#c9475c'); limb(1488, 900, 1648, 1180, 110, '#c9475c');
      limb(900, 1250, 860, 1600, 170, '#4a9b5e'); limb(860, 1600, 840, 1950, 150, '#4a9b5e');
      limb(1148, 1250, 1188, 1600, 170, '#4a9b5e'); limb(1188, 1600, 1208, 1950, 150, '#4a9b5e');
      await loadImageFromSrc('perso', cv.toDataURL('image/png'));
      // Image pixel (u, v) lies at world (u - 1024, 1024 - v).
      const w = (u, v) => [u - 1024, 1024 - v];
      const segs = [[1024, 1200, 1024, 560], [1024, 560, 1024, 420], [1024, 420, 1024, 130],
        [820, 620, 560, 900], [560, 900, 400, 1180], [1228, 620, 1488, 900], [1488, 900, 1648, 1180],
        [900, 1250, 860, 1600], [860, 1600, 840, 1950], [1148, 1250, 1188, 1600], [1188, 1600, 1208, 1950],
        [400, 1180, 380, 1260], [1648, 1180, 1668, 1260], [840, 1950, 800, 2000], [1208, 1950, 1248, 2000]];
      const bones = [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 }];
      segs.forEach(([u0, v0, u1, v1], i) => {
        const [x0, y0] = w(u0, v0), [x1, y1] = w(u1, v1);
        bones.push({ id: 'b' + (i + 1), name: 'os' + i, parent: 'root', x: x0, y: y0, rotation: Math.atan2(y1 - y0, x1 - x0) * 180 / Math.PI, scaleX: 1, scaleY: 1, length: Math.hypot(x1 - x0, y1 - y0) });
      });
      S = { bones, slots: [{ id: 's1', name: 'perso', bone: 'root', attachment: 'perso', atts: { perso: { type: 'region', image: 'perso', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } } }],
        anims: [], cons: [], skins: [], events: [], mixes: [] };
      uid = 100;
      ensureModel();
      refreshAll();
      const cuts = [];
      let made = 0;
      for (let i = 0; i < 3; i++) {
        const t0 = performance.now();
        made = await cutSlotByBones(S.slots[0], 'perso', 12);
        cuts.push(performance.now() - t0);
        undo();
      }
      const im = imageOf('perso'), cx = newCanvas(N, N).getContext('2d');
      cx.drawImage(im.img, 0, 0);
      const rgba = cx.getImageData(0, 0, N, N).data;
      const alpha = new Uint8Array(N * N);
      for (let i = 0; i < alpha.length; i++) alpha[i] = rgba[4 * i + 3];
      const pose = computePose(false, 0);
      const bs = S.bones.filter((b) => b.parent != null).map((b) => boneSegment(pose, b));
      const layouts = [];
      for (let i = 0; i < 3; i++) {
        const t0 = performance.now();
        cutLayout(alpha, N, N, M.I, bs, 12);
        layouts.push(performance.now() - t0);
      }
      makeMesh(S.slots[0], 'perso', 16, 16);
      const ids = S.bones.filter((b) => b.parent != null).map((b) => b.id);
      const binds = [];
      for (let i = 0; i < 20; i++) {
        unbindMesh(S.slots[0], 'perso');
        const t0 = performance.now();
        bindMesh(S.slots[0], 'perso', ids);
        binds.push(performance.now() - t0);
      }
      return { cuts, made, layouts, binds };
    });
    const ms = (v) => v.toFixed(1) + ' ms';
    const best = (list) => Math.min(...list);
    console.log(`cutSlotByBones, 2048 x 2048, 15 bones, ${out.made} pieces: best ${ms(best(out.cuts))} of ${out.cuts.map(ms).join(', ')} (goal < 1000 ms)`);
    console.log(`  pixel layout alone (labels, islands, overlap): best ${ms(best(out.layouts))}`);
    console.log(`bindMesh, 16 x 16 mesh (289 vertices), 15 bones: best ${ms(best(out.binds))}, median ${ms(out.binds.sort((a, b) => a - b)[10])} (goal < 20 ms)`);
    if (page.errors.length) console.log('page errors:', page.errors);
  } finally {
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
