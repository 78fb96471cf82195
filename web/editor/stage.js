// Stage interaction: screen/world mapping, framing, hit tests, the tools and
// their gestures, the IK tool, path and mask handles, wheel zoom and panning.
'use strict';

var drag = null;        // the gesture in progress, or null
var hoverPt = null;     // last pointer position over the stage, screen [x, y]
var spaceDown = false;  // space bar held (set by the keyboard handler)
var spaceUsed = false;  // a pan used the held space bar
var BRUSH = 40;         // brush radius in screen pixels

var TOOLNAMES = {
  move: 'Déplacer', rotate: 'Tourner', scale: 'Échelle', bone: 'Créer un os',
  deform: 'Déformer', ik: 'IK', weights: 'Poids', pan: 'Main',
};
var HINTS = {
  move: 'Clique une pièce ou un os puis glisse. En mode Animation, une clé est posée à la tête de lecture.',
  rotate: "Glisse autour de l'os (ou de la pièce) pour le tourner.",
  scale: 'Glisse pour agrandir ou réduire. Maj : hauteur seule. Alt : largeur seule.',
  bone: "Sélectionne l'os parent, puis clique-glisse pour dessiner un nouvel os.",
  deform: 'Mode Animation : glisse sur un maillage non lié pour le déformer (pinceau).',
  ik: "Attrape le bout d'un bras ou d'une jambe et tire : les os parents suivent. Près du départ d'un os, c'est l'articulation qui est tirée.",
  weights: "Glisse sur un maillage lié pour peindre l'influence de l'os choisi (mode Construction). Alt : retirer.",
  pan: 'Glisse pour déplacer la vue. Molette pour zoomer.',
};

// ---- view mapping

function stageBox() {
  const cv = document.getElementById('stage');
  const r = cv ? cv.getBoundingClientRect() : null;
  return r ? { left: r.left, top: r.top, w: r.width, h: r.height } : { left: 0, top: 0, w: 0, h: 0 };
}

// Loops over many points pass the box in, read once.
function w2s(p, b = stageBox()) {
  return [b.w / 2 + V.panX + p[0] * V.zoom, 0.82 * b.h + V.panY - p[1] * V.zoom];
}

function s2w(sx, sy, b = stageBox()) {
  return [(sx - b.w / 2 - V.panX) / V.zoom, (0.82 * b.h + V.panY - sy) / V.zoom];
}

// The setup bounds (grown by the reference picture), centred at zoom 3 at most.
function fitView(B, w, h) {
  if (ref && ref.w && ref.h) {
    const rw = ref.w * (ref.scale || 1), rh = ref.h * (ref.scale || 1);
    B = { x0: Math.min(B.x0, ref.x - rw / 2), x1: Math.max(B.x1, ref.x + rw / 2), y0: Math.min(B.y0, ref.y), y1: Math.max(B.y1, ref.y + rh) };
  }
  const bw = B.x1 - B.x0 || 1, bh = B.y1 - B.y0 || 1;
  const zoom = Math.min(w / (1.25 * bw), h / (1.25 * bh), 3);
  const cx = (B.x0 + B.x1) / 2, cy = (B.y0 + B.y1) / 2;
  return { zoom, panX: -cx * zoom, panY: (h / 2 - 0.82 * h) + cy * zoom };
}

function fit() {
  const b = stageBox();
  if (b.w > 0 && b.h > 0) Object.assign(V, fitView(sceneBounds(computePose(false, 0)), b.w, b.h));
  req();
}

// f = e^(-0.0015·deltaY), zoom kept within [0.03, 8], the world point under (sx, sy) kept there.
function zoomAt(sx, sy, deltaY) {
  const before = s2w(sx, sy);
  V.zoom = Math.min(8, Math.max(0.03, V.zoom * Math.exp(-0.0015 * deltaY)));
  const after = w2s(before);
  V.panX += sx - after[0];
  V.panY += sy - after[1];
  req();
}

// ---- hit tests

function boneTipWorld(W, len) {
  return [W[0] * len + W[4], W[1] * len + W[5]];
}

