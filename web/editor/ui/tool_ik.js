// The IK tool: pull the end of a chain, the parent bones follow.
'use strict';

function ikChain(b, fromOrigin) {
  let end = b;
  if (fromOrigin && b.parent != null && b.parent !== rootId() && boneById(b.parent)) end = boneById(b.parent);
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
  // An IK target is the limb's handle already: it moves, the constraint pulls.
  if (ikTargetOf(b)) {
    select({ kind: 'bone', id: b.id });
    return boneDrag('bmove', b, pose, s2w(sx, sy));
  }
  const o = w2s([W[4], W[5]]), t = w2s(boneTipWorld(W, b.length));
  const fromOrigin = b.length < 1 || Math.hypot(sx - o[0], sy - o[1]) < Math.hypot(sx - t[0], sy - t[1]);
  const chain = ikChain(b, fromOrigin);
  if (!chain.length) return null;
  select({ kind: 'bone', id: chain[0].id });
  return { kind: 'ik', moved: false, undo: true, chain, move: (d, w) => solveIK(d.chain, w) };
}

function turnBone(b, d) {
  if (V.mode === 'anim') setBoneOffsetAt(b.id, { r: sampleBone(curAnim(), b.id, V.time).r + d });
  else b.rotation = r3(b.rotation + d);
}

// Cyclic coordinate descent: up to 16 sweeps from the end bone upward, each
// step at most 25°, stopping once the tip is within 0.5 units of the target.
function solveIK(chain, target) {
  argCheck(isPoint(target), 'solveIK', 'cible [x, y] finie attendue', 'finite target [x, y] expected');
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

TOOLS.ik = {
  key: 'i', label: 'IK',
  hint: "Attrape le bout d'un bras ou d'une jambe et tire : les os parents suivent. Près du départ d'un os, c'est l'articulation qui est tirée.",
  press: (sx, sy) => ikStart(sx, sy) || clearAndPan(sx, sy),
};
