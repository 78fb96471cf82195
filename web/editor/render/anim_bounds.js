'use strict';
// The world box an animation covers: the union of its poses' scene bounds,
// sampled evenly, without physics.

function animBounds(anim, n) {
  n = Math.max(1, Math.floor(n) || 1);
  const idx = typeof anim === 'number' ? anim : S.anims.indexOf(anim);
  const prev = V.anim;
  try {
    if (idx >= 0 && idx < S.anims.length) V.anim = idx;
    const A = curAnim();
    let B = null;
    for (let i = 0; i <= n; i++) {
      const b = sceneBounds(computePose(true, A.duration * i / n, { anim: A }));
      B = B ? unionBounds(B, b) : b;
    }
    return B;
  } finally {
    V.anim = prev;
  }
}
