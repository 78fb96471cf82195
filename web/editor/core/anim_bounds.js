// The world box an animation covers: the union of its poses' scene bounds,
// sampled evenly, without physics.
'use strict';

function animBounds(anim, n) {
  n = Math.max(1, Math.floor(n) || 1);
  const A = animAt(anim);
  let B = null;
  for (let i = 0; i <= n; i++) {
    const b = sceneBounds(computePose(true, A.duration * i / n, { anim: A }));
    B = B ? { x0: Math.min(B.x0, b.x0), y0: Math.min(B.y0, b.y0), x1: Math.max(B.x1, b.x1), y1: Math.max(B.y1, b.y1) } : b;
  }
  return B;
}

// anim (an animation or its index) when the document holds it, else the one shown.
function animAt(anim) {
  const idx = typeof anim === 'number' ? anim : S.anims.indexOf(anim);
  return idx >= 0 && idx < S.anims.length ? S.anims[idx] : curAnim();
}
