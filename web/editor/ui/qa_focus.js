// Focus on a quality problem: the editor goes to its animation, time and
// piece, and the stage circles it; the symbol cell is outlined there too.
'use strict';

var qaReportAnims = new WeakMap();  // report → the animation records it was shown for
var qaFocusAnim = null;             // the animation record of the focused item

// The animations as they were when a report was first shown: an item whose
// animation was replaced, renamed away or deleted since then names nothing.
function qaStamp(rep) {
  if (rep && !qaReportAnims.has(rep)) qaReportAnims.set(rep, S.anims.slice());
}

function qaItemAnim(it, rep) {
  if (it.anim === null || it.anim === undefined) return null;
  const A = S.anims[it.anim], refs = rep && qaReportAnims.get(rep);
  return A && (!refs || refs[it.anim] === A) ? A : null;
}

// A stale animation item is focused as a setup item: the editor never lands on
// a missing animation.
function qaFocus(it) {
  QA.focus = it;
  const A = qaItemAnim(it, QA.last);
  qaFocusAnim = A;
  if (A) {
    showAnim(S.anims.indexOf(A), typeof it.t === 'number' && Number.isFinite(it.t) ? Math.min(A.duration, snapT(it.t)) : 0);
    setMode('anim');
  } else {
    setMode('setup');
  }
  if (it.slot != null && slotById(it.slot)) select({ kind: 'slot', id: it.slot });
  else if (it.bone != null && boneById(it.bone)) select({ kind: 'bone', id: it.bone });
  refreshAll();
  qaShow(QA.last);
}

// The focus circle shows only where its item belongs.
function qaFocusShown(it) {
  if (!it || !qaHasPoint(it)) return false;
  if (!qaFocusAnim) return V.mode === 'setup';
  return V.mode === 'anim' && curAnim() === qaFocusAnim;
}

function qaDrawOverlay(ctx, view, r) {
  const toScreen = (x, y) => [view.px + x * view.z, view.py - y * view.z];
  const c = S.cell;
  ctx.save();
  if (QA.showCell && c && c.w) {
    const [x0, y0] = toScreen(c.x - c.w / 2, c.y + c.h / 2);
    ctx.setLineDash([8, 6]);
    ctx.lineWidth = 2;
    ctx.strokeStyle = '#1aa39a';
    ctx.strokeRect(x0, y0, c.w * view.z, c.h * view.z);
    ctx.setLineDash([]);
  }
  const it = QA.focus;
  if (qaFocusShown(it)) {
    const [x, y] = toScreen(it.at[0], it.at[1]);
    ctx.lineWidth = 3 * r;
    ctx.strokeStyle = it.sev === 'err' ? '#e00000' : '#ff8a00';
    ctx.beginPath();
    ctx.arc(x, y, 18 * r, 0, 2 * Math.PI);
    ctx.stroke();
  }
  ctx.restore();
}

STAGE_OVERLAYS.push(qaDrawOverlay);
