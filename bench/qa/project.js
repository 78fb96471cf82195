// The quality check's bench character: 30 bones, 20 pieces of 1024 × 1024 pictures
// and 7 animations of 2 s. project() is the model; qaPictures, run in the page,
// puts its pictures in the registry.
'use strict';

// Bones as [name, parent, x, y, rotation, length]; pieces hang on the named bones.
const BONES = [
  ['pelvis', 'root', 0, 300, 90, 40], ['torso', 'pelvis', 40, 0, 0, 60], ['chest', 'torso', 60, 0, 0, 60],
  ['neck', 'chest', 60, 0, 0, 20], ['head', 'neck', 20, 0, 0, 60],
  ['hair1', 'head', 50, 10, 150, 30], ['hair2', 'hair1', 30, 0, 0, 30], ['hair3', 'hair2', 30, 0, 0, 30],
  ['tail1', 'pelvis', 0, 0, -135, 60],
  ...['l', 'r'].flatMap((s, i) => [
    [`shoulder_${s}`, 'chest', 50, i ? -30 : 30, 0, 10], [`arm_${s}`, `shoulder_${s}`, 10, 0, 180 + (i ? 20 : -20), 80],
    [`forearm_${s}`, `arm_${s}`, 80, 0, 0, 80], [`hand_${s}`, `forearm_${s}`, 80, 0, 0, 30],
    [`finger1_${s}`, `hand_${s}`, 30, 5, 0, 15], [`finger2_${s}`, `hand_${s}`, 30, -5, 0, 15],
    [`thigh_${s}`, 'pelvis', 0, i ? -20 : 20, 180, 100], [`shin_${s}`, `thigh_${s}`, 100, 0, 0, 100],
    [`foot_${s}`, `shin_${s}`, 100, 0, 90, 40], [`toe_${s}`, `foot_${s}`, 40, 0, 0, 15],
  ]),
];
const PIECES = ['pelvis', 'torso', 'chest', 'neck', 'head', 'hair1', 'hair2', 'tail1',
  'arm_l', 'forearm_l', 'hand_l', 'arm_r', 'forearm_r', 'hand_r', 'thigh_l', 'shin_l', 'foot_l', 'thigh_r', 'shin_r', 'foot_r'];

function project() {
  const bones = [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 }];
  for (const [name, parent, x, y, rotation, length] of BONES) bones.push({ id: name, name, parent, x, y, rotation, scaleX: 1, scaleY: 1, length });
  const len = (n) => BONES.find((b) => b[0] === n)[5];
  const slots = PIECES.map((n, i) => ({
    id: 's' + i, name: n, bone: n, attachment: 'pic' + i,
    atts: { ['pic' + i]: { type: 'region', image: 'pic' + i, x: len(n) / 2, y: 0, rotation: 0, scaleX: (len(n) + 40) / 1024, scaleY: 40 / 1024 } },
  }));
  const anims = ['idle', 'walk', 'run', 'wave', 'jump', 'win', 'landing'].map((name, a) => {
    const bonesKeys = {};
    BONES.forEach(([n], i) => {
      if ((i + a) % 3) return;
      const amp = 5 + ((i * 7 + a * 3) % 25);
      bonesKeys[n] = { rotate: [0, 0.5, 1, 1.5, 2].map((t, k) => ({ t, v: k % 4 ? (k % 2 ? amp : -amp) : 0 })) };
    });
    return { name, duration: 2, bones: bonesKeys, slots: {}, deform: {} };
  });
  return { bones, slots, anims, cons: [] };
}

// In the page: the 20 pictures, each a filled ellipse of its own colour.
async function qaPictures() {
  for (let i = 0; i < 20; i++) {
    const cv = document.createElement('canvas');
    cv.width = cv.height = 1024;
    const cx = cv.getContext('2d');
    cx.fillStyle = `hsl(${i * 18},60%,45%)`;
    cx.beginPath(); cx.ellipse(512, 512, 500, 480, 0, 0, 2 * Math.PI); cx.fill();
    await loadImageFromSrc('pic' + i, cv.toDataURL('image/png'));
  }
}

module.exports = { project, qaPictures };
