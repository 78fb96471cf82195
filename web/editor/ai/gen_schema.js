// The grey mannequin layout guide that goes with a three-quarter drawing request.
'use strict';

const SCHEMA = { w: 1600, h: 1200, fill: '#9aa0a8', line: '#4a4f57', width: 8 };

// The guide looking right, in drawing order; looking left is its mirror image.
// e: ellipse [x, y, rx, ry, rotation]; limb: polyline [points, width].
const SCHEMA_SHAPES = [
  { e: [722, 350, 20, 24] },
  { limb: [[[565, 660], [545, 900], [520, 1120]], 78] },
  { limb: [[[665, 660], [700, 900], [720, 1120]], 78] },
  { e: [500, 1135, 70, 30] }, { e: [760, 1135, 70, 30] },
  { torso: true },
  { rect: [600, 250, 60, 90] },
  { e: [645, 175, 115, 125] },
  { e: [735, 185, 30, 40] },
  { limb: [[[505, 365], [448, 520], [425, 640]], 70] }, { e: [415, 668, 42, 50, 0.3] },
  { e: [1300, 330, 52, 46] },
  { limb: [[[1300, 340], [1300, 560], [1300, 760]], 74] }, { e: [1300, 800, 44, 56] },
];

function schemaShape(cx, sh) {
  if (sh.limb) {
    const [pts, w] = sh.limb;
    for (const [colour, width] of [[SCHEMA.line, w + 16], [SCHEMA.fill, w]]) {
      cx.beginPath();
      pts.forEach(([x, y], i) => (i ? cx.lineTo(x, y) : cx.moveTo(x, y)));
      cx.strokeStyle = colour;
      cx.lineWidth = width;
      cx.stroke();
    }
    return;
  }
  cx.beginPath();
  if (sh.e) cx.ellipse(sh.e[0], sh.e[1], sh.e[2], sh.e[3], sh.e[4] || 0, 0, 2 * Math.PI);
  else if (sh.rect) cx.rect(...sh.rect);
  else {
    cx.moveTo(520, 330);
    cx.lineTo(720, 330);
    cx.quadraticCurveTo(745, 480, 705, 670);
    cx.lineTo(535, 670);
    cx.quadraticCurveTo(495, 480, 520, 330);
    cx.closePath();
  }
  cx.fillStyle = SCHEMA.fill;
  cx.fill();
  cx.strokeStyle = SCHEMA.line;
  cx.lineWidth = SCHEMA.width;
  cx.stroke();
}

function schemaCanvas() {
  const cv = newCanvas(SCHEMA.w, SCHEMA.h), cx = cv.getContext('2d');
  cx.fillStyle = '#fff';
  cx.fillRect(0, 0, SCHEMA.w, SCHEMA.h);
  cx.lineJoin = 'round';
  cx.lineCap = 'round';
  for (const sh of SCHEMA_SHAPES) schemaShape(cx, sh);
  return cv;
}

// A PNG data URL. Looking left is the exact mirror: the right-looking pixels
// copied across, so both guides match pixel for pixel.
function drawSchema(pose) {
  const right = schemaCanvas();
  if (pose !== 'tq_g') return right.toDataURL('image/png');
  const cv = newCanvas(SCHEMA.w, SCHEMA.h), cx = cv.getContext('2d');
  cx.imageSmoothingEnabled = false;
  cx.setTransform(-1, 0, 0, 1, SCHEMA.w, 0);
  cx.drawImage(right, 0, 0);
  return cv.toDataURL('image/png');
}