function hitBone(sx, sy, pose = livePose()) {
  if (!V.showBones) return null;
  const box = stageBox();
  let best = null, bestD = 9, bestPoint = false;
  for (const b of S.bones) {
    const W = pose.world[b.id];
    if (!W) continue;
    const o = w2s([W[4], W[5]], box), t = w2s(boneTipWorld(W, b.length), box);
    const point = !(b.length > 0);
    const d = point ? Math.hypot(sx - o[0], sy - o[1]) : segDist(sx, sy, o[0], o[1], t[0], t[1]);
    // A tie goes to the bone drawn later, on top, unless that would hide a bone
    // that is only a point (the root, an IK target on the tip it pulls).
    const wins = d < bestD || (d === bestD && d < 9 && (point || !bestPoint));
    if (wins) { best = b; bestD = d; bestPoint = point; }
  }
  return best;
}

function shownAtt(pose, s) {
  const name = pose.att[s.id];
  return name == null ? null : attOf(s, name);
}

// Alpha of the piece at world point (x, y); 0 or less when the point is off it.
function pieceAlpha(pose, s, att, x, y) {
  const im = imageOf(att.image);
  if (!im || !im.img) return -1;
  if (att.type === 'region') {
    const p = M.ap(M.inv(regionWorld(s, att, pose)), x, y);
    const u = p.x + im.w / 2, v = im.h / 2 - p.y;
    return alphaAt(im, u, v);
  }
  if (att.type !== 'mesh') return -1;
  const v = meshWorld(s, att, pose), uv = att.uvs || [], tris = att.tris || [];
  for (let t = 0; t + 2 < tris.length; t += 3) {
    const a = 2 * tris[t], b = 2 * tris[t + 1], c = 2 * tris[t + 2];
    const w = bary(x, y, v[a], v[a + 1], v[b], v[b + 1], v[c], v[c + 1]);
    if (!w) continue;
    const u = (w[0] * uv[a] + w[1] * uv[b] + w[2] * uv[c]) * im.w;
    const vv = (w[0] * uv[a + 1] + w[1] * uv[b + 1] + w[2] * uv[c + 1]) * im.h;
    const al = alphaAt(im, u, vv);
    if (al > 20) return al;
  }
  return -1;
}

// Front first, in the order the stage draws (the animated order in Animation mode).
function hitSlot(sx, sy, pose = livePose()) {
  const [x, y] = s2w(sx, sy);
  const order = slotOrder(pose);
  for (let i = order.length - 1; i >= 0; i--) {
    const s = order[i], att = shownAtt(pose, s);
    if (att && pieceAlpha(pose, s, att, x, y) > 20) return s;
  }
  return null;
}

// The bone of a bound mesh's weights whose world segment is nearest to (x, y).
function nearestWeightBone(pose, att, x, y) {
  let best = null, bestD = Infinity;
  for (const id of weightBones(att)) {
    const b = boneById(id), W = pose.world[id];
    if (!b || !W) continue;
    const t = boneTipWorld(W, b.length);
    const d = segDist(x, y, W[4], W[5], t[0], t[1]);
    if (d < bestD) { best = b; bestD = d; }
  }
  return best;
}

// ---- switches

function selectItem(kind, id) {
  V.sel = kind ? { kind, id } : null;
  refreshPanels();
  req();
}

function setTool(t) {
  V.tool = t;
  if (typeof document !== 'undefined') {
    document.querySelectorAll('#tools [data-t]').forEach((b) => b.classList.toggle('on', b.dataset.t === t));
    setText('hudTool', T(TOOLNAMES[t] || t));
    setText('hint', T(HINTS[t] || ''));
    const ik = document.getElementById('bIkLen');
    if (ik) ik.hidden = t !== 'ik';
  }
  req();
}

