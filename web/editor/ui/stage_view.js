// Stage view: screen/world mapping, framing and wheel zoom.
'use strict';

function stageBox() {
  const cv = document.getElementById('stage');
  const r = cv ? cv.getBoundingClientRect() : null;
  return r ? { left: r.left, top: r.top, w: r.width, h: r.height } : { left: 0, top: 0, w: 0, h: 0 };
}

// Loops over many points pass the box in, read once.
function w2s(p, b = stageBox()) {
  const m = stageMap(b.w, b.h);
  return [m.px + p[0] * m.z, m.py - p[1] * m.z];
}

function s2w(sx, sy, b = stageBox()) {
  const m = stageMap(b.w, b.h);
  return [(sx - m.px) / m.z, (m.py - sy) / m.z];
}

// The setup bounds (grown by the reference picture), centred at zoom 3 at most.
function fitView(B, w, h) {
  if (ref && ref.w && ref.h) {
    const rw = ref.w * (ref.scale || 1), rh = ref.h * (ref.scale || 1);
    B = { x0: Math.min(B.x0, ref.x - rw / 2), x1: Math.max(B.x1, ref.x + rw / 2), y0: Math.min(B.y0, ref.y), y1: Math.max(B.y1, ref.y + rh) };
  }
  const bw = B.x1 - B.x0 || 1, bh = B.y1 - B.y0 || 1;
  const zoom = Math.min(w / (1.25 * bw), h / (1.25 * bh), 3);
  const cx = (B.x0 + B.x1) / 2, cy = (B.y0 + B.y1) / 2;
  return { zoom, panX: -cx * zoom, panY: h / 2 - stageOriginY(h) + cy * zoom };
}

function fit() {
  const b = stageBox();
  if (b.w > 0 && b.h > 0) Object.assign(V, fitView(sceneBounds(computePose(false, 0)), b.w, b.h));
  req();
}

// f = e^(-0.0015·deltaY), zoom kept within [0.03, 8], the world point under (sx, sy) kept there.
function zoomAt(sx, sy, deltaY) {
  const before = s2w(sx, sy);
  V.zoom = Math.min(8, Math.max(0.03, V.zoom * Math.exp(-0.0015 * deltaY)));
  const after = w2s(before);
  V.panX += sx - after[0];
  V.panY += sy - after[1];
  req();
}

COMMANDS.fit = { label: 'Recentrer', buttons: ['bFit'], run: () => fit() };
