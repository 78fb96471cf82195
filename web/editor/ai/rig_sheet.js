// Drawing to rig: the labelled grid sheet Claude places the joints on and checks
// them against.
'use strict';

var RIG_LINKS = [['head_top', 'neck'], ['neck', 'chest'], ['chest', 'pelvis']];
['l', 'r'].forEach((s) => RIG_LINKS.push(['chest', 'shoulder_' + s], ['shoulder_' + s, 'elbow_' + s],
  ['elbow_' + s, 'wrist_' + s], ['wrist_' + s, 'hand_' + s]));
['l', 'r'].forEach((s) => RIG_LINKS.push(['pelvis', 'hip_' + s], ['hip_' + s, 'knee_' + s],
  ['knee_' + s, 'ankle_' + s], ['ankle_' + s, 'toe_' + s]));

function sheetGrid(g, W, H) {
  g.font = 'bold 14px sans-serif';
  for (let x = 0; x <= W; x += 50) {
    const major = x % 100 === 0;
    g.fillStyle = major ? 'rgba(0,90,255,.45)' : 'rgba(0,90,255,.18)';
    g.fillRect(40 + x, 0, 1, H + 80);
    if (major) { g.fillStyle = '#0050e0'; g.fillText(String(x), 40 + x - 8, 32); }
  }
  for (let y = 0; y <= H; y += 50) {
    const major = y % 100 === 0;
    g.fillStyle = major ? 'rgba(230,0,0,.45)' : 'rgba(230,0,0,.18)';
    g.fillRect(0, 40 + y, W + 80, 1);
    if (major) { g.fillStyle = '#d00000'; g.fillText(String(y), 2, 40 + y + 5); }
  }
}

function sheetJoints(g, pts) {
  const at = (n) => own(pts, n);
  g.strokeStyle = '#00c853';
  g.lineWidth = 4;
  for (const [a, b] of RIG_LINKS) {
    if (!at(a) || !at(b)) continue;
    g.beginPath();
    g.moveTo(40 + at(a)[0], 40 + at(a)[1]);
    g.lineTo(40 + at(b)[0], 40 + at(b)[1]);
    g.stroke();
  }
  g.font = 'bold 13px sans-serif';
  for (const n of Object.keys(pts)) {
    const p = at(n);
    if (!isPoint(p)) continue;
    g.fillStyle = '#ff00aa';
    g.beginPath();
    g.arc(40 + p[0], 40 + p[1], 6, 0, 2 * Math.PI);
    g.fill();
    g.fillStyle = '#000';
    g.fillText(n, 40 + p[0] + 8, 40 + p[1] - 6);
  }
}

function rigSheet(cv, pts) {
  const sheet = newCanvas(cv.width + 80, cv.height + 80);
  const g = sheet.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, sheet.width, sheet.height);
  g.drawImage(cv, 40, 40);
  sheetGrid(g, cv.width, cv.height);
  if (pts) sheetJoints(g, pts);
  return sheet;
}
