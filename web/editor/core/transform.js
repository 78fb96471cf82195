// Transform constraints: bones copy the target's rotation, position and scale.
'use strict';

function applyTC(pose, c, v) {
  const TW = pose.world[c.target];
  if (!TW) return;
  // The offset turns the other way when the target is mirrored.
  const tr = worldRot(TW) + numOr(c.offRot, 0) * detSign(TW);
  const tsx = Math.hypot(TW[0], TW[1]), tsy = Math.hypot(TW[2], TW[3]);
  const ox = numOr(c.offX, 0), oy = numOr(c.offY, 0);
  const tpx = TW[0] * ox + TW[2] * oy + TW[4], tpy = TW[1] * ox + TW[3] * oy + TW[5];
  const mr = numOr(v.mixRotate, 0), mx = numOr(v.mixX, 0), my = numOr(v.mixY, 0);
  const msx = numOr(v.mixScaleX, 0), msy = numOr(v.mixScaleY, 0);
  const ids = [], worlds = [];
  for (const id of c.bones || []) {
    const W = pose.world[id];
    if (!W) continue;
    let r = worldRot(W), sx = Math.hypot(W[0], W[1]), sy = Math.hypot(W[2], W[3]), x = W[4], y = W[5];
    r += wrapDeg(tr - r) * mr;
    x += (tpx - x) * mx;
    y += (tpy - y) * my;
    sx += (tsx + numOr(c.offScaleX, 0) - sx) * msx;
    sy += (tsy + numOr(c.offScaleY, 0) - sy) * msy;
    ids.push(id);
    worlds.push(M.trs(x, y, r, sx, sy * detSign(W)));
  }
  setWorlds(pose, ids, worlds);
}
