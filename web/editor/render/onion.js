// Onion skin: neighbouring frames drawn alone, tinted and faded.
'use strict';

var onionC = null;
var ONION_BEFORE = '#e0443a', ONION_AFTER = '#2f9e5b', OFFSCREEN_BG = '#d9dde5';

function onionTimes() {
  const n = V.onionCount || 2, step = (V.onionStep || 3) / 30, d = curAnim().duration;
  const out = [];
  for (const dir of [-1, 1]) {
    for (let i = n; i >= 1; i--) {
      let t = V.time + dir * i * step;
      if (V.loop) t = d > 0 ? ((t % d) + d) % d : 0;
      else if (t < 0 || t > d) continue;
      out.push({ t, dir, i, n });
    }
  }
  return out;
}

// Each image is the pose drawn alone, tinted, then laid on the stage faded:
// through the WebGL renderer R when given, else through a canvas of its own.
function drawOnion(view, ctx, R) {
  const W = ctx.canvas.width, H = ctx.canvas.height;
  for (const { t, dir, i, n } of onionTimes()) {
    if (R && R.failed) return;
    const pose = computePose(true, t), color = dir < 0 ? ONION_BEFORE : ONION_AFTER;
    const fade = 0.38 * (1 - (i - 1) / (n + 0.5));
    if (R) {
      glLayerBegin(R);
      drawScene(ctx, view, pose, { gl: R });
      glLayerEnd(R, hexRgba(color), ONION_MIX, fade);
      continue;
    }
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = fade;
    ctx.drawImage(onionImage(view, pose, color, W, H), 0, 0);
    ctx.restore();
  }
}

var ONION_MIX = 0.6;

function onionImage(view, pose, color, W, H) {
  if (!onionC) onionC = newCanvas(W, H);
  if (onionC.width !== W || onionC.height !== H) { onionC.width = W; onionC.height = H; }
  const oc = onionC.getContext('2d');
  oc.setTransform(1, 0, 0, 1, 0, 0);
  oc.globalAlpha = 1;
  oc.globalCompositeOperation = 'source-over';
  oc.clearRect(0, 0, W, H);
  drawScene(oc, view, pose, {});
  oc.globalCompositeOperation = 'source-atop';
  oc.globalAlpha = ONION_MIX;
  oc.fillStyle = color;
  oc.fillRect(0, 0, W, H);
  return onionC;
}
