// Milliseconds of "Prolonger les bords" in headless Chromium on a 2048 × 2048
// piece with a 30 % margin (a 3276 × 3276 working canvas, ring radius 164): the
// whole click (ring, mask drawn, dialog repainted) and the ring computation alone.
// Figures follow the machine's load: the load average is printed first.
// Usage: node bench/fill/run.js
'use strict';
const os = require('node:os');
const { launch } = require('../../tests/web/lib/browser.js');

const RUNS = Number(process.env.RUNS || 9);

async function main() {
  console.log(`machine: ${os.cpus().length} cores, load average ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  const env = await launch();
  try {
    const page = await env.page({ storage: { tw_help_seen: '1' } });
    const out = await page.evaluate(async (runs) => {
      const cv = newCanvas(2048, 2048), cx = cv.getContext('2d');
      cx.fillStyle = '#c84';
      cx.beginPath(); cx.ellipse(1024, 1024, 900, 700, 0.3, 0, 2 * Math.PI); cx.fill();
      cx.clearRect(700, 700, 300, 500);
      await loadImageFromSrc('big', cv.toDataURL('image/png'));
      S.slots.push({ id: 'sb', name: 'big', bone: 'root', attachment: 'big', atts: { big: { type: 'region', image: 'big', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1 } } });
      ensureModel();
      $id('falMargin').value = '0.3';
      ffOpen(S.slots[S.slots.length - 1], 'big');
      const click = [], ring = [];
      for (let i = 0; i < runs; i++) {
        let t = performance.now();
        $id('bFalRing').click();
        FF.mask.getContext('2d').getImageData(0, 0, 1, 1); // wait for the drawing itself
        click.push(performance.now() - t);
        t = performance.now();
        fillRing(FF.im.alpha, 1, 2048, 2048, FF.m, fillRingRadius(2048, 2048));
        ring.push(performance.now() - t);
      }
      return { click, ring, W: FF.W, H: FF.H };
    }, RUNS);
    const med = (a) => [...a].sort((x, y) => x - y)[a.length >> 1];
    const fmt = (a) => `median ${med(a).toFixed(1)} ms, first ${a[0].toFixed(1)} ms, best ${Math.min(...a).toFixed(1)} ms`;
    console.log(`Prolonger les bords, 2048 × 2048 piece, 30 % margin (${out.W} × ${out.H} working canvas), ${RUNS} runs`);
    console.log(`  whole click: ${fmt(out.click)} (goal: under 150 ms)`);
    console.log(`  ring alone:  ${fmt(out.ring)}`);
  } finally {
    await env.close();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
