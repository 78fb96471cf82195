// Spring physics constraints: state carried between frames in PHYS.
'use strict';

const PHYS_MAX_DT = 0.2;   // 8 sub-steps of 1/40 s at most
// What a physics constraint without a value uses, here and in exports.
var PHYSICS_DEFAULTS = { inertia: 0.5, strength: 100, damping: 0.85, mass: 1, wind: 0, gravity: 0, mix: 1 };
const PHYS_KEYS = ['ux', 'uy', 'ox', 'oy', 'vx', 'vy', 'tx', 'ty', 'tvx', 'tvy'];

function physRest(W, tipX, tipY) {
  return { ux: W[4], uy: W[5], ox: 0, oy: 0, vx: 0, vy: 0, tx: tipX, ty: tipY, tvx: 0, tvy: 0 };
}

function physStep(st, c, dt, W, rtx, rty) {
  const steps = Math.min(8, Math.max(1, Math.round(dt * 60)));
  const h = dt / steps;
  const D = PHYSICS_DEFAULTS;
  const mass = Math.max(0.01, numOr(c.mass, D.mass));
  const damp = Math.pow(Math.min(1, Math.max(0, numOr(c.damping, D.damping))), 60 * h);
  const m = h / mass;
  // A spring stiffer than the sub-step can integrate would only diverge: cap it
  // at the stable limit of the semi-implicit step.
  const k = Math.min(numOr(c.strength, D.strength), 2 * mass / (h * h));
  const wind = numOr(c.wind, D.wind), grav = numOr(c.gravity, D.gravity), inertia = numOr(c.inertia, D.inertia);
  st.ox += (st.ux - W[4]) * inertia;
  st.oy += (st.uy - W[5]) * inertia;
  st.ux = W[4]; st.uy = W[5];
  for (let s = 0; s < steps; s++) {
    st.vx += (wind - st.ox * k) * m;
    st.vy += (-grav - st.oy * k) * m;
    st.ox += st.vx * h; st.oy += st.vy * h;
    st.vx *= damp; st.vy *= damp;
    st.tvx += (wind + (rtx - st.tx) * k) * m;
    st.tvy += (-grav + (rty - st.ty) * k) * m;
    st.tx += st.tvx * h; st.ty += st.tvy * h;
    st.tvx *= damp; st.tvy *= damp;
  }
  const lim = Math.max(1, numOr(c.limit, 0) || 5000);
  st.ox = Math.min(lim, Math.max(-lim, st.ox));
  st.oy = Math.min(lim, Math.max(-lim, st.oy));
}

function applyPhys(pose, c, dt) {
  const W = pose.world[c.bone], i = pose.lay.T.idx[c.bone];
  if (!W || i === undefined) return;
  const b = S.bones[i];
  const len = Math.max(b.length, 1);
  const rtx = W[0] * len + W[4], rty = W[1] * len + W[5];
  let st = PHYS[c.id] || (PHYS[c.id] = physRest(W, rtx, rty));
  dt = Number.isFinite(dt) ? Math.min(PHYS_MAX_DT, Math.max(0, dt)) : 0;
  if (dt > 0) physStep(st, c, dt, W, rtx, rty);
  if (!PHYS_KEYS.every((k) => Number.isFinite(st[k]))) st = PHYS[c.id] = physRest(W, rtx, rty);
  const mix = numOr(c.mix, PHYSICS_DEFAULTS.mix), rot = numOr(c.rotate, 0);
  const x = W[4] + st.ox * numOr(c.x, 0) * mix;
  const y = W[5] + st.oy * numOr(c.y, 0) * mix;
  let r = worldRot(W);
  if (rot !== 0) {
    const rest = Math.atan2(rty - W[5], rtx - W[4]), sim = Math.atan2(st.ty - W[5], st.tx - W[4]);
    r += Math.min(75, Math.max(-75, wrapDeg(R2D * (sim - rest)))) * rot * mix;
  }
  if (![x, y, r].every(Number.isFinite)) return;
  setWorld(pose, c.bone, W, x, y, r, Math.hypot(W[0], W[1]), Math.hypot(W[2], W[3]));
}
