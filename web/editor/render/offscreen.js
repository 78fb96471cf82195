// Off-screen renders: a pose framed on a canvas of its own, contact sheets.
'use strict';

function offscreen(pose, w, h, o) {
  o = o || {};
  const cv = newCanvas(w, h);
  const ctx = cv.getContext('2d');
  ctx.fillStyle = OFFSCREEN_BG;
  ctx.fillRect(0, 0, w, h);
  const B = o.bounds || sceneBounds(pose);
  const pad = o.pad !== undefined ? o.pad : 40, top = o.top || 0;
  const z = Math.min((w - 2 * pad) / ((B.x1 - B.x0) || 1), (h - 2 * pad - top) / ((B.y1 - B.y0) || 1));
  const view = { z, px: w / 2 - (B.x0 + B.x1) / 2 * z, py: (h + top) / 2 + (B.y0 + B.y1) / 2 * z };
  drawScene(ctx, view, pose, { bones: !!o.bones, labels: !!o.labels });
  if (o.slotLabels) drawSlotLabels(ctx, view, pose);
  if (o.grid) drawWorldGrid(ctx, view, B, w, h);
  if (o.caption) {
    ctx.fillStyle = '#1d2230'; ctx.font = '600 15px sans-serif'; ctx.textBaseline = 'top';
    ctx.fillText(o.caption, 8, 6);
  }
  if (o.axis) {
    ctx.strokeStyle = 'rgba(0,0,0,.35)'; ctx.lineWidth = 1;
    ctx.beginPath(); ctx.moveTo(0, view.py); ctx.lineTo(w, view.py); ctx.stroke();
  }
  return cv;
}

function drawSlotLabels(ctx, view, pose) {
  ctx.font = '600 12px sans-serif'; ctx.textBaseline = 'middle'; ctx.lineWidth = 3;
  for (const s of S.slots) {
    const att = attOf(s, pose.att[s.id]);
    if (!attIs(att, 'picture')) continue;
    let x, y;
    if (attIs(att, 'deformable')) {
      const v = meshWorld(s, att, pose);
      if (!v.length) continue;
      x = 0; y = 0;
      for (let i = 0; i < v.length; i += 2) { x += v[i]; y += v[i + 1]; }
      x /= v.length / 2; y /= v.length / 2;
    } else {
      const W = pose.world[s.bone] || M.I;
      x = W[0] * att.x + W[2] * att.y + W[4]; y = W[1] * att.x + W[3] * att.y + W[5];
    }
    const cx = view.px + x * view.z, cy = view.py - y * view.z;
    ctx.strokeStyle = '#fff'; ctx.strokeText(s.name, cx, cy);
    ctx.fillStyle = '#b3261e'; ctx.fillText(s.name, cx, cy);
  }
}

function drawWorldGrid(ctx, view, B, w, h) {
  const step = B.x1 - B.x0 > 1500 ? 200 : 100;
  ctx.lineWidth = 1; ctx.font = '11px sans-serif'; ctx.textBaseline = 'top';
  for (let x = Math.ceil(B.x0 / step) * step; x <= B.x1; x += step) {
    const cx = view.px + x * view.z;
    ctx.strokeStyle = 'rgba(0,90,200,.35)';
    ctx.beginPath(); ctx.moveTo(cx, 0); ctx.lineTo(cx, h); ctx.stroke();
    ctx.fillStyle = '#0050b4'; ctx.fillText('x=' + x, cx + 2, h - 14);
  }
  for (let y = Math.ceil(B.y0 / step) * step; y <= B.y1; y += step) {
    const cy = view.py - y * view.z;
    ctx.strokeStyle = 'rgba(200,0,60,.35)';
    ctx.beginPath(); ctx.moveTo(0, cy); ctx.lineTo(w, cy); ctx.stroke();
    ctx.fillStyle = '#b4003c'; ctx.fillText('y=' + y, 2, cy + 2);
  }
}

function unionBounds(a, b) {
  return { x0: Math.min(a.x0, b.x0), y0: Math.min(a.y0, b.y0), x1: Math.max(a.x1, b.x1), y1: Math.max(a.y1, b.y1) };
}

// A sheet's rows of 300 px stay within the tallest canvas (32767 px).
var CONTACT_MAX = 436;

function contactSheet(anim, n) {
  n = Math.max(1, Math.floor(n) || 8);
  argCheck(n <= CONTACT_MAX, 'contactSheet', 'au plus ' + CONTACT_MAX + ' images', 'at most ' + CONTACT_MAX + ' frames');
  const A = animAt(anim);
  const times = Array.from({ length: n }, (_, i) => A.duration * i / n);
  const poses = times.map((t) => computePose(true, t, { anim: A }));
  const B = poses.map(sceneBounds).reduce(unionBounds);
  const sheet = newCanvas(4 * 300, Math.ceil(n / 4) * 300);
  const ctx = sheet.getContext('2d');
  times.forEach((t, i) => {
    const cell = offscreen(poses[i], 300, 300,
      { bounds: B, bones: true, top: 20, caption: 't = ' + t.toFixed(2) + ' s', axis: true, pad: 16 });
    const x = (i % 4) * 300, y = Math.floor(i / 4) * 300;
    ctx.drawImage(cell, x, y);
    ctx.strokeStyle = '#888'; ctx.lineWidth = 1;
    ctx.strokeRect(x + 0.5, y + 0.5, 299, 299);
  });
  return sheet;
}

function toBlob(cv) {
  return new Promise((resolve) => {
    try { cv.toBlob((b) => resolve(b || null), 'image/png'); } catch (e) { resolve(null); }
  });
}
