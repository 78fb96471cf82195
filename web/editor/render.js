// Scene renderer: the stage, the onion skin and off-screen renders all go
// through drawScene. Redraw requests are merged into one animation frame.

var BLENDOP = { normal: 'source-over', additive: 'lighter', multiply: 'multiply', screen: 'screen' };
var tintCache = new Map();
var TINT_MAX = 300;            // copies kept before the oldest goes
var TINT_PIXELS = 32 * 1024 * 1024;   // and the pixels they may hold together
var tintSrc = new WeakMap();   // tinted copy -> the picture it was made from
var onionC = null;
var redrawPending = false;

var MASK_COLOR = '#c03ad6', PATH_COLOR = '#1aa39a', IK_COLOR = '#d6336c', TC_COLOR = '#7048e8';
var ONION_BEFORE = '#e0443a', ONION_AFTER = '#2f9e5b', OFFSCREEN_BG = '#d9dde5';

// The computed style is live: kept once, it still follows a change of theme.
var rootStyle = null;

function cssVar(name) {
  if (!rootStyle) rootStyle = getComputedStyle(document.documentElement);
  return rootStyle.getPropertyValue(name).trim();
}

function resizeCanvas(cv) {
  const r = (typeof window !== 'undefined' && window.devicePixelRatio) || 1;
  const w = Math.max(1, Math.round(cv.clientWidth * r)), h = Math.max(1, Math.round(cv.clientHeight * r));
  if (cv.width !== w) cv.width = w;
  if (cv.height !== h) cv.height = h;
  return r;
}

function req() {
  if (redrawPending) return;
  redrawPending = true;
  requestAnimationFrame(() => {
    redrawPending = false;
    render();
    if (typeof renderTL === 'function') renderTL();
  });
}

function newCanvas(w, h) {
  const cv = document.createElement('canvas');
  cv.width = w; cv.height = h;
  return cv;
}

// ---- the stage

function stageView(cv, r) {
  return { z: V.zoom * r, px: cv.width / 2 + V.panX * r, py: 0.82 * cv.height + V.panY * r };
}

// The pose the stage shows; the playback's blend preview, when running, says
// which of its two phases applies.
function stagePose() {
  const phys = V.playing ? { phys: V.physDt || 0 } : {};
  const mp = V.playing && typeof mixPose === 'function' ? mixPose() : null;
  if (mp && mp.phase === 1) return computePose(true, mp.t, Object.assign({ anim: mp.anim }, phys));
  if (mp && mp.phase === 2) return computePose(true, mp.tCur, Object.assign({ mix: mp }, phys));
  return computePose(V.mode === 'anim', V.time, phys);
}

// The background, grid, reference picture, onion skin and pieces go to the
// WebGL canvas under the stage when it can draw them; the stage canvas then
// holds only the overlays. Otherwise the stage canvas draws everything.
function render() {
  try { if (typeof updFistBtn === 'function') updFistBtn(); } catch (e) { /* the stage still draws */ }
  const cv = document.getElementById('stage');
  if (!cv) return;
  const r = resizeCanvas(cv);
  const ctx = cv.getContext('2d');
  const view = stageView(cv, r), pose = stagePose();
  const onion = V.onion && V.mode === 'anim' && !V.playing;
  const meshLines = V.tool === 'deform' || !!(V.sel && V.sel.kind === 'slot');
  const o = { ref: true, bones: V.showBones, sel: V.sel, outline: true, meshLines };
  const R = glRendererFor(document.getElementById('stageGL'));
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.globalAlpha = 1;
  ctx.clearRect(0, 0, cv.width, cv.height);
  if (!R || !drawStageGL(R, ctx, view, pose, o, onion)) {
    ctx.fillStyle = cssVar('--stage');
    ctx.fillRect(0, 0, cv.width, cv.height);
    drawGrid(ctx, view, cv.width, cv.height);
    if (onion) drawOnion(view, ctx);
    drawScene(ctx, view, pose, o);
  }
  drawToolFeedback(ctx, view, r);
  try { if (typeof qaDrawOverlay === 'function') qaDrawOverlay(ctx, view); } catch (e) { /* overlay only */ }
}

