// The move, rotate and scale tools: a bone or piece taken under the pointer and
// moved, turned or scaled about its origin (a key at the playhead in Animation mode).
'use strict';

// The bone or piece under the pointer, as the move, rotate and scale tools take it.
function pickAt(sx, sy, w, pose = livePose()) {
  const b = hitBone(sx, sy, pose);
  if (b) return { bone: b };
  const s = hitSlot(sx, sy, pose);
  if (!s) return {};
  const att = shownAtt(pose, s);
  if (attIs(att, 'deformable') && att.weights) {
    const nb = nearestWeightBone(pose, att, w[0], w[1]);
    if (nb) return { bone: nb };
  }
  if (V.mode === 'anim') { const sb = boneById(s.bone); return sb ? { bone: sb } : {}; }
  return { slot: s };
}

function boneDrag(kind, b, pose, w) {
  const W = pose.world[b.id];
  const PW = (b.parent != null && pose.world[b.parent]) || M.I;
  const L = pose.local[b.id];
  return {
    kind, moved: false, undo: true, move: moveBone, b, w0: w, W0: W.slice(), PW, invPW: M.inv(PW), L0: Object.assign({}, L),
    o0: V.mode === 'anim' ? sampleBone(curAnim(), b.id, V.time) : null, origin: [W[4], W[5]],
  };
}

function pieceCentre(pose, s, att) {
  if (isFlatPicture(att)) { const W = regionWorld(s, att, pose); return [W[4], W[5]]; }
  const v = meshWorld(s, att, pose);
  let x = 0, y = 0;
  for (let i = 0; i < v.length; i += 2) { x += v[i]; y += v[i + 1]; }
  const n = v.length / 2 || 1;
  return [x / n, y / n];
}

function pieceDrag(kind, s, pose, w) {
  const an = pose.att[s.id];
  const att = attOf(s, an);
  if (!attIs(att, 'picture')) return null;
  if (attIs(att, 'deformable') && att.weights) {
    toast('Pièce liée aux os : déplace plutôt les os, ou « Délier ».');
    return null;
  }
  const BW = (pose.world[s.bone] || M.I).slice();
  return {
    kind, moved: false, undo: true, move: movePiece, s, an, att: JSON.parse(JSON.stringify(att)), w0: w,
    BW, invBW: M.inv(BW), center: pieceCentre(pose, s, att),
  };
}

// kind: 'move', 'rot' or 'scale'.
function transformPress(kind, sx, sy, w) {
  const pose = livePose();
  const hit = pickAt(sx, sy, w, pose);
  if (!hit.bone && !hit.slot) return clearAndPan(sx, sy);
  select(hit.bone ? { kind: 'bone', id: hit.bone.id } : { kind: 'slot', id: hit.slot.id });
  refreshPanels();
  return hit.bone ? boneDrag('b' + kind, hit.bone, pose, w) : pieceDrag('s' + kind, hit.slot, pose, w);
}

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

TOOLS.move = {
  key: 'v', label: 'Déplacer',
  hint: 'Clique une pièce ou un os puis glisse. En mode Animation, une clé est posée à la tête de lecture.',
  press: (sx, sy, w) => pointPress(sx, sy) || transformPress('move', sx, sy, w),
};
TOOLS.rotate = {
  key: 'r', label: 'Tourner', hint: "Glisse autour de l'os (ou de la pièce) pour le tourner.",
  press: (sx, sy, w) => transformPress('rot', sx, sy, w),
};
TOOLS.scale = {
  key: 's', label: 'Échelle', hint: 'Glisse pour agrandir ou réduire. Maj : hauteur seule. Alt : largeur seule.',
  press: (sx, sy, w) => transformPress('scale', sx, sy, w),
};
