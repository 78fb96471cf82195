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

// Each image is the pose drawn alone, tinted, then laid faded: through the
// WebGL renderer R when given (onto the layer `into`, or the canvas), else
// through a canvas of its own onto ctx.
function drawOnion(view, ctx, R, into) {
  for (const { t, dir, i, n } of onionTimes()) {
    const pose = computePose(true, t), color = dir < 0 ? ONION_BEFORE : ONION_AFTER;
    if (R) {
      if (R.failed) return;
      glLayerBegin(R);
      drawScene(ctx, view, pose, { gl: R });
      glLayerEnd(R, hexRgba(color), ONION_MIX, onionFade(i, n), into);
      continue;
    }
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = onionFade(i, n);
    ctx.drawImage(onionImage(view, pose, color, ctx.canvas.width, ctx.canvas.height), 0, 0);
    ctx.restore();
  }
}

function onionFade(i, n) {
  return 0.38 * (1 - (i - 1) / (n + 0.5));
}

// What the onion images show: the project (its change counter, its
// pictures), the time, the animation, the skin and the onion settings.
var onionEpoch = 0;
PIXEL_CACHES.push(() => { onionEpoch++; });

function onionKey(view, R) {
  return [modelRevNow(), onionEpoch, V.time, V.anim, V.loop, V.skin, V.onionCount, V.onionStep,
    view.z, view.px, view.py, R.cv.width, R.cv.height].join(' ');
}

// The stage's onion images through WebGL: laid together in a layer of their
// own, drawn again only when what they show or the view changes, and laid on
// the canvas over the tiles their pieces cover.
function drawOnionKept(view, ctx, R) {
  const key = onionKey(view, R);
  let O = R.onion;
  if (!O || O.key !== key) {
    O = R.onion = { key, L: glLayerSized(R, O && O.L), tiles: R.tiles = glNoTiles(R) };
    glClearLayer(R, O.L);
    drawOnion(view, ctx, R, O.L);
    R.tiles = null;
    R.gl.bindFramebuffer(R.gl.FRAMEBUFFER, null);
    if (R.uploading) O.key = null;   // pictures still on their way: drawn again next frame
  }
  if (R.failed) { R.onion = null; return; }
  glLayerTiles(R, O.L, O.tiles, [1, 1, 1, 1]);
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
