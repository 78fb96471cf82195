// Overlays over the pieces: selection outlines, mesh lines, masks, paths,
// bones and constraint marks.
'use strict';

var MASK_COLOR = '#c03ad6', PATH_COLOR = '#1aa39a', IK_COLOR = '#d6336c', TC_COLOR = '#7048e8';
// ov.draw(ctx, ov, toC, accent): the drawing of the kind that left the overlay.
function drawOverlay(ctx, view, ov, toC) {
  ctx.save();
  ctx.setLineDash([]);
  ov.draw(ctx, ov, toC, cssVar('--accent'));
  ctx.restore();
}

function drawRegionOverlay(ctx, ov, toC, accent) {
  ctx.strokeStyle = accent; ctx.lineWidth = 1; ctx.setLineDash([5, 4]);
  polyPath(ctx, ov.pts, true); ctx.stroke();
}

function drawMaskOverlay(ctx, ov) {
  ctx.strokeStyle = MASK_COLOR; ctx.lineWidth = ov.sel ? 2 : 1; ctx.setLineDash([6, 4]);
  polyPath(ctx, ov.pts, true); ctx.stroke();
  ctx.setLineDash([]);
  ctx.fillStyle = MASK_COLOR;
  if (ov.sel) for (const p of ov.pts) ctx.fillRect(p[0] - 4, p[1] - 4, 8, 8);
}

function drawMeshOverlay(ctx, ov, toC, accent) {
  const { cv, tris, att } = ov;
  ctx.strokeStyle = accent; ctx.lineWidth = 1; ctx.globalAlpha = 0.55;
  ctx.beginPath();
  if (tris.length / 3 > MESH_2D_TRIS) {
    const e = meshOutline(tris);
    for (let i = 0; i + 1 < e.length; i += 2) { ctx.moveTo(cv[2 * e[i]], cv[2 * e[i] + 1]); ctx.lineTo(cv[2 * e[i + 1]], cv[2 * e[i + 1] + 1]); }
  } else {
    for (let t = 0; t + 2 < tris.length; t += 3) {
      const a = 2 * tris[t], b = 2 * tris[t + 1], c = 2 * tris[t + 2];
      ctx.moveTo(cv[a], cv[a + 1]); ctx.lineTo(cv[b], cv[b + 1]); ctx.lineTo(cv[c], cv[c + 1]); ctx.closePath();
    }
  }
  ctx.stroke();
  ctx.globalAlpha = 1;
  if (V.tool === 'weights' && att.weights && V.wBone) {
    for (let i = 0; i < cv.length / 2; i++) {
      const inf = (att.weights[i] || []).find((f) => f.b === V.wBone);
      ctx.fillStyle = 'hsl(' + Math.round(240 - 240 * (inf ? inf.w : 0)) + ',90%,50%)';
      ctx.beginPath(); ctx.arc(cv[2 * i], cv[2 * i + 1], 4, 0, 2 * Math.PI); ctx.fill();
    }
    return;
  }
  // one path for every vertex mark: a fill each would cost a draw each
  ctx.fillStyle = accent;
  ctx.beginPath();
  for (let i = 0; i < cv.length / 2; i++) ctx.rect(cv[2 * i] - 1.5, cv[2 * i + 1] - 1.5, 3, 3);
  ctx.fill();
}

function drawPathOverlay(ctx, ov, toC) {
  const { att, W, poly, sel } = ov;
  const pts = poly.pts.map((p) => toC(M.I, p.x, p.y));
  ctx.strokeStyle = PATH_COLOR; ctx.lineWidth = sel ? 2.5 : 1.5;
  polyPath(ctx, pts, false); ctx.stroke();
  if (!sel) return;
  ctx.lineWidth = 1; ctx.fillStyle = PATH_COLOR;
  for (const a of att.pts) {
    const hx = numOr(a.hx, 0), hy = numOr(a.hy, 0);
    const p = toC(W, a.x, a.y), hin = toC(W, a.x - hx, a.y - hy), hout = toC(W, a.x + hx, a.y + hy);
    ctx.beginPath(); ctx.moveTo(hin[0], hin[1]); ctx.lineTo(hout[0], hout[1]); ctx.stroke();
    ctx.fillRect(p[0] - 4, p[1] - 4, 8, 8);
    for (const q of [hin, hout]) { ctx.beginPath(); ctx.arc(q[0], q[1], 3.5, 0, 2 * Math.PI); ctx.fill(); }
  }
}

// Reach of a target's sight in screen pixels: a press within it takes an IK
// target (ui/stage_hits.js).
var SIGHT_R = 13;

// A sight on the target bone's origin.
function targetMark(color) {
  return (ctx, c, pose, at) => {
    const TW = pose.world[c.target];
    if (!TW) return;
    const [x, y] = at(TW, 0), r = SIGHT_R;
    ctx.strokeStyle = color;
    ctx.beginPath();
    ctx.arc(x, y, r - 4, 0, 2 * Math.PI);
    ctx.moveTo(x - r, y); ctx.lineTo(x + r, y); ctx.moveTo(x, y - r); ctx.lineTo(x, y + r);
    ctx.stroke();
  };
}

CON_KINDS.ik.overlay = targetMark(IK_COLOR);
CON_KINDS.transform.overlay = targetMark(TC_COLOR);
// A path shows through its piece's overlay; physics has no target.
CON_KINDS.path.overlay = null;
CON_KINDS.physics.overlay = null;

