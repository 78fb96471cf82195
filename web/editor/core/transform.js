// Transform constraints: bones copy the target's rotation, position and scale.
// Each mix works on the bone's world axes as they stand, so their lengths, the
// angle between them and a mirror survive a turn.
'use strict';

// The axis at W[k], W[k + 1] stretched along itself to s + (ts − s + off)·mix, in
// the runtime's steps: any length but exactly 0, a residue's too.
function stretchAxis(W, k, ts, off, mix) {
  const s = Math.sqrt(W[k] * W[k] + W[k + 1] * W[k + 1]);
  if (!s) return;
  const f = (s + (ts - s + off) * mix) / s;
  W[k] *= f; W[k + 1] *= f;
}

function applyTC(pose, c, v) {
  const TW = pose.world[c.target];
  const mr = conNum(v, c, 'mixRotate'), mx = conNum(v, c, 'mixX'), my = conNum(v, c, 'mixY');
  const msx = conNum(v, c, 'mixScaleX'), msy = conNum(v, c, 'mixScaleY');
  if (!TW || (!mr && !mx && !my && !msx && !msy)) return;
  // The offset turns the other way when the target is mirrored (or scaled to nothing).
  const off = numOr(c.offRot, 0) * offsetSign(TW) * D2R32;
  const ta = Math.atan2(TW[1], TW[0]);
  const tsx = Math.sqrt(TW[0] * TW[0] + TW[1] * TW[1]), tsy = Math.sqrt(TW[2] * TW[2] + TW[3] * TW[3]);
  const ox = numOr(c.offX, 0), oy = numOr(c.offY, 0);
  const tpx = TW[0] * ox + TW[2] * oy + TW[4], tpy = TW[1] * ox + TW[3] * oy + TW[5];
  const ids = [], worlds = [];
  for (const id of c.bones || []) {
    const W0 = pose.world[id];
    if (!W0) continue;
    const W = W0.slice();
    // In radians, as a game: a difference of exactly pi at a partial mix turns the way the runtime's pi says.
    if (mr) turnAxes(W, stepRad(ta - Math.atan2(W[1], W[0]) + off) * mr);
    W[4] += (tpx - W[4]) * mx;
    W[5] += (tpy - W[5]) * my;
    if (msx) stretchAxis(W, 0, tsx, numOr(c.offScaleX, 0), msx);
    if (msy) stretchAxis(W, 2, tsy, numOr(c.offScaleY, 0), msy);
    ids.push(id);
    worlds.push(W);
  }
  setWorlds(pose, ids, worlds);
}
