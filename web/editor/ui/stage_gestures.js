// Stage gestures: a press starts one, moves edit, the release ends it. Each
// editing gesture is one undo step, taken at its first real move.
'use strict';

var drag = null;        // the gesture in progress, or null
var hoverPt = null;     // last pointer position over the stage, screen [x, y]
var spaceDown = false;  // space bar held (set by the keyboard handler)
var spaceUsed = false;  // a pan used the held space bar
var BRUSH = 40;         // brush radius in screen pixels

// ---- presses

function panDrag(sx, sy) {
  return { kind: 'pan', sx, sy, px: V.panX, py: V.panY };
}

function clearAndPan(sx, sy) {
  V.sel = null;
  refreshPanels();
  return panDrag(sx, sy);
}

function boneDrag(kind, b, pose, w) {
  const W = pose.world[b.id];
  const PW = (b.parent != null && pose.world[b.parent]) || M.I;
  const L = pose.local[b.id];
  return {
    kind, moved: false, undo: true, b, w0: w, W0: W.slice(), PW, invPW: M.inv(PW), L0: Object.assign({}, L),
    o0: V.mode === 'anim' ? sampleBone(curAnim(), b.id, V.time) : null, origin: [W[4], W[5]],
  };
}

function pieceCentre(pose, s, att) {
  if (att.type === 'region') { const W = regionWorld(s, att, pose); return [W[4], W[5]]; }
  const v = meshWorld(s, att, pose);
  let x = 0, y = 0;
  for (let i = 0; i < v.length; i += 2) { x += v[i]; y += v[i + 1]; }
  const n = v.length / 2 || 1;
  return [x / n, y / n];
}

function pieceDrag(kind, s, pose, w) {
  const an = pose.att[s.id];
  const att = attOf(s, an);
  if (!att || att.type === 'path' || att.type === 'clipping') return null;
  if (att.type === 'mesh' && att.weights) {
    toast('Pièce liée aux os : déplace plutôt les os, ou « Délier ».');
    return null;
  }
  const BW = (pose.world[s.bone] || M.I).slice();
  return {
    kind, moved: false, undo: true, s, an, att: JSON.parse(JSON.stringify(att)), w0: w,
    BW, invBW: M.inv(BW), center: pieceCentre(pose, s, att),
  };
}

function weightsPress(sub) {
  if (V.mode !== 'setup') { toast('La peinture des poids se fait en mode Construction.'); return null; }
  const s = selectedSlot();
  const att = s && attOf(s, s.attachment);
  if (!att || att.type !== 'mesh' || !att.weights) {
    toast('Sélectionne une pièce en maillage lié aux os.');
    return null;
  }
  if (typeof weightPaint !== 'function') return null;
  pushUndo();
  return { kind: 'wpaint', moved: false, sub };
}

function deformPress(sx, sy, w) {
  const s = selectedSlot();
  const pose = livePose();
  const an = s ? pose.att[s.id] : null;
  const att = s && an != null ? attOf(s, an) : null;
  if (!att || att.type !== 'mesh') { toast('Sélectionne une pièce en maillage pour la déformer.'); return null; }
  if (att.weights) { toast('Ce maillage est lié aux os : anime plutôt les os.'); return null; }
  if (V.mode !== 'anim') { toast('La déformation se fait en mode Animation.'); return null; }
  const v = meshWorld(s, att, pose);
  const sel = [], box = stageBox();
  for (let i = 0; i < v.length / 2; i++) {
    const p = w2s([v[2 * i], v[2 * i + 1]], box);
    const d = Math.hypot(p[0] - sx, p[1] - sy);
    if (d < BRUSH) sel.push({ i, f: Math.pow(1 - d / BRUSH, 1.5) });
  }
  const base = sampleDeform(curAnim(), s.id, an, V.time) || new Array(v.length).fill(0);
  return { kind: 'deform', moved: false, undo: true, slot: s, an, att, sel, base, w0: w, inv: M.inv(pose.world[s.bone] || M.I) };
}