// Bones on screen ({ b, p0, p1 }) in one colour: each long enough a diamond from its
// base to its tip, each a dot at its base (a larger one for the root). The fills go as
// one path each, the outlines by groups: a canvas strokes one path of thousands of
// crossing outlines, or thousands of paths, several times slower.
var BONE_STROKE_GROUP = 128;
function diamond(ctx, pts) {
  ctx.moveTo(pts[0][0], pts[0][1]);
  for (let k = 1; k < 4; k++) ctx.lineTo(pts[k][0], pts[k][1]);
  ctx.closePath();
}
function boneShapes(ctx, list, col, base, line) {
  if (!list.length) return;
  ctx.fillStyle = col; ctx.strokeStyle = col;
  const long = [];
  ctx.beginPath();
  for (const e of list) {
    const { p0, p1 } = e;
    const L = Math.hypot(p1[0] - p0[0], p1[1] - p0[1]);
    if (!(L > 4)) continue;
    const w = Math.min(9, Math.max(3, 0.12 * L));
    const nx = -(p1[1] - p0[1]) / L * w, ny = (p1[0] - p0[0]) / L * w;
    const mx = p0[0] + (p1[0] - p0[0]) * 0.2, my = p0[1] + (p1[1] - p0[1]) * 0.2;
    const pts = [p0, [mx + nx, my + ny], p1, [mx - nx, my - ny]];
    long.push(pts);
    diamond(ctx, pts);
  }
  ctx.globalAlpha = base * 0.55; ctx.fill();
  ctx.globalAlpha = line; ctx.lineWidth = 1.2;
  for (let i = 0; i < long.length; i += BONE_STROKE_GROUP) {
    ctx.beginPath();
    for (const pts of long.slice(i, i + BONE_STROKE_GROUP)) diamond(ctx, pts);
    ctx.stroke();
  }
  ctx.beginPath();
  for (const { b, p0 } of list) {
    const r = b.parent == null ? 6 : 4;
    ctx.moveTo(p0[0] + r, p0[1]); ctx.arc(p0[0], p0[1], r, 0, 2 * Math.PI);
  }
  ctx.fill();
}

// Past this many bones, the stage keeps them drawn as a picture: a frame whose bones
// all stand where they stood (a selection, a panel's refresh) copies it instead of
// drawing thousands again. The selected bone goes over it in its own colour.
var BONE_LAYER_MIN = 200;
const boneLayer = { cv: null, key: null };

function bonesKey(list, cv, col) {
  const n = 5 * list.length;
  const key = new Float64Array(n + 2);
  list.forEach(({ b, p0, p1 }, i) => { key.set([p0[0], p0[1], p1[0], p1[1], b.parent == null ? 1 : 0], 5 * i); });
  key[n] = cv.width;
  key[n + 1] = cv.height;
  return { key, col };
}

function sameKey(a, b) {
  if (!a || a.col !== b.col || a.key.length !== b.key.length) return false;
  for (let i = 0; i < a.key.length; i++) if (a.key[i] !== b.key[i]) return false;
  return true;
}

// Draws the bones of `list` in `col` onto ctx (at identity) through the kept picture.
function bonesThroughLayer(ctx, list, col) {
  const key = bonesKey(list, ctx.canvas, col);
  if (!sameKey(boneLayer.key, key)) {
    const cv = boneLayer.cv || (boneLayer.cv = document.createElement('canvas'));
    cv.width = ctx.canvas.width;
    cv.height = ctx.canvas.height;
    // Drawn by the processor: a canvas drawn through a software GL (the desktop window
    // without a graphics card) fills thousands of small paths several times slower.
    const lc = cv.getContext('2d', { willReadFrequently: true });
    lc.clearRect(0, 0, cv.width, cv.height);
    boneShapes(lc, list, col, 0.7, 0.85);
    boneLayer.key = key;
  }
  ctx.globalAlpha = 1;
  ctx.drawImage(boneLayer.cv, 0, 0);
}

function drawBones(ctx, view, pose, o) {
  const { z, px, py } = view;
  const at = (W, x) => [px + (W[0] * x + W[4]) * z, py - (W[1] * x + W[5]) * z];
  ctx.save();
  ctx.lineWidth = 2;
  for (const c of S.cons) {
    const K = CON_KINDS[c.type];
    if (K && K.overlay) K.overlay(ctx, c, pose, at);
  }
  const boneCol = cssVar('--bone'), selCol = cssVar('--bone-sel');
  const isSel = (b) => !!(o.sel && o.sel.kind === 'bone' && o.sel.id === b.id);
  const all = [];
  for (const b of S.bones) {
    const W = pose.world[b.id];
    if (W) all.push({ b, p0: at(W, 0), p1: at(W, b.length) });
  }
  const picked = all.filter((e) => isSel(e.b));
  if (all.length > BONE_LAYER_MIN) bonesThroughLayer(ctx, all, boneCol);
  else boneShapes(ctx, all.filter((e) => !isSel(e.b)), boneCol, 0.7, 0.85);
  boneShapes(ctx, picked, selCol, 0.95, 1);
  if (o.labels) {
    ctx.globalAlpha = 1; ctx.font = '600 13px ' + cssVar('--f-ui'); ctx.lineWidth = 3;
    for (const { b, p0, p1 } of all) {
      const lx = (p0[0] + p1[0]) / 2 + 6, ly = (p0[1] + p1[1]) / 2 - 6;
      ctx.strokeStyle = 'rgba(255,255,255,.9)'; ctx.strokeText(b.name, lx, ly);
      ctx.fillStyle = isSel(b) ? selCol : boneCol; ctx.fillText(b.name, lx, ly);
    }
  }
  ctx.restore();
}
