// Export frames: one frame of the shown animation drawn off screen, fitted on the
// animation's bounds (animBounds), the way the video and PNG exports see it.
'use strict';

// Seconds the next export drawing adds to the physics clock while an export runs, null otherwise.
let exportPhysStep = null;

// The export sets it before each drawing and clears it when the run ends.
function setExportPhysStep(step) { exportPhysStep = step; }

// One frame of the shown animation at time t, the bounds fitted into w × h inside pad;
// no background leaves the canvas transparent.
function drawFrame(ctx, w, h, bounds, t, background, pad) {
  argCheck(ctx && typeof ctx.clearRect === 'function', 'drawFrame', 'un contexte 2D est attendu', 'a 2D context is expected');
  argCheck(bounds && [bounds.x0, bounds.y0, bounds.x1, bounds.y1].every(Number.isFinite), 'drawFrame', 'des bornes { x0, y0, x1, y1 } finies sont attendues', 'finite bounds { x0, y0, x1, y1 } are expected');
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
  const pose = computePose(true, t, exportPhysStep === null ? undefined : { phys: exportPhysStep });
  drawScene(ctx, view, pose, {});
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}
