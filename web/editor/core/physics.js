// Physics constraints as a Spine 4.2 runtime plays them. A run holds one clock that
// every frame moves on by its own time, never wrapped at a loop; each constraint takes
// whole steps of 1 / fps from the time that passed since it last read the clock and
// keeps the rest for the next frame. The bone's own movement feeds offsets of its
// position, its angle and its x scale, and springs pull them back.
'use strict';

// What a physics constraint without a value uses, here and in exports.
var PHYSICS_DEFAULTS = { inertia: 0.5, strength: 100, damping: 0.85, mass: 1, wind: 0, gravity: 0, mix: 1 };
// The steps per second the export writes, and the reference scale a runtime reads
// from a file that gives none: gravity and wind are in hundreds of pixels.
const PHYS_FPS = 60;
const PHYS_REF = 100;

// A run: the clock, whether this frame updates (else the states are only applied),
// and the state of each constraint met, by id.
function physRun() {
  return { clock: 0, update: false, cons: Object.create(null) };
}

// The stage's playback and the video and PNG exports.
var PHYS = physRun();

function physReset(run) {
  run = run || PHYS;
  run.clock = 0;
  run.cons = Object.create(null);
}

// The values the simulation and the export both use, into out. A share acts only above 0;
// a limit of 0 or none reads as 5000; the runtime divides by mass.
function physParams(c, out) {
  const D = PHYSICS_DEFAULTS, o = out || {};
  for (const k of PHYS_SHARES) o[k] = Math.max(0, numOr(c[k], 0));
  o.limit = c.limit > 0 ? c.limit : 5000;
  for (const k of PHYS_PLAIN) o[k] = numOr(c[k], D[k]);
  o.damping = Math.min(1, Math.max(0, o.damping));
  o.mass = Math.max(0.01, o.mass);
  return o;
}

const PHYS_SHARES = ['x', 'y', 'rotate', 'scaleX', 'shearX'];
const PHYS_PLAIN = ['inertia', 'strength', 'damping', 'mass', 'wind', 'gravity', 'mix'];
var PHYS_P = physParams({});

// The run a pose's physics uses, its clock moved on by the frame's time; null: no
// physics. opts.phys: seconds the frame adds; opts.physHold: the states applied as they
// are (a redraw between frames); opts.physRun: a run of the caller's own (else PHYS).
function physFrame(opts) {
  const run = opts.physRun || PHYS;
  if (typeof opts.phys === 'number') {
    if (opts.phys > 0 && opts.phys < Infinity) run.clock += opts.phys;
    run.update = true;
    return run;
  }
  if (!opts.physHold) return null;
  run.update = false;
  return run;
}

// The bones a physics constraint moves.
function physBones() {
  return new Set(S.cons.filter((c) => conIs(c, 'simulated') && numOr(c.mix, PHYSICS_DEFAULTS.mix) !== 0).map((c) => c.bone));
}

// A state just reset: its first update only records where the bone is.
function physState(clock) {
  return { reading: clock, remaining: 0, fresh: true, lost: false, ux: 0, uy: 0, cx: 0, cy: 0, tx: 0, ty: 0,
    ox: 0, oy: 0, vx: 0, vy: 0, or: 0, vr: 0, os: 0, vs: 0 };
}

var PHYS_W = [1, 0, 0, 1, 0, 0];
// A state of finite numbers, for testing a world alone.
var PHYS_REST = physState(0);

function clampAbs(v, q) {
  return v > q ? q : v < -q ? -q : v;
}

// Into a turn around 0, as a game wraps it, by its pi: r − ceil(r / 2 pi − 0.5) · 2 pi.
function wrapPi(r) {
  return r - Math.ceil(r * (1 / PI2_32) - 0.5) * PI2_32;
}

// The state starts with the run, as a game's constraint does with its skeleton; at mix 0
// the constraint leaves it and the pose alone.
function applyPhys(pose, c, run) {
  const T = pose.lay.T, i = T.idx[c.bone];
  if (i === undefined) return;
  const st = run.cons[c.id] || (run.cons[c.id] = physState(run.clock));
  const p = physParams(c, PHYS_P);
  if (p.mix === 0) return;
  const len = Number.isFinite(S.bones[i].length) ? S.bones[i].length : 0;
  const W = PHYS_W;
  copyMat(W, pose.lay.W[i]);
  if (run.update) physUpdate(st, p, W, len, run.clock);
  else physOffsets(st, p, W);
  physTurn(st, p, W);
  if (run.update) { st.tx = len * W[0]; st.ty = len * W[1]; }
  if (!physFinite(W, st)) {
    // A bone that comes in lost (a degenerate solve before the constraint) leaves the
    // state not a number, and a game keeps it so: the bone stays lost until the
    // physics starts again. A spring the steps cannot follow from a bone in place
    // gives up its state rather than a broken pose.
    const lost = st.lost || !physFinite(pose.lay.W[i], PHYS_REST);
    if (!lost) { run.cons[c.id] = physState(run.clock); return; }
    st.lost = true;
  }
  copyMat(pose.lay.W[i], W);
  // Later constraints start from the working values physics leaves.
  deriveLocal(pose.lay.L[i], pose.lay.W[i], parentWorld(pose, T, i));
}

