// A physics constraint of an exported skeleton as a Spine 4.2 runtime plays it, written
// from the format's rules: a clock the frames move on, whole steps of 1 / fps, offsets
// of the origin, the angle and the x scale that the bone's movement feeds and springs
// pull back. Worlds are [a, b, c, d, x, y] with (a, b) the x axis.
'use strict';
const { PI2 } = require('./spine_check_angles.js');

// The file's values, with the format's defaults for what it leaves out.
function physicsData(d) {
  const v = (k, dflt) => (typeof d[k] === 'number' ? d[k] : dflt);
  return {
    shares: { x: v('x', 0), y: v('y', 0), rotate: v('rotate', 0), scaleX: v('scaleX', 0), shearX: v('shearX', 0) },
    limit: v('limit', 5000), step: 1 / v('fps', 60), inertia: v('inertia', 1), strength: v('strength', 100),
    damping: v('damping', 1), mass: v('mass', 1), wind: v('wind', 0), gravity: v('gravity', 0), mix: v('mix', 1),
  };
}

const clamp = (v, q) => Math.max(-q, Math.min(q, v));
// An angle into a turn around 0, as the runtime wraps it: r − ceil(r / 2π − 0.5) · 2π.
const turnPi = (r) => r - Math.ceil(r / PI2 - 0.5) * PI2;
const turned = (v, r) => ({ x: Math.cos(r) * v.x - Math.sin(r) * v.y, y: Math.sin(r) * v.x + Math.cos(r) * v.y });

class Spring {
  constructor(data, refScale) {
    this.d = physicsData(data);
    this.R = refScale;
    this.reset(0);
  }

  reset(clock) {
    this.offset = { x: 0, y: 0, r: 0, s: 0 };
    this.speed = { x: 0, y: 0, r: 0, s: 0 };
    this.remaining = 0;
    this.reading = clock;
    this.fresh = true;
  }

  // The bone's world after this frame's update, at the clock's present reading.
  update(W, length, clock) {
    const d = this.d, sh = d.shares;
    if (d.mix === 0) return W;
    const delta = Math.max(0, clock - this.reading);
    this.remaining += delta;
    this.reading = clock;
    const O = { x: W[4], y: W[5] };
    let X = { x: W[0], y: W[1] }, Y = { x: W[2], y: W[3] };
    const rot = sh.rotate > 0 || sh.shearX > 0;
    if (this.fresh) {
      this.fresh = false;
      this.U = { ...O };
    } else {
      let steps = 0;
      while (this.remaining >= d.step) { this.remaining -= d.step; steps++; }
      const q = d.limit * delta;
      const damp = d.damping ** (60 * d.step), m = d.step / d.mass;
      this.translate(O, q, steps, damp, m);
      this.swing(O, X, length, q, steps, damp, m);
    }
    this.C = { ...O };
    const off = this.offset;
    if (rot) {
      if (sh.rotate > 0) Y = turned(Y, off.r * d.mix * sh.rotate);
      X = turned(X, off.r * d.mix * (sh.rotate + Math.max(0, sh.shearX)));
    }
    if (sh.scaleX > 0) {
      const k = 1 + off.s * d.mix * sh.scaleX;
      X = { x: X.x * k, y: X.y * k };
    }
    this.P = { x: length * X.x, y: length * X.y };
    return [X.x, X.y, Y.x, Y.y, O.x, O.y];
  }

  translate(O, q, steps, damp, m) {
    const d = this.d, sh = d.shares, off = this.offset, v = this.speed;
    if (!(sh.x > 0 || sh.y > 0)) return;
    if (sh.x > 0) { off.x += clamp((this.U.x - O.x) * d.inertia, q); this.U.x = O.x; }
    if (sh.y > 0) { off.y += clamp((this.U.y - O.y) * d.inertia, q); this.U.y = O.y; }
    for (let k = 0; k < steps; k++) {
      if (sh.x > 0) { v.x += (d.wind * this.R - off.x * d.strength) * m; off.x += v.x * d.step; v.x *= damp; }
      if (sh.y > 0) { v.y -= (d.gravity * this.R + off.y * d.strength) * m; off.y += v.y * d.step; v.y *= damp; }
    }
    if (sh.x > 0) O.x += off.x * d.mix * sh.x;
    if (sh.y > 0) O.y += off.y * d.mix * sh.y;
  }

  swing(O, X, length, q, steps, damp, m) {
    const d = this.d, sh = d.shares, off = this.offset, v = this.speed;
    const rot = sh.rotate > 0 || sh.shearX > 0;
    if (!rot && !(sh.scaleX > 0)) return;
    const theta = Math.atan2(X.y, X.x);
    const dx = clamp(this.C.x - O.x, q), dy = clamp(this.C.y - O.y, q);
    const drive = (Math.max(0, sh.rotate) + Math.max(0, sh.shearX)) * d.mix;
    const phi = () => (rot ? off.r * drive + theta : theta);
    if (rot) off.r += turnPi(Math.atan2(dy + this.P.y, dx + this.P.x) - theta - off.r * drive) * d.inertia;
    let a = phi();
    const reach = length * Math.hypot(X.x, X.y);
    if (sh.scaleX > 0 && reach > 0) off.s += (dx * Math.cos(a) + dy * Math.sin(a)) * d.inertia / reach;
    for (let k = 0; k < steps; k++) {
      if (sh.scaleX > 0) {
        v.s += (d.wind * Math.cos(a) - d.gravity * Math.sin(a) - off.s * d.strength) * m;
        off.s += v.s * d.step;
        v.s *= damp;
      }
      if (rot) {
        v.r -= ((d.wind * Math.sin(a) + d.gravity * Math.cos(a)) * length / this.R + off.r * d.strength) * m;
        off.r += v.r * d.step;
        v.r *= damp;
        a = phi();
      }
    }
  }
}

module.exports = { Spring };
