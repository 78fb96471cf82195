// The export tests' and benchmark's character: a swinging arm over a body, and a
// physics constraint on a bone of its own, built in the page as model records.
'use strict';

async function swingProject(page, duration) {
  await page.evaluate(async (d) => {
    const pic = (w, h, c1, c2) => {
      const cv = document.createElement('canvas');
      cv.width = w; cv.height = h;
      const g = cv.getContext('2d'), gr = g.createLinearGradient(0, 0, w, h);
      gr.addColorStop(0, c1); gr.addColorStop(1, c2);
      g.fillStyle = gr; g.fillRect(0, 0, w, h);
      return cv.toDataURL('image/png');
    };
    await loadImageFromSrc('corps', pic(100, 160, '#c33', '#36c'));
    await loadImageFromSrc('bras', pic(120, 30, '#3a3', '#ee2'));
    const bone = (id, parent, x, y, rotation, length) => ({ id, name: id, parent, x, y, rotation, scaleX: 1, scaleY: 1, length });
    const region = (image, x, y) => ({ type: 'region', image, x, y, rotation: 0, scaleX: 1, scaleY: 1 });
    S = {
      bones: [bone('root', null, 0, 0, 0, 0), bone('epaule', 'root', 30, 140, 0, 100), bone('queue', 'root', 0, 20, -90, 60)],
      slots: [{ id: 's1', name: 'corps', bone: 'root', attachment: 'corps', atts: { corps: region('corps', 0, 80) } },
        { id: 's2', name: 'bras', bone: 'epaule', attachment: 'bras', atts: { bras: region('bras', 60, 0) } }],
      anims: [{ name: 'hoche', duration: d, bones: { epaule: { rotate: [{ t: 0, v: 0, c: 'linear' }, { t: d / 2, v: -60, c: 'linear' }, { t: d, v: 0 }] } }, slots: {}, deform: {}, events: [] }],
      cons: [{ id: 'c1', name: 'ressort', type: 'physics', bone: 'queue', x: 1, y: 1, rotate: 0, inertia: 0.5, strength: 100, damping: 0.85, mass: 1, mix: 1 }],
      skins: [], events: [], mixes: [],
    };
    uid = 10;
    ensureModel();
    refreshAll();
  }, duration);
}

module.exports = { swingProject };
