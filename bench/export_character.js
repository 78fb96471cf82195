// The benchmarks' character for the Spine export: 60 pictures of 40 to 360 px (drawn
// ellipses), 30 bones, 10 animations of 30 bones × 3 channels × 16 eased keys and a
// draw-order key. `characterProject` runs in the page: it loads the pictures and
// sets the project, and leaves `addBenchImages(n, prefix, min, max)` for more.
'use strict';

async function characterProject() {
  let seed = 7;
  const rnd = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  const pic = (w, h, border) => {
    const cv = document.createElement('canvas');
    cv.width = w; cv.height = h;
    const g = cv.getContext('2d');
    g.fillStyle = `hsl(${Math.floor(rnd() * 360)} 60% 50%)`;
    g.beginPath();
    g.ellipse(w / 2, h / 2, Math.max(1, w / 2 - border), Math.max(1, h / 2 - border), 0, 0, 2 * Math.PI);
    g.fill();
    return cv.toDataURL('image/png');
  };
  const addImages = async (n, prefix, min, max) => {
    const keys = [];
    for (let i = 0; i < n; i++) {
      const key = prefix + i;
      const w = min + Math.floor(rnd() * (max - min)), h = min + Math.floor(rnd() * (max - min));
      await loadImageFromSrc(key, pic(w, h, Math.floor(rnd() * 12)));
      keys.push(key);
    }
    return keys;
  };
  const keys = await addImages(60, 'piece', 40, 360);
  const bones = [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 }];
  for (let i = 0; i < 30; i++) {
    bones.push({ id: 'b' + (i + 1), name: 'os' + i, parent: i % 5 === 0 ? 'root' : 'b' + i, x: 40, y: 5, rotation: 10 * (i % 7), scaleX: 1, scaleY: 1, length: 40 });
  }
  const slots = keys.map((k, i) => ({ id: 's' + (i + 100), name: k, bone: bones[i % bones.length].id, attachment: k,
    atts: { [k]: { type: 'region', image: k, x: 5, y: 5, rotation: 0, scaleX: 1, scaleY: 1 } } }));
  const anims = [];
  for (let a = 0; a < 10; a++) {
    const tracks = {};
    for (const b of bones.slice(1)) {
      const keysOf = (f) => Array.from({ length: 16 }, (_, k) => ({ t: k / 15 * 2, c: 'smooth', ...f(k) }));
      tracks[b.id] = { rotate: keysOf((k) => ({ v: 20 * Math.sin(k + a) })), translate: keysOf((k) => ({ x: k, y: -k })), scale: keysOf(() => ({ x: 1.1, y: 0.9 })) };
    }
    anims.push({ name: 'anim' + a, duration: 2, bones: tracks, slots: {}, deform: {},
      drawOrder: [{ t: 1, order: slots.map((s) => s.id).reverse(), c: 'stepped' }], events: [] });
  }
  S = { bones, slots, anims, cons: [], skins: [], events: [], mixes: [] };
  uid = 200;
  ensureModel();
  refreshAll();
  window.addBenchImages = addImages;
}

module.exports = { characterProject };