// The bone or piece under the pointer, as the move, rotate and scale tools take it.
function pickAt(sx, sy, w, pose = livePose()) {
  const b = hitBone(sx, sy, pose);
  if (b) return { bone: b };
  const s = hitSlot(sx, sy, pose);
  if (!s) return {};
  const att = shownAtt(pose, s);
  if (att && att.type === 'mesh' && att.weights) {
    const nb = nearestWeightBone(pose, att, w[0], w[1]);
    if (nb) return { bone: nb };
  }
  if (V.mode === 'anim') { const sb = boneById(s.bone); return sb ? { bone: sb } : {}; }
  return { slot: s };
}

var TOOL_KIND = { rotate: 'rot', scale: 'scale' };

// Starts the gesture of a press at screen (sx, sy); mods: {button, shift, alt}.
function pressAt(sx, sy, mods) {
  const d = startGesture(sx, sy, mods || {});
  if (d) d.at = [sx, sy];
  return d;
}

function startGesture(sx, sy, mods) {
  if (mods.button === 1 || V.tool === 'pan' || spaceDown) {
    if (spaceDown) spaceUsed = true;
    return panDrag(sx, sy);
  }
  if (V.playing && typeof togglePlay === 'function') togglePlay(false);
  if (ptPointerDown(sx, sy)) return drag;
  const w = s2w(sx, sy);
  if (V.tool === 'weights') {
    const d = weightsPress(!!mods.alt);
    if (d) weightPaint(sx, sy, d.sub);
    return d;
  }
  if (V.tool === 'ik') return ikStart(sx, sy) || clearAndPan(sx, sy);
  if (V.tool === 'bone' && V.mode === 'setup') {
    const parent = V.sel && V.sel.kind === 'bone' && boneById(V.sel.id) ? V.sel.id : 'root';
    return { kind: 'newbone', moved: false, parent, p0: w, p1: w };
  }
  if (V.tool === 'deform') return deformPress(sx, sy, w);
  const pose = livePose();
  const hit = pickAt(sx, sy, w, pose);
  if (!hit.bone && !hit.slot) return clearAndPan(sx, sy);
  V.sel = hit.bone ? { kind: 'bone', id: hit.bone.id } : { kind: 'slot', id: hit.slot.id };
  refreshPanels();
  const kind = TOOL_KIND[V.tool] || 'move';
  return hit.bone ? boneDrag('b' + kind, hit.bone, pose, w) : pieceDrag('s' + kind, hit.slot, pose, w);
}

// ---- moves

// A turn accumulated from wrapped steps: crossing ±180° keeps turning smoothly.
function turnTo(d, a) {
  if (d.lastAng === undefined) { d.lastAng = d.startAng; d.acc = 0; }
  d.acc += wrapDeg(a - d.lastAng);
  d.lastAng = a;
  return d.acc;
}

function angleAround(c, p) {
  return Math.atan2(p[1] - c[1], p[0] - c[0]) * R2D;
}

function startAngle(d, c) {
  if (d.startAng === undefined) d.startAng = angleAround(c, d.w0);
}

function moveBone(d, w, mods) {
  const b = d.b, dx = w[0] - d.w0[0], dy = w[1] - d.w0[1];
  const anim = V.mode === 'anim';
  if (d.kind === 'bmove') {
    const l = M.ap(d.invPW, d.W0[4] + dx, d.W0[5] + dy);
    if (anim) setBoneOffsetAt(b.id, { x: l.x - b.x, y: l.y - b.y });
    else { b.x = r3(l.x); b.y = r3(l.y); }
  } else if (d.kind === 'brot') {
    startAngle(d, d.origin);
    const a = turnTo(d, angleAround(d.origin, w)) * detSign(d.PW);
    if (anim) setBoneOffsetAt(b.id, { r: d.o0.r + a });
    else b.rotation = r3(d.L0.rotation + a);
  } else {
    const dist = (p) => Math.hypot(p[0] - d.origin[0], p[1] - d.origin[1]);
    const f = Math.max(0.05, dist(w) / Math.max(1, dist(d.w0)));
    const fx = mods.shift ? 1 : f, fy = mods.alt ? 1 : f;
    if (anim) setBoneOffsetAt(b.id, { sx: d.o0.sx * fx, sy: d.o0.sy * fy });
    else { b.scaleX = r3(d.L0.scaleX * fx); b.scaleY = r3(d.L0.scaleY * fy); }
  }
}

