// The stage's frame: redraw requests merged into one animation frame, the pose
// shown, WebGL first and the 2D canvas when WebGL cannot draw.
'use strict';

var redrawPending = false;

function req() {
  if (redrawPending) return;
  redrawPending = true;
  requestAnimationFrame(() => {
    redrawPending = false;
    render();
  });
}

function stageView(cv, r) { return stageMap(cv.width, cv.height, r); }

// The pose the stage shows; the playback's blend preview, when running, says
// which of its two phases applies. The stage keeps no pose between frames, so
// each frame writes over the last one.
var stageLastPose = null;

function stagePose() {
  const opts = { into: stageLastPose };
  if (V.playing && typeof V.physDt === 'number') opts.phys = V.physDt;
  else if (V.playing) opts.physHold = true;
  const mp = V.playing ? mixPose() : null;
  if (mp && mp.phase === 1) opts.anim = mp.anim;
  if (mp && mp.phase === 2) opts.mix = mp;
  const t = mp ? (mp.phase === 1 ? mp.t : mp.tCur) : V.time;
  stageLastPose = computePose(!!mp || V.mode === 'anim', t, opts);
  return stageLastPose;
}

// The first frame goes through the stage canvas alone: the WebGL context and
// its programs cost more than that frame, so the next one, asked for at once, makes them.
var stageDrawn = false;

// The background, grid, reference picture, onion skin and pieces go to the
// WebGL canvas under the stage when it can draw them; the stage canvas then
// holds only the overlays. Otherwise the stage canvas draws everything.
function render() {
  const cv = document.getElementById('stage');
  if (!cv) return;
  const first = !stageDrawn;
  stageDrawn = true;
  if (first) req();
  const r = resizeCanvas(cv);
  const ctx = cv.getContext('2d');
  const view = stageView(cv, r), pose = stagePose();
  const onion = V.onion && V.mode === 'anim' && !V.playing;
  const meshLines = V.tool === 'deform' || !!(V.sel && V.sel.kind === 'slot');
  const o = { ref: true, bones: V.showBones, sel: V.sel, outline: true, meshLines };
  const R = first ? null : glRendererFor(document.getElementById('stageGL'));
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.clearRect(0, 0, cv.width, cv.height);
  if (!R || !drawStageGL(R, ctx, view, pose, o, onion)) {
    ctx.fillStyle = cssVar('--stage');
    ctx.fillRect(0, 0, cv.width, cv.height);
    drawGrid(ctx, view, cv.width, cv.height);
    if (onion) drawOnion(view, ctx);
    drawScene(ctx, view, pose, Object.assign({ tris2d: { left: MESH_2D_TRIS } }, o));
  }
  runHooks(STAGE_OVERLAYS, ctx, view, r);
  runHooks(AFTER_FRAME);
}

// False when the frame could not be drawn (nor its overlays).
function drawStageGL(R, ctx, view, pose, o, onion) {
  const W = ctx.canvas.width, H = ctx.canvas.height;
  glBegin(R, W, H, cssColor('--stage'));
  const lines = [], axes = [];
  gridLines(view, W, H, (x, y, w, h, isAxis) => (isAxis ? axes : lines).push(x, y, w, h));
  glRects(R, lines, cssColor('--stage-grid'));
  glRects(R, axes, cssColor('--stage-axis'));
  if (onion) drawOnionKept(view, ctx, R);
  drawScene(ctx, view, pose, Object.assign({ gl: R }, o));
  return glEnd(R);
}

// The grid every 100 world units, when its cells are not too small, and the
// two axes, as one-pixel bands: line(x, y, w, h, isAxis).
function gridLines(view, W, H, line) {
  const step = 100 * view.z;
  if (step > 8) {
    for (let x = ((view.px % step) + step) % step; x < W; x += step) line(x, 0, 1, H, false);
    for (let y = ((view.py % step) + step) % step; y < H; y += step) line(0, y, W, 1, false);
  }
  line(0, view.py - 0.5, W, 1, true);
  line(view.px - 0.5, 0, 1, H, true);
}

function drawGrid(ctx, view, W, H) {
  const grid = cssVar('--stage-grid'), axis = cssVar('--stage-axis');
  gridLines(view, W, H, (x, y, w, h, isAxis) => {
    ctx.fillStyle = isAxis ? axis : grid;
    ctx.fillRect(x, y, w, h);
  });
}