function setMode(m) {
  V.mode = m;
  if (m === 'setup' && V.playing && typeof togglePlay === 'function') togglePlay(false);
  if (typeof document !== 'undefined') {
    const on = (id, yes) => { const el = document.getElementById(id); if (el) el.classList.toggle('on', yes); };
    on('mSetup', m === 'setup');
    on('mAnim', m === 'anim');
    setText('hudMode', T(m === 'anim' ? 'Animation' : 'Construction'));
    const hud = document.getElementById('hudMode');
    if (hud) hud.classList.toggle('anim', m === 'anim');
  }
  if (m === 'setup' && V.tool === 'deform') setTool('move');
  refreshPanels();
  req();
}

function ikLenLabel() {
  setText('bIkLen', T('Chaîne IK : ' + V.ikLen + ' os'));
}

function cycleIkLen() {
  V.ikLen = V.ikLen >= 4 ? 2 : V.ikLen + 1;
  ikLenLabel();
}

function bonesLabel() {
  setText('bBones', T(V.showBones ? 'Os : visibles' : 'Os : cachés'));
}

function toggleBones() {
  V.showBones = !V.showBones;
  bonesLabel();
  req();
}

// ---- IK tool

function ikChain(b, fromOrigin) {
  let end = b;
  if (fromOrigin && b.parent != null && b.parent !== 'root' && boneById(b.parent)) end = boneById(b.parent);
  const chain = [];
  for (let x = end; x && x.parent != null && chain.length < V.ikLen; x = boneById(x.parent)) chain.push(x);
  return chain;
}

function ikStart(sx, sy) {
  const pose = livePose();
  let b = hitBone(sx, sy, pose);
  if (!b) {
    const s = hitSlot(sx, sy, pose);
    b = s ? boneById(s.bone) : null;
  }
  if (!b || b.parent == null) return null;
  const W = pose.world[b.id];
  if (!W) return null;
  const o = w2s([W[4], W[5]]), t = w2s(boneTipWorld(W, b.length));
  const fromOrigin = b.length < 1 || Math.hypot(sx - o[0], sy - o[1]) < Math.hypot(sx - t[0], sy - t[1]);
  const chain = ikChain(b, fromOrigin);
  if (!chain.length) return null;
  V.sel = { kind: 'bone', id: chain[0].id };
  return { kind: 'ik', moved: false, undo: true, chain };
}

function turnBone(b, d) {
  if (V.mode === 'anim') setBoneOffsetAt(b.id, { r: sampleBone(curAnim(), b.id, V.time).r + d });
  else b.rotation = r3(b.rotation + d);
}

// Cyclic coordinate descent: up to 16 sweeps from the end bone upward, each
// step at most 25°, stopping once the tip is within 0.5 units of the target.
function solveIK(chain, target) {
  if (!chain || !chain.length) return;
  const end = chain[0];
  const tipOf = (pose) => { const W = pose.world[end.id]; return W ? boneTipWorld(W, end.length) : null; };
  for (let sweep = 0; sweep < 16; sweep++) {
    for (const b of chain) {
      const pose = livePose();
      const W = pose.world[b.id], tip = tipOf(pose);
      if (!W || !tip) continue;
      const ox = W[4], oy = W[5];
      if (Math.hypot(tip[0] - ox, tip[1] - oy) < 0.001) continue;
      const PW = (b.parent != null && pose.world[b.parent]) || M.I;
      let d = wrapDeg((Math.atan2(target[1] - oy, target[0] - ox) - Math.atan2(tip[1] - oy, tip[0] - ox)) * R2D) * detSign(PW);
      d = Math.max(-25, Math.min(25, d));
      if (Math.abs(d) < 0.001) continue;
      turnBone(b, d);
    }
    const tip = tipOf(livePose());
    if (tip && Math.hypot(tip[0] - target[0], tip[1] - target[1]) < 0.5) return;
  }
}

// ---- path and mask handles

function ptHandles(s, att, pose) {
  const W = pose.world[s.bone] || M.I;
  const out = [], box = stageBox();
  const at = (k, i, x, y) => { const p = M.ap(W, x, y); out.push({ k, i, s: w2s([p.x, p.y], box) }); };
  (att.pts || []).forEach((p, i) => {
    at('p', i, p.x, p.y);
    if (att.type !== 'path') return;
    const hx = numOr(p.hx, 0), hy = numOr(p.hy, 0);
    at('h1', i, p.x + hx, p.y + hy);
    at('h0', i, p.x - hx, p.y - hy);
  });
  return out;
}