// False when the frame could not be drawn (nor its overlays).
function drawStageGL(R, ctx, view, pose, o, onion) {
  const W = ctx.canvas.width, H = ctx.canvas.height;
  glBegin(R, W, H, cssColor('--stage'));
  const lines = [], axes = [];
  gridLines(view, W, H, (x, y, w, h, isAxis) => (isAxis ? axes : lines).push(x, y, w, h));
  glRects(R, lines, cssColor('--stage-grid'));
  glRects(R, axes, cssColor('--stage-axis'));
  if (onion) drawOnion(view, ctx, R);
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

// A theme colour as [r, g, b, a], 0..1.
function cssColor(name) {
  return colorOf(cssVar(name));
}

// A CSS colour as [r, g, b, a], 0..1, read back from a canvas so that any
// CSS form works.
var cssColors = new Map();
var colorProbe = null;

function colorOf(text) {
  let c = cssColors.get(text);
  if (c) return c;
  if (!colorProbe) colorProbe = newCanvas(1, 1).getContext('2d', { willReadFrequently: true });
  colorProbe.clearRect(0, 0, 1, 1);
  colorProbe.fillStyle = text;
  colorProbe.fillRect(0, 0, 1, 1);
  c = Array.from(colorProbe.getImageData(0, 0, 1, 1).data, (v) => v / 255);
  cssColors.set(text, c);
  return c;
}

function drawToolFeedback(ctx, view, r) {
  if (typeof drag !== 'undefined' && drag && drag.kind === 'newbone' && drag.p0 && drag.p1) {
    ctx.strokeStyle = cssVar('--bone-sel');
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(view.px + drag.p0[0] * view.z, view.py - drag.p0[1] * view.z);
    ctx.lineTo(view.px + drag.p1[0] * view.z, view.py - drag.p1[1] * view.z);
    ctx.stroke();
  }
  const hover = typeof hoverPt !== 'undefined' ? hoverPt : null;
  if (hover && (V.tool === 'deform' || V.tool === 'weights')) {
    const radius = (typeof BRUSH !== 'undefined' ? BRUSH : 40) * r;
    ctx.strokeStyle = cssVar('--accent');
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    ctx.arc(hover[0] * r, hover[1] * r, radius, 0, 2 * Math.PI);
    ctx.stroke();
  }
}

// ---- drawing one pose

function slotOrder(pose) {
  if (!pose.order) return S.slots;
  const byId = new Map(S.slots.map((s) => [s.id, s]));
  const out = [];
  for (const id of pose.order) {
    const s = byId.get(id);
    if (s) { out.push(s); byId.delete(id); }
  }
  for (const s of S.slots) if (byId.has(s.id)) out.push(s);
  return out;
}

function drawScene(ctx, view, pose, o) {
  o = o || {};
  const { z, px, py } = view;
  const toC = (W, x, y) => [px + (W[0] * x + W[2] * y + W[4]) * z, py - (W[1] * x + W[3] * y + W[5]) * z];
  const isSel = (s) => !!(o.sel && o.sel.kind === 'slot' && o.sel.id === s.id);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  if (o.ref && typeof ref !== 'undefined' && ref && ref.img) drawRef(ctx, view, o.gl);
  const overlays = [];
  let clipOn = false, clipEnd = null;
  const endClip = () => {
    if (!clipOn) return;
    if (o.gl) glUnclip(o.gl); else ctx.restore();
    clipOn = false;
  };
  for (const s of slotOrder(pose)) {
    if (o.gl && o.gl.failed) break;   // the frame is drawn another way
    const name = pose.att[s.id];
    const att = name == null ? null : attOf(s, name);
    const W = pose.world[s.bone] || M.I;
    if (att && att.type === 'clipping') {
      endClip();
      const pts = (att.pts || []).map((p) => toC(W, p.x, p.y));
      if (pts.length >= 3) {
        if (o.gl) glClip(o.gl, pts); else clipTo(ctx, pts);
        clipOn = true;
        clipEnd = att.end || null;
      }
      if (o.outline) overlays.push({ kind: 'mask', pts, sel: isSel(s) });
      continue;
    }
    if (att && att.type === 'path') {
      const poly = o.outline ? pathPolyline(pose, s, att) : null;
      if (poly) overlays.push({ kind: 'path', s, att, W, poly, sel: isSel(s) });
    } else if (att && (att.type === 'region' || att.type === 'mesh')) {
      drawPiece(ctx, view, pose, s, att, o, isSel(s), overlays);
    }
    // Skipped pieces end a clip too: a mask always stops where it says.
    if (clipOn && clipEnd === s.id) endClip();
  }
  endClip();
  if (o.gl && o.gl.failed) return;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  for (const ov of overlays) drawOverlay(ctx, view, ov, toC);
  if (o.bones) drawBones(ctx, view, pose, o);
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}

function clipTo(ctx, pts) {
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  polyPath(ctx, pts, true);
  ctx.clip();
}

function drawRef(ctx, view, R) {
  const w = ref.w * ref.scale * view.z, h = ref.h * ref.scale * view.z;
  const x = view.px + (ref.x - ref.w * ref.scale / 2) * view.z, y = view.py - (ref.y + ref.h * ref.scale) * view.z;
  if (R) {
    glRegion(R, ref, [[x, y], [x + w, y], [x + w, y + h], [x, y + h]], [1, 1, 1, ref.opacity], 'source-over');
    return;
  }
  ctx.save();
  ctx.globalAlpha = ref.opacity;
  ctx.drawImage(ref.img, x, y, w, h);
  ctx.restore();
}

// Pieces go to the WebGL renderer o.gl when there is one, else through the
// context.
function drawPiece(ctx, view, pose, s, att, o, sel, overlays) {
  const im = imageOf(att.image);
  if (!im || !im.img) return;
  const col = pose.color[s.id] || [1, 1, 1, 1];
  if (!(col[3] > 0.002)) return;
  const { z, px, py } = view;
  const op = BLENDOP[s.blend] || 'source-over';
  if (att.type === 'mesh') {
    const vw = meshWorld(s, att, pose);
    const cv = new Array(vw.length);
    for (let i = 0; i < vw.length; i += 2) { cv[i] = px + vw[i] * z; cv[i + 1] = py - vw[i + 1] * z; }
    const uv = att.uvs || [], tris = att.tris || [];
    if (o.gl) glPiece(o.gl, im, cv, uv, tris, col, op);
    else drawMesh(ctx, tintedImg(att.image, im, col), col, op, cv, uv, tris, im);
    if (o.meshLines && sel) overlays.push({ kind: 'mesh', s, att, cv, tris });
    return;
  }
  const corners = regionCorners(s, att, pose).map(([x, y]) => [px + x * z, py - y * z]);
  if (o.gl) glRegion(o.gl, im, corners, col, op);
  else drawRegion(ctx, tintedImg(att.image, im, col), col, op, regionWorld(s, att, pose), view, im);
  if (o.outline && sel) overlays.push({ kind: 'region', pts: corners });
}

function drawMesh(ctx, pic, col, op, cv, uv, tris, im) {
  ctx.save();
  ctx.globalAlpha *= col[3];
  ctx.globalCompositeOperation = op;
  for (let t = 0; t + 2 < tris.length; t += 3) {
    const i0 = 2 * tris[t], i1 = 2 * tris[t + 1], i2 = 2 * tris[t + 2];
    drawTri(ctx, pic, cv[i0], cv[i0 + 1], cv[i1], cv[i1 + 1], cv[i2], cv[i2 + 1],
      uv[i0] * im.w, uv[i0 + 1] * im.h, uv[i1] * im.w, uv[i1 + 1] * im.h, uv[i2] * im.w, uv[i2 + 1] * im.h);
  }
  ctx.restore();
}

function drawRegion(ctx, pic, col, op, W, view, im) {
  const { z, px, py } = view;
  ctx.save();
  ctx.globalAlpha *= col[3];
  ctx.globalCompositeOperation = op;
  ctx.setTransform(W[0] * z, -W[1] * z, -W[2] * z, W[3] * z, px + W[4] * z, py - W[5] * z);
  ctx.drawImage(pic, -im.w / 2, -im.h / 2);
  ctx.restore();
}

// One textured triangle: the picture mapped so that each texture point lands on
// its corner, filled over the triangle grown a little so neighbours overlap and
// no seam shows. Every edge moves out by TRI_GROW: pushing the corners away
// from the centroid instead moves long edges of flat triangles far less and
// leaves faint seams along the diagonals. The fill is the picture as a
// pattern, which costs far less than a clip per triangle. The context is left
// with the identity transform.
var TRI_GROW = 0.8;
var patternCache = new WeakMap();

// A pattern copies its source when made: only pictures whose pixels never
// change (decoded images, tinted copies) keep theirs.
function patternOf(ctx, img) {
  let p = patternCache.get(img);
  if (p) return p;
  p = ctx.createPattern(img, 'no-repeat');
  if (tintSrc.has(img) || img instanceof HTMLImageElement) patternCache.set(img, p);
  return p;
}

function drawTri(ctx, img, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2) {
  const d = (u1 - u0) * (v2 - v0) - (u2 - u0) * (v1 - v0);
  if (Math.abs(d) < 1e-9) return;
  const A = ((x1 - x0) * (v2 - v0) - (x2 - x0) * (v1 - v0)) / d;
  const B = ((x2 - x0) * (u1 - u0) - (x1 - x0) * (u2 - u0)) / d;
  const C = ((y1 - y0) * (v2 - v0) - (y2 - y0) * (v1 - v0)) / d;
  const D = ((y2 - y0) * (u1 - u0) - (y1 - y0) * (u2 - u0)) / d;
  const E = x0 - A * u0 - B * v0, F = y0 - C * u0 - D * v0;
  const det = A * D - B * C;
  if (Math.abs(det) < 1e-12) return;   // the triangle has no area on the canvas
  // the grown corners, taken back into picture pixels
  const g = grownTri(x0, y0, x1, y1, x2, y2);
  ctx.setTransform(A, C, B, D, E, F);
  ctx.fillStyle = patternOf(ctx, img);
  ctx.beginPath();
  for (let i = 0; i < 6; i += 2) {
    const X = g[i] - E, Y = g[i + 1] - F;
    const U = (D * X - B * Y) / det, W = (A * Y - C * X) / det;
    if (i) ctx.lineTo(U, W); else ctx.moveTo(U, W);
  }
  ctx.closePath();
  ctx.fill();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
}

// The triangle with each edge moved outwards by TRI_GROW (mitred corners, a
// sharp corner moving at most four times that), as six numbers in a buffer
// that the next call overwrites.
var grownBuf = new Float64Array(6);

function grownTri(x0, y0, x1, y1, x2, y2) {
  const sgn = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0) > 0 ? 1 : -1;
  // outward normals of the edges 0→1, 1→2 and 2→0
  let L = Math.hypot(x1 - x0, y1 - y0) || 1;
  const ax = sgn * (y1 - y0) / L, ay = -sgn * (x1 - x0) / L;
  L = Math.hypot(x2 - x1, y2 - y1) || 1;
  const bx = sgn * (y2 - y1) / L, by = -sgn * (x2 - x1) / L;
  L = Math.hypot(x0 - x2, y0 - y2) || 1;
  const cx = sgn * (y0 - y2) / L, cy = -sgn * (x0 - x2) / L;
  growCorner(0, x0, y0, cx, cy, ax, ay);
  growCorner(1, x1, y1, ax, ay, bx, by);
  growCorner(2, x2, y2, bx, by, cx, cy);
  return grownBuf;
}

