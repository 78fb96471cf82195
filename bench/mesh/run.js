#!/usr/bin/env node
// Times, in headless Chromium on the built pages, cutSlotByBones of a 2048 × 2048
// character on 15 bones (and its pixel layout alone), and bindMesh of a 16 × 16
// mesh to the same 15 bones, then to 2000. Goals: the cut under 1 s, the binding under
// 20 ms (15 bones) and 200 ms (2000).
'use strict';
const { launch } = require('../../tests/web/lib/browser.js');
const { cutCharacter } = require('./character.js');

async function main() {
  const env = await launch();
  try {
    const page = await env.page({ storage: { tw_help_seen: '1' } });
    await page.waitForFunction(() => typeof cutSlotByBones === 'function');
    await page.evaluate(cutCharacter);
    const out = await page.evaluate(async () => {
      const N = 2048;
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
      const timeBinds = (boneIds, n) => Array.from({ length: n }, () => {
        unbindMesh(S.slots[0], 'perso');
        const t0 = performance.now();
        bindMesh(S.slots[0], 'perso', boneIds);
        return performance.now() - t0;
      });
      const binds = timeBinds(ids, 20);
      // 2000 ticked bones: the 15 and as many more spread over the piece.
      for (let i = S.bones.length; i < 2000; i++) S.bones.push({ id: 'x' + i, name: 'x' + i, parent: S.bones[0].id, x: (i * 37) % 1000 - 500, y: (i * 53) % 1000 - 500, rotation: i % 360, scaleX: 1, scaleY: 1, shearX: 0, shearY: 0, length: 30 });
      modelChanged();
      const all = S.bones.filter((b) => b.parent != null).map((b) => b.id);
      const wide = timeBinds(all, 5);
      return { cuts, made, layouts, binds, wide, bones: all.length };
    });
    const ms = (v) => v.toFixed(1) + ' ms';
    const best = (list) => Math.min(...list);
    console.log(`cutSlotByBones, 2048 x 2048, 15 bones, ${out.made} pieces: best ${ms(best(out.cuts))} of ${out.cuts.map(ms).join(', ')} (goal < 1000 ms)`);
    console.log(`  pixel layout alone (labels, islands, overlap): best ${ms(best(out.layouts))}`);
    console.log(`bindMesh, 16 x 16 mesh (289 vertices), 15 bones: best ${ms(best(out.binds))}, median ${ms(out.binds.sort((a, b) => a - b)[10])} (goal < 20 ms)`);
    console.log(`bindMesh, the same mesh, ${out.bones} bones: best ${ms(best(out.wide))}, median ${ms(out.wide.sort((a, b) => a - b)[2])} (goal < 200 ms)`);
    if (page.errors.length) console.log('page errors:', page.errors);
  } finally {
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