function aboutPoint(c, A) {
  return M.mul(M.mul([1, 0, 0, 1, c.x, c.y], A), [1, 0, 0, 1, -c.x, -c.y]);
}

function movePiece(d, w) {
  const inv = d.invBW;
  let X;
  if (d.kind === 'smove') {
    const v = M.apv(inv, w[0] - d.w0[0], w[1] - d.w0[1]);
    X = [1, 0, 0, 1, v.x, v.y];
  } else {
    const c = M.ap(inv, d.center[0], d.center[1]);
    if (d.kind === 'srot') {
      startAngle(d, d.center);
      X = aboutPoint(c, M.trs(0, 0, turnTo(d, angleAround(d.center, w)) * detSign(d.BW), 1, 1));
    } else {
      const dist = (p) => Math.hypot(p[0] - d.center[0], p[1] - d.center[1]);
      const f = Math.max(0.05, dist(w) / Math.max(1, dist(d.w0)));
      X = aboutPoint(c, [f, 0, 0, f, 0, 0]);
    }
  }
  const live = attOf(d.s, d.an);
  if (!live) return;
  const next = JSON.parse(JSON.stringify(d.att));
  placeBy(X, next);
  Object.assign(live, next);
}

function moveDeform(d, w) {
  const v = M.apv(d.inv, w[0] - d.w0[0], w[1] - d.w0[1]);
  const o = d.base.slice();
  for (const { i, f } of d.sel) {
    o[2 * i] = r3((d.base[2 * i] || 0) + v.x * f);
    o[2 * i + 1] = r3((d.base[2 * i + 1] || 0) + v.y * f);
  }
  const A = curAnim();
  const per = A.deform[d.slot.id] || (A.deform[d.slot.id] = dict());
  setKey(per[d.an] || (per[d.an] = []), V.time, { o });
}

// The first real move of an editing gesture takes its undo snapshot, so an
// unmoved gesture leaves no step (and keeps the redo stack).
function dragTo(sx, sy, mods) {
  mods = mods || {};
  hoverPt = [sx, sy];
  const d = drag;
  if (!d) {
    if (V.tool === 'deform' || V.tool === 'weights') req();
    return;
  }
  if (d.kind === 'pan') {
    V.panX = d.px + (sx - d.sx);
    V.panY = d.py + (sy - d.sy);
    req();
    return;
  }
  const w = s2w(sx, sy);
  if (d.kind === 'wpaint') { d.moved = true; weightPaint(sx, sy, d.sub || !!mods.alt); return; }
  if (d.kind === 'newbone') { d.p1 = w; d.moved = true; req(); return; }
  if (!d.moved) {
    if (d.at && d.at[0] === sx && d.at[1] === sy) return;
    d.moved = true;
    if (d.undo) pushUndo();
  }
  if (d.kind === 'pt') { ptPointerMove(w); return; }
  if (d.kind === 'ik') solveIK(d.chain, w);
  else if (d.kind[0] === 'b') moveBone(d, w, mods);
  else if (d.kind === 'deform') moveDeform(d, w);
  else movePiece(d, w);
  refreshPanels(true);
  req();
}

// ---- releases

function newBoneAtRelease(d) {
  const L = Math.hypot(d.p1[0] - d.p0[0], d.p1[1] - d.p0[1]);
  const end = L < 4 ? [d.p0[0] + 40 / V.zoom, d.p0[1]] : d.p1;
  pushUndo();
  const b = createBoneWorld('os', d.parent, d.p0[0], d.p0[1], end[0], end[1]);
  V.sel = { kind: 'bone', id: b.id };
}

// Release, cancelled pointer and lost capture all end the gesture here.
function dragEnd() {
  const d = drag;
  if (!d) return;
  drag = null;
  if (d.kind === 'pan') { req(); return; }
  if (d.kind === 'newbone') newBoneAtRelease(d);
  refreshAll();
}