// Corner i where the edge of normal (px, py) meets the edge of normal (qx, qy).
function growCorner(i, x, y, px, py, qx, qy) {
  const k = TRI_GROW / Math.max(0.25, 1 + px * qx + py * qy);
  let dx = (px + qx) * k, dy = (py + qy) * k;
  const L = Math.hypot(dx, dy), cap = 4 * TRI_GROW;
  if (L > cap) { dx *= cap / L; dy *= cap / L; }
  grownBuf[2 * i] = x + dx;
  grownBuf[2 * i + 1] = y + dy;
}

function polyPath(ctx, pts, closed) {
  ctx.beginPath();
  pts.forEach((p, i) => (i ? ctx.lineTo(p[0], p[1]) : ctx.moveTo(p[0], p[1])));
  if (closed) ctx.closePath();
}

// The tinted copy of a picture for a colour (41 levels a channel). A copy is
// only reused for the very picture it was made from, so pixels replaced under
// the same key never show stale.
function tintedImg(key, entry, col) {
  if (col[0] > 0.995 && col[1] > 0.995 && col[2] > 0.995) return entry.img;
  const ck = key + '|' + [col[0], col[1], col[2]].map((v) => Math.round(40 * v)).join(',');
  const hit = tintCache.get(ck);
  if (hit && tintSrc.get(hit) === entry.img) return hit;
  if (hit) tintCache.delete(ck);
  const cv = newCanvas(entry.w, entry.h);
  const cx = cv.getContext('2d');
  cx.drawImage(entry.img, 0, 0);
  cx.globalCompositeOperation = 'multiply';
  cx.fillStyle = 'rgb(' + [col[0], col[1], col[2]].map((v) => Math.round(255 * Math.min(1, Math.max(0, v)))).join(',') + ')';
  cx.fillRect(0, 0, entry.w, entry.h);
  cx.globalCompositeOperation = 'destination-in';
  cx.drawImage(entry.img, 0, 0);
  let pixels = 0;
  for (const c of tintCache.values()) pixels += c.width * c.height;
  for (const [k, c] of tintCache) {
    if (tintCache.size <= TINT_MAX && pixels + entry.w * entry.h <= TINT_PIXELS) break;
    pixels -= c.width * c.height;
    tintCache.delete(k);
  }
  tintSrc.set(cv, entry.img);
  tintCache.set(ck, cv);
  return cv;
}

