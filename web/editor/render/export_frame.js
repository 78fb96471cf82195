// Export frames: the framing of an animation and the drawing of one of its frames
// off screen, the way the video and PNG exports and the quality checks see it.
'use strict';

// The fixed physics step (1 / frame rate) while an export runs, null otherwise.
var __expPhys = null;

// Union of the scene bounds at n + 1 evenly spaced times, without physics. The animation
// is the shown one for the time of the sampling.
function animBounds(anim, n) {
  const prev = V.anim;
  const idx = typeof anim === 'number' ? anim : S.anims.indexOf(anim);
  n = Math.max(1, Math.floor(n) || 1);
  try {
    if (idx >= 0 && idx < S.anims.length) V.anim = idx;
    const A = curAnim();
    let B = null;
    for (let i = 0; i <= n; i++) {
      const b = sceneBounds(computePose(true, A.duration * i / n));
      B = B ? unionBounds(B, b) : b;
    }
    return B;
  } finally {
    V.anim = prev;
  }
}

// One frame of the shown animation at time t, the bounds fitted into w × h inside pad;
// no background leaves the canvas transparent.
function drawFrame(ctx, w, h, bounds, t, background, pad) {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.clearRect(0, 0, w, h);
  if (background) {
    ctx.fillStyle = background;
    ctx.fillRect(0, 0, w, h);
  }
  const bw = (bounds.x1 - bounds.x0) || 1, bh = (bounds.y1 - bounds.y0) || 1;
  const z = Math.min((w - 2 * pad) / bw, (h - 2 * pad) / bh);
  const cx = (bounds.x0 + bounds.x1) / 2, cy = (bounds.y0 + bounds.y1) / 2;
  const view = { z, px: w / 2 - cx * z, py: h / 2 + cy * z };
  const pose = computePose(true, t, __expPhys === null ? undefined : { phys: __expPhys });
  drawScene(ctx, view, pose, {});
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}
