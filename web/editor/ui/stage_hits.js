// Stage hit tests: IK targets' sights, bones, pieces by their opaque pixels, weight bones.
'use strict';

function boneTipWorld(W, len) {
  return [W[0] * len + W[4], W[1] * len + W[5]];
}

// The IK target whose sight (render/overlays.js) holds the screen point, the
// nearest: it is the handle the limb follows, so it wins over the limb's own tip
// under it and over any bone passing nearer (legs crossing in a walk).
function hitSight(sx, sy, pose, box) {
  let best = null, bestD = SIGHT_R;
  for (const c of S.cons) {
    if (!conIs(c, 'sight')) continue;
    const b = boneById(c.target), W = b && pose.world[b.id];
    if (!W) continue;
    const o = w2s([W[4], W[5]], box), d = Math.hypot(sx - o[0], sy - o[1]);
    if (d <= bestD) { best = b; bestD = d; }
  }
  return best;
}

function ikTargetOf(b) {
  return S.cons.some((c) => conIs(c, 'sight') && c.target === b.id);
}

function hitBone(sx, sy, pose = livePose()) {
  if (!V.showBones) return null;
  const box = stageBox();
  const sight = hitSight(sx, sy, pose, box);
  if (sight) return sight;
  let best = null, bestD = 9, bestPoint = false;
  for (const b of S.bones) {
    const W = pose.world[b.id];
    if (!W) continue;
    const o = w2s([W[4], W[5]], box), t = w2s(boneTipWorld(W, b.length), box);
    const point = !(b.length > 0);
    const d = point ? Math.hypot(sx - o[0], sy - o[1]) : segDist(sx, sy, o[0], o[1], t[0], t[1]);
    // A tie goes to the bone drawn later, on top, unless that would hide a bone
    // that is only a point (the root, an IK target on the tip it pulls). Within a
    // millionth of a pixel is a tie: the pose's pi leaves such residues.
    const tie = Math.abs(d - bestD) <= 1e-6;
    const wins = tie ? d < 9 && (point || !bestPoint) : d < bestD;
    if (wins) { best = b; bestD = d; bestPoint = point; }
  }
  return best;
}

// Alpha of the piece at world point (x, y); 0 or less when the point is off it.
function pieceAlpha(pose, s, att, x, y) {
  const im = imageOf(att.image);
  const K = attKind(att);
  if (!im || !im.img || !K) return -1;
  return K.hit(pose, s, att, x, y, im);
}

ATT_KINDS.region.hit = (pose, s, att, x, y, im) => {
  const p = M.ap(M.inv(regionWorld(s, att, pose)), x, y);
  const u = p.x + im.w / 2, v = im.h / 2 - p.y;
  return alphaAt(im, u, v);
};

ATT_KINDS.mesh.hit = (pose, s, att, x, y, im) => {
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
};

// Points and masks are taken by their handles (ui/tool_points.js), never by pixels.
ATT_KINDS.path.hit = ATT_KINDS.clipping.hit = () => -1;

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