// ---- overlays, bones and constraint marks

function drawOverlay(ctx, view, ov, toC) {
  const accent = cssVar('--accent');
  ctx.save();
  ctx.setLineDash([]);
  if (ov.kind === 'mesh') {
    drawMeshOverlay(ctx, ov, accent);
  } else if (ov.kind === 'region') {
    ctx.strokeStyle = accent; ctx.lineWidth = 1; ctx.setLineDash([5, 4]);
    polyPath(ctx, ov.pts, true); ctx.stroke();
  } else if (ov.kind === 'mask') {
    ctx.strokeStyle = MASK_COLOR; ctx.lineWidth = ov.sel ? 2 : 1; ctx.setLineDash([6, 4]);
    polyPath(ctx, ov.pts, true); ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = MASK_COLOR;
    if (ov.sel) for (const p of ov.pts) ctx.fillRect(p[0] - 4, p[1] - 4, 8, 8);
  } else if (ov.kind === 'path') {
    drawPathOverlay(ctx, ov, toC);
  }
  ctx.restore();
}

function drawMeshOverlay(ctx, ov, accent) {
  const { cv, tris, att } = ov;
  ctx.strokeStyle = accent; ctx.lineWidth = 1; ctx.globalAlpha = 0.55;
  ctx.beginPath();
  for (let t = 0; t + 2 < tris.length; t += 3) {
    const a = 2 * tris[t], b = 2 * tris[t + 1], c = 2 * tris[t + 2];
    ctx.moveTo(cv[a], cv[a + 1]); ctx.lineTo(cv[b], cv[b + 1]); ctx.lineTo(cv[c], cv[c + 1]); ctx.closePath();
  }
  ctx.stroke();
  ctx.globalAlpha = 1;
  const paint = V.tool === 'weights' && att.weights && V.wBone;
  for (let i = 0; i < cv.length / 2; i++) {
    const x = cv[2 * i], y = cv[2 * i + 1];
    if (paint) {
      const inf = (att.weights[i] || []).find((f) => f.b === V.wBone);
      ctx.fillStyle = 'hsl(' + Math.round(240 - 240 * (inf ? inf.w : 0)) + ',90%,50%)';
      ctx.beginPath(); ctx.arc(x, y, 4, 0, 2 * Math.PI); ctx.fill();
    } else {
      ctx.fillStyle = accent;
      ctx.fillRect(x - 1.5, y - 1.5, 3, 3);
    }
  }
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

function drawBones(ctx, view, pose, o) {
  const { z, px, py } = view;
  const at = (W, x) => [px + (W[0] * x + W[4]) * z, py - (W[1] * x + W[5]) * z];
  ctx.save();
  ctx.lineWidth = 2;
  for (const c of S.cons) {
    const TW = (c.type === 'ik' || c.type === 'transform') && pose.world[c.target];
    if (!TW) continue;
    const [x, y] = at(TW, 0);
    ctx.strokeStyle = c.type === 'ik' ? IK_COLOR : TC_COLOR;
    ctx.beginPath();
    ctx.arc(x, y, 9, 0, 2 * Math.PI);
    ctx.moveTo(x - 13, y); ctx.lineTo(x + 13, y); ctx.moveTo(x, y - 13); ctx.lineTo(x, y + 13);
    ctx.stroke();
  }
  const boneCol = cssVar('--bone'), selCol = cssVar('--bone-sel'), font = '600 13px ' + cssVar('--f-ui');
  for (const b of S.bones) {
    const W = pose.world[b.id];
    if (!W) continue;
    const sel = !!(o.sel && o.sel.kind === 'bone' && o.sel.id === b.id);
    const col = sel ? selCol : boneCol, base = sel ? 0.95 : 0.7, line = sel ? 1 : 0.85;
    const p0 = at(W, 0), p1 = at(W, b.length);
    const L = Math.hypot(p1[0] - p0[0], p1[1] - p0[1]);
    ctx.fillStyle = col; ctx.strokeStyle = col;
    if (L > 4) {
      const w = Math.min(9, Math.max(3, 0.12 * L));
      const nx = -(p1[1] - p0[1]) / L * w, ny = (p1[0] - p0[0]) / L * w;
      const mx = p0[0] + (p1[0] - p0[0]) * 0.2, my = p0[1] + (p1[1] - p0[1]) * 0.2;
      polyPath(ctx, [p0, [mx + nx, my + ny], p1, [mx - nx, my - ny]], true);
      ctx.globalAlpha = base * 0.55; ctx.fill();
      ctx.globalAlpha = line; ctx.lineWidth = 1.2; ctx.stroke();
    }
    ctx.globalAlpha = line;
    ctx.beginPath(); ctx.arc(p0[0], p0[1], b.parent == null ? 6 : 4, 0, 2 * Math.PI); ctx.fill();
    if (o.labels) {
      const lx = (p0[0] + p1[0]) / 2 + 6, ly = (p0[1] + p1[1]) / 2 - 6;
      ctx.globalAlpha = 1; ctx.font = font; ctx.lineWidth = 3;
      ctx.strokeStyle = 'rgba(255,255,255,.9)'; ctx.strokeText(b.name, lx, ly);
      ctx.fillStyle = col; ctx.fillText(b.name, lx, ly);
    }
  }
  ctx.restore();
}

// ---- onion skin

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

// ---- bounds and off-screen renders

function sceneBounds(pose) {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  const add = (x, y) => {
    if (x < x0) x0 = x; if (x > x1) x1 = x;
    if (y < y0) y0 = y; if (y > y1) y1 = y;
  };
  for (const s of S.slots) {
    const name = pose.att[s.id];
    const att = name == null ? null : attOf(s, name);
    if (!att || !(att.type === 'region' || att.type === 'mesh')) continue;
    const im = imageOf(att.image);
    if (!im || !im.img) continue;
    if (att.type === 'mesh') {
      const v = meshWorld(s, att, pose);
      for (let i = 0; i < v.length; i += 2) add(v[i], v[i + 1]);
    } else {
      for (const p of regionCorners(s, att, pose)) add(p[0], p[1]);
    }
  }
  if (x0 > x1) for (const b of S.bones) { const W = pose.world[b.id]; if (W) add(W[4], W[5]); }
  if (x0 > x1) return { x0: -200, y0: 0, x1: 200, y1: 400 };
  return { x0, y0, x1, y1 };
}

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
    if (!att || !(att.type === 'mesh' || att.type === 'region')) continue;
    let x, y;
    if (att.type === 'mesh') {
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

function contactSheet(anim, n) {
  n = Math.max(1, Math.floor(n) || 8);
  const prev = V.anim;
  const idx = typeof anim === 'number' ? anim : S.anims.indexOf(anim);
  try {
    if (idx >= 0 && idx < S.anims.length) V.anim = idx;
    const A = curAnim();
    const times = Array.from({ length: n }, (_, i) => A.duration * i / n);
    const B = times.map((t) => sceneBounds(computePose(true, t))).reduce(unionBounds);
    const sheet = newCanvas(4 * 300, Math.ceil(n / 4) * 300);
    const ctx = sheet.getContext('2d');
    times.forEach((t, i) => {
      const cell = offscreen(computePose(true, t), 300, 300,
        { bounds: B, bones: true, top: 20, caption: 't = ' + t.toFixed(2) + ' s', axis: true, pad: 16 });
      const x = (i % 4) * 300, y = Math.floor(i / 4) * 300;
      ctx.drawImage(cell, x, y);
      ctx.strokeStyle = '#888'; ctx.lineWidth = 1;
      ctx.strokeRect(x + 0.5, y + 0.5, 299, 299);
    });
    return sheet;
  } finally {
    V.anim = prev;
  }
}

function toBlob(cv) {
  return new Promise((resolve) => {
    try { cv.toBlob((b) => resolve(b || null), 'image/png'); } catch (e) { resolve(null); }
  });
}

// The onion controls of the timeline bar: seeing neighbouring frames only makes
// sense while animating, so turning it on switches to Animation mode.
function bindOnion() {
  const box = $id('onion');
  box.addEventListener('change', () => {
    V.onion = box.checked;
    if (V.onion && V.mode !== 'anim') setMode('anim');
    req();
  });
  $id('onionN').addEventListener('change', (e) => { V.onionCount = Number(e.target.value); req(); });
  $id('onionStep').addEventListener('change', (e) => { V.onionStep = Number(e.target.value); req(); });
}
