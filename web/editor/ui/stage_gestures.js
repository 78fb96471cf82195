// Stage gestures: a press starts one through the current tool's record, moves
// edit, the release ends it (ui/drag.js: each editing gesture is one undo step,
// taken at its first real move, so a plain click leaves none).
//
// A tool record (TOOLS, one file each): key, the shortcut letter; label and
// hint, the HUD chip and the hint line (French); brush, when it shows the brush
// circle; press(sx, sy, w, mods), the gesture a press starts, or null. A
// gesture: { kind, move(d, w, mods, sx, sy), release(d), undo: one snapshot at
// its first real move; free: moves without that step (they take their own, or
// none); quiet: its move redraws itself; view: it only changes the view }.
'use strict';

var hoverPt = null;     // last pointer position over the stage, screen [x, y]
let spaceDown = false;  // space bar held (held and released by the keyboard handler)
let spaceUsed = false;  // a pan used the held space bar
var BRUSH = 40;         // brush radius in screen pixels

function holdSpace() { spaceDown = true; }

// The space bar is let go: whether a pan used it.
function releaseSpace() {
  const used = spaceUsed;
  spaceDown = false;
  spaceUsed = false;
  return used;
}

function brushTool() {
  const t = TOOLS[V.tool];
  return !!(t && t.brush);
}

// A press on the stage at screen (sx, sy) starts the gesture in progress.
function pressStage(sx, sy, mods) {
  hoverPt = [sx, sy];
  dragEnd();   // one whose release never came
  beginDrag(pressAt(sx, sy, mods), 'stage');
}

// The pointer left the stage: no brush circle to draw.
function leaveStage() { hoverPt = null; }

// Starts the gesture of a press at screen (sx, sy); mods: {button, shift, alt}.
function pressAt(sx, sy, mods) {
  const d = startGesture(sx, sy, mods || {});
  if (d) Object.assign(d, { at: [sx, sy], where: 'stage' });
  return d;
}

function startGesture(sx, sy, mods) {
  if (mods.button === 1 || V.tool === 'pan' || spaceDown) {
    if (spaceDown) spaceUsed = true;
    return panDrag(sx, sy);
  }
  if (V.playing) togglePlay(false);
  const tool = TOOLS[V.tool] || TOOLS.move;
  return tool.press(sx, sy, s2w(sx, sy), mods);
}

function dragTo(sx, sy, mods) {
  mods = mods || {};
  hoverPt = [sx, sy];
  const d = dragOn('stage');
  if (!d) {
    if (brushTool()) req();
    return;
  }
  const w = s2w(sx, sy);
  if (d.free) { d.move(d, w, mods, sx, sy); return; }
  if (!dragStep(d, [sx, sy], () => d.move(d, w, mods, sx, sy))) return;
  if (!d.quiet) dragShow();
}

// ---- feedback over the stage: the bone being drawn, the brush circle

function drawToolFeedback(ctx, view, r) {
  if (drag && drag.kind === 'newbone' && drag.p0 && drag.p1) {
    ctx.strokeStyle = cssVar('--bone-sel');
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(view.px + drag.p0[0] * view.z, view.py - drag.p0[1] * view.z);
    ctx.lineTo(view.px + drag.p1[0] * view.z, view.py - drag.p1[1] * view.z);
    ctx.stroke();
  }
  const hover = hoverPt;
  if (hover && brushTool()) {
    const radius = BRUSH * r;
    ctx.strokeStyle = cssVar('--accent');
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    ctx.arc(hover[0] * r, hover[1] * r, radius, 0, 2 * Math.PI);
    ctx.stroke();
  }
}

STAGE_OVERLAYS.push(drawToolFeedback);