function selectedSlot() {
  return V.sel && V.sel.kind === 'slot' ? slotById(V.sel.id) : null;
}

function ptPointerDown(sx, sy) {
  if (V.mode !== 'setup' || V.tool !== 'move') return false;
  const s = selectedSlot();
  if (!s) return false;
  const pose = computePose(false, 0);
  const att = shownAtt(pose, s);
  if (!att || (att.type !== 'path' && att.type !== 'clipping')) return false;
  let best = null, bestD = 10;
  for (const h of ptHandles(s, att, pose)) {
    const d = Math.hypot(sx - h.s[0], sy - h.s[1]);
    if (d <= bestD && (!best || d < bestD)) { best = h; bestD = d; }
  }
  if (!best) return false;
  drag = { kind: 'pt', moved: false, s, att, h: best, inv: M.inv(pose.world[s.bone] || M.I), undo: true };
  return true;
}

function ptPointerMove(w) {
  const { att, h, inv } = drag;
  const p = att.pts[h.i];
  if (!p) return;
  const l = M.ap(inv, w[0], w[1]);
  if (h.k === 'p') { p.x = r2(l.x); p.y = r2(l.y); }
  else if (h.k === 'h1') { p.hx = r2(l.x - p.x); p.hy = r2(l.y - p.y); }
  else { p.hx = r2(p.x - l.x); p.hy = r2(p.y - l.y); }
  req();
}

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

// ---- page bindings

function stagePoint(e) {
  const b = stageBox();
  return [e.clientX - b.left, e.clientY - b.top];
}

function modsOf(e) {
  return { button: e.button, shift: e.shiftKey, alt: e.altKey };
}

function bindStage() {
  RELABEL.push(ikLenLabel, bonesLabel);
  const cv = document.getElementById('stage');
  cv.addEventListener('pointerdown', (e) => {
    if (drag) dragEnd();
    try { cv.setPointerCapture(e.pointerId); } catch (err) { /* the gesture still works inside */ }
    const [sx, sy] = stagePoint(e);
    hoverPt = [sx, sy];
    drag = pressAt(sx, sy, modsOf(e)) || null;
    if (e.button === 1) e.preventDefault();
    req();
  });
  cv.addEventListener('pointermove', (e) => { const [sx, sy] = stagePoint(e); dragTo(sx, sy, modsOf(e)); });
  for (const ev of ['pointerup', 'pointercancel', 'lostpointercapture']) cv.addEventListener(ev, dragEnd);
  cv.addEventListener('pointerleave', () => { hoverPt = null; req(); });
  cv.addEventListener('wheel', (e) => {
    e.preventDefault();
    const [sx, sy] = stagePoint(e);
    zoomAt(sx, sy, e.deltaY);
  }, { passive: false });
  bindDrop();
  document.querySelectorAll('#tools [data-t]').forEach((b) => b.addEventListener('click', () => setTool(b.dataset.t)));
  const click = (id, fn) => { const el = document.getElementById(id); if (el) el.addEventListener('click', fn); };
  click('mSetup', () => setMode('setup'));
  click('mAnim', () => setMode('anim'));
  click('bFit', fit);
  click('bBones', toggleBones);
  click('bUndo', undo);
  click('bRedo', redo);
  click('bIkLen', cycleIkLen);
}

function bindDrop() {
  const wrap = document.getElementById('stageWrap'), over = document.getElementById('drop');
  const show = (yes) => { if (over) over.hidden = !yes; };
  wrap.addEventListener('dragover', (e) => { e.preventDefault(); show(true); });
  wrap.addEventListener('dragleave', (e) => { if (e.target === wrap || e.target.id === 'stage') show(false); });
  wrap.addEventListener('drop', (e) => {
    e.preventDefault();
    show(false);
    addChosenFiles(e.dataTransfer ? e.dataTransfer.files : []);
  });
}
