// The cut's bench character, run in the page: a 2048 × 2048 picture of a figure
// (head, body, arms and legs in their own colours) on one piece, and 15 bones along
// its limbs, as the only model.
'use strict';

async function cutCharacter() {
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
}

module.exports = { cutCharacter };