// One test for all the numbers: a sum is finite only when every term is (an overflow counts as broken too).
function physFinite(W, st) {
  return Number.isFinite(W[0] + W[1] + W[2] + W[3] + W[4] + W[5] + st.remaining + st.ux + st.uy + st.cx + st.cy + st.tx + st.ty +
    st.ox + st.oy + st.vx + st.vy + st.or + st.vr + st.os + st.vs);
}

function physOffsets(st, p, W) {
  if (p.x > 0) W[4] += st.ox * p.mix * p.x;
  if (p.y > 0) W[5] += st.oy * p.mix * p.y;
}

function physUpdate(st, p, W, len, clock) {
  const delta = Math.max(clock - st.reading, 0);
  st.remaining += delta;
  st.reading = clock;
  if (st.fresh) {
    st.fresh = false;
    st.ux = W[4]; st.uy = W[5];
  } else {
    const q = p.limit * delta;
    const a = physMove(st, p, W, q);
    st.remaining = physSwing(st, p, W, len, q, a);
  }
  st.cx = W[4]; st.cy = W[5];
}

const PHYS_STEP = 1 / PHYS_FPS;

// The origin's offset: the movement since the last update, then the spring steps.
// Returns the time left.
function physMove(st, p, W, q) {
  let a = st.remaining;
  if (!(p.x > 0 || p.y > 0)) return a;
  const h = PHYS_STEP, i = p.inertia;
  if (p.x > 0) { st.ox += clampAbs((st.ux - W[4]) * i, q); st.ux = W[4]; }
  if (p.y > 0) { st.oy += clampAbs((st.uy - W[5]) * i, q); st.uy = W[5]; }
  const damp = Math.pow(p.damping, 60 * h), m = h / p.mass, k = p.strength;
  const w = p.wind * PHYS_REF, g = p.gravity * PHYS_REF;
  for (; a >= h; a -= h) {
    if (p.x > 0) { st.vx += (w - st.ox * k) * m; st.ox += st.vx * h; st.vx *= damp; }
    if (p.y > 0) { st.vy -= (g + st.oy * k) * m; st.oy += st.vy * h; st.vy *= damp; }
  }
  physOffsets(st, p, W);
  return a;
}

// The angle's and the x scale's offsets: the turn the bone lacks to point where its tip
// was, then the spring steps, as many as the movement took. Returns the time left.
function physSwing(st, p, W, len, q, left) {
  const rot = p.rotate > 0 || p.shearX > 0;
  if (!rot && !(p.scaleX > 0)) return left;
  const h = PHYS_STEP, i = p.inertia, theta = Math.atan2(W[1], W[0]);
  const dx = clampAbs(st.cx - W[4], q), dy = clampAbs(st.cy - W[5], q);
  const mr = (p.rotate + p.shearX) * p.mix;
  if (rot) st.or += wrapPi(Math.atan2(dy + st.ty, dx + st.tx) - theta - st.or * mr) * i;
  let r = rot ? st.or * mr + theta : theta, c = Math.cos(r), s = Math.sin(r);
  const reach = len * Math.hypot(W[0], W[1]);
  if (p.scaleX > 0 && reach > 0) st.os += (dx * c + dy * s) * i / reach;
  let a = st.remaining;
  if (a < h) return a;
  const damp = Math.pow(p.damping, 60 * h), m = h / p.mass, k = p.strength, arm = len / PHYS_REF;
  for (;;) {
    a -= h;
    if (p.scaleX > 0) { st.vs += (p.wind * c - p.gravity * s - st.os * k) * m; st.os += st.vs * h; st.vs *= damp; }
    if (rot) {
      st.vr -= ((p.wind * s + p.gravity * c) * arm + st.or * k) * m;
      st.or += st.vr * h;
      st.vr *= damp;
    }
    if (a < h) return a;
    if (rot) { r = st.or * mr + theta; c = Math.cos(r); s = Math.sin(r); }
  }
}

function turnAxis(W, k, r) {
  const c = Math.cos(r), s = Math.sin(r), x = W[k], y = W[k + 1];
  W[k] = c * x - s * y;
  W[k + 1] = s * x + c * y;
}

// The angle offset turns both axes (the x axis further by the shear share), the x scale
// offset stretches the x axis.
function physTurn(st, p, W) {
  if (p.rotate > 0 || p.shearX > 0) {
    const o = st.or * p.mix;
    turnAxis(W, 0, o * (p.rotate + p.shearX));
    if (p.rotate > 0) turnAxis(W, 2, o * p.rotate);
  }
  if (p.scaleX > 0) {
    const k = 1 + st.os * p.mix * p.scaleX;
    W[0] *= k; W[1] *= k;
  }
}
