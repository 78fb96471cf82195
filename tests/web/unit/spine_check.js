// Reads an exported skeleton the way a Spine 4.2 runtime does (setup blend, alpha 1)
// and computes its pose at a time: bone worlds, visible attachments, colours, draw order.
// World matrices are given in the editor's layout [a, b, c, d, x, y] with (a, b) the x axis.
'use strict';
const { pathCurves, pathPlaces } = require('./spine_check_path.js');
const { aimOne, bendTwo } = require('./spine_check_ik.js');
const { Spring } = require('./spine_check_physics.js');
const { DEG_RAD: D, RAD_DEG, stepRad } = require('./spine_check_angles.js');
const { updateList } = require('./spine_check_order.js');

// A game keeps frame times and curve numbers as 32-bit floats.
const frameTime = (f) => Math.fround(f.time || 0);

// Value of channel ch of a timeline at time t; before the first frame, null (setup applies).
function frameAt(frames, t) {
  if (!frames || !frames.length) return null;
  const time = frameTime;
  if (t < time(frames[0])) return null;
  let i = 0;
  while (i + 1 < frames.length && time(frames[i + 1]) <= t) i++;
  return { a: frames[i], b: frames[i + 1], t };
}

// A game keeps each frame's time and values as 32-bit floats read from the file's
// decimals, and a Bézier segment as nine points of the cubic (s = 0.1 … 0.9) found by
// forward differences in 64 bits from the file's decimals, each kept as a 32-bit
// float. A value between them is the straight line between the stored points
// around the time, in 64 bits.
function bezierPoints(t0, v0, cx1, cy1, cx2, cy2, t1, v1) {
  const tmpx = (t0 - cx1 * 2 + cx2) * 0.03, tmpy = (v0 - cy1 * 2 + cy2) * 0.03;
  const dddx = ((cx1 - cx2) * 3 - t0 + t1) * 0.006, dddy = ((cy1 - cy2) * 3 - v0 + v1) * 0.006;
  let ddx = tmpx * 2 + dddx, ddy = tmpy * 2 + dddy;
  let dx = (cx1 - t0) * 0.3 + tmpx + dddx / 6, dy = (cy1 - v0) * 0.3 + tmpy + dddy / 6;
  let x = t0 + dx, y = v0 + dy;
  const pts = [];
  for (let k = 0; k < 9; k++) {
    pts.push(Math.fround(x), Math.fround(y));
    dx += ddx; dy += ddy; ddx += dddx; ddy += dddy; x += dx; y += dy;
  }
  return pts;
}

// From the stored key to the first point, between points, from the last point to the next key.
function bezierAt(t, t0, v0, pts, t1, v1) {
  if (pts[0] > t) return v0 + (t - t0) / (pts[0] - t0) * (pts[1] - v0);
  for (let k = 2; k < 18; k += 2) {
    if (pts[k] >= t) return pts[k - 1] + (t - pts[k - 2]) / (pts[k] - pts[k - 2]) * (pts[k + 1] - pts[k - 1]);
  }
  return pts[17] + (t - pts[16]) / (t1 - pts[16]) * (v1 - pts[17]);
}

function channel(seg, ch, get) {
  const { a, b, t } = seg;
  const v0 = Math.fround(get(a));
  if (!b || a.curve === 'stepped') return v0;
  const t0 = frameTime(a), t1 = frameTime(b), v1 = Math.fround(get(b));
  if (!a.curve) return v0 + (t - t0) / (t1 - t0) * (v1 - v0);
  const c = a.curve.slice(ch * 4, ch * 4 + 4);
  assertNum(c, 'curve numbers for channel ' + ch);
  return bezierAt(t, t0, v0, bezierPoints(a.time || 0, get(a), c[0], c[1], c[2], c[3], b.time || 0, get(b)), t1, v1);
}

function assertNum(list, what) {
  for (const v of list) if (typeof v !== 'number' || !isFinite(v)) throw new Error('missing ' + what);
}

// The y axis stands at rotation + 90° + shearY.
function local(b) {
  const r = b.rotation * D, ry = (b.rotation + 90 + b.shearY) * D;
  return [Math.cos(r) * b.scaleX, Math.sin(r) * b.scaleX, Math.cos(ry) * b.scaleY, Math.sin(ry) * b.scaleY, b.x, b.y];
}

function mul(A, B) {
  return [A[0] * B[0] + A[2] * B[1], A[1] * B[0] + A[3] * B[1], A[0] * B[2] + A[2] * B[3], A[1] * B[2] + A[3] * B[3],
    A[0] * B[4] + A[2] * B[5] + A[4], A[1] * B[4] + A[3] * B[5] + A[5]];
}

function inv(A) {
  const det = A[0] * A[3] - A[1] * A[2];
  return [A[3] / det, -A[1] / det, -A[2] / det, A[0] / det, (A[2] * A[5] - A[3] * A[4]) / det, (A[1] * A[4] - A[0] * A[5]) / det];
}

const ap = (W, x, y) => [W[0] * x + W[2] * y + W[4], W[1] * x + W[3] * y + W[5]];
const I = [1, 0, 0, 1, 0, 0];

function rotateWorld(W, r) {
  const c = Math.cos(r), s = Math.sin(r);
  return [c * W[0] - s * W[1], s * W[0] + c * W[1], c * W[2] - s * W[3], s * W[2] + c * W[3], W[4], W[5]];
}

class Rig {
  // skin: the name of the skin a game sets (setSkinByName), none for the default alone.
  constructor(sk, skin) {
    this.sk = sk;
    this.skin = skin && skin !== 'default' ? sk.skins.find((s) => s.name === skin) : null;
    if (skin && skin !== 'default' && !this.skin) throw new Error('no skin ' + skin);
    this.bones = sk.bones.map((b) => ({ data: b, name: b.name, parent: b.parent, length: b.length || 0 }));
    this.byName = new Map(this.bones.map((b) => [b.name, b]));
    this.cons = [];
    for (const type of ['ik', 'transform', 'path', 'physics']) {
      for (const c of sk[type] || []) this.cons.push({ type, data: c, ...c });
    }
    this.cons.sort((a, b) => a.order - b.order);
    const refScale = typeof (sk.skeleton || {}).referenceScale === 'number' ? sk.skeleton.referenceScale : 100;
    for (const c of this.cons) if (c.type === 'physics') c.spring = new Spring(c.data, refScale);
    this.clock = 0;
    if (this.cons.some((c) => !c.bones && !c.bone)) throw new Error('constraint without bones');
    this.slots = sk.slots.map((s) => ({ data: s, name: s.name, attachment: s.attachment || null, color: s.color || 'ffffffff' }));
    this.order = this.slots.map((s) => s.name);
    this.list = updateList(this);
  }

  setup(b) {
    const d = b.data;
    Object.assign(b, { x: d.x || 0, y: d.y || 0, rotation: d.rotation || 0, scaleX: d.scaleX == null ? 1 : d.scaleX, scaleY: d.scaleY == null ? 1 : d.scaleY, shearY: d.shearY || 0 });
  }

  // The skin a slot's attachment name is found in: the active one, then the default.
  attSkin(slot, name) {
    const has = (skin) => skin && Object.hasOwn(skin.attachments[slot] || {}, name);
    if (has(this.skin)) return this.skin;
    return has(this.sk.skins[0]) ? this.sk.skins[0] : null;
  }

  skinAtt(slot, name) {
    const skin = this.attSkin(slot, name);
    return skin ? skin.attachments[slot][name] : undefined;
  }

  // The deform timeline of the attachment shown: a game keys deform per skin.
  deformTimeline(A, slot, name) {
    const skin = this.attSkin(slot, name);
    return skin ? ((((A.attachments || {})[skin.name] || {})[slot] || {})[name] || null) : null;
  }

  // frame: seconds this frame moves the physics clock on; none: no physics at all.
  pose(animName, t, frame) {
    this.stepping = typeof frame === 'number';
    if (this.stepping) this.clock += frame;
    const A = animName ? this.sk.animations[animName] : {};
    if (animName && !A) throw new Error('no animation ' + animName);
    for (const b of this.bones) this.setup(b);
    for (const b of this.bones) {
      const tl = (A.bones || {})[b.name] || {};
      let s;
      if ((s = frameAt(tl.rotate, t))) b.rotation = (b.data.rotation || 0) + channel(s, 0, (f) => f.value || 0);
      if ((s = frameAt(tl.translate, t))) {
        b.x = (b.data.x || 0) + channel(s, 0, (f) => f.x || 0);
        b.y = (b.data.y || 0) + channel(s, 1, (f) => f.y || 0);
      }
      if ((s = frameAt(tl.scale, t))) {
        b.scaleX = (b.data.scaleX == null ? 1 : b.data.scaleX) * channel(s, 0, (f) => (f.x == null ? 1 : f.x));
        b.scaleY = (b.data.scaleY == null ? 1 : b.data.scaleY) * channel(s, 1, (f) => (f.y == null ? 1 : f.y));
      }
    }
    for (const c of this.cons) {
      const d = c.data;
      if (c.type === 'ik') {
        const s = frameAt((A.ik || {})[c.name], t);
        c.mix = s ? channel(s, 0, (f) => (f.mix == null ? 1 : f.mix)) : d.mix == null ? 1 : d.mix;
        if (s) channel(s, 1, (f) => f.softness || 0);
        c.bend = (s ? s.a.bendPositive : d.bendPositive) === false ? -1 : 1;
      } else if (c.type === 'transform') {
        const s = frameAt((A.transform || {})[c.name], t);
        for (const [i, k] of ['mixRotate', 'mixX', 'mixY', 'mixScaleX', 'mixScaleY', 'mixShearY'].entries()) {
          c[k] = s ? channel(s, i, (f) => f[k]) : d[k];
        }
      } else if (c.type === 'path') {
        const tl = (A.path || {})[c.name] || {};
        let s;
        c.position = (s = frameAt(tl.position, t)) ? channel(s, 0, (f) => f.value || 0) : d.position || 0;
        c.spacing = (s = frameAt(tl.spacing, t)) ? channel(s, 0, (f) => f.value || 0) : d.spacing || 0;
        s = frameAt(tl.mix, t);
        for (const [i, k] of ['mixRotate', 'mixX', 'mixY'].entries()) c[k] = s ? channel(s, i, (f) => f[k]) : d[k];
      }
    }
    const att = {}, color = {};
    for (const sl of this.slots) {
      const tl = (A.slots || {})[sl.name] || {};
      const s = frameAt(tl.attachment, t);
      att[sl.name] = s ? s.a.name : sl.attachment;
      const c = frameAt(tl.rgba, t);
      const hex = (f, i) => parseInt(f.color.slice(2 * i, 2 * i + 2), 16) / 255;
      // The runtime clamps the colour it interpolated.
      const clamp = (v) => Math.min(1, Math.max(0, v));
      color[sl.name] = c ? [0, 1, 2, 3].map((i) => clamp(channel(c, i, (f) => hex(f, i)))) : [0, 1, 2, 3].map((i) => parseInt(sl.color.slice(2 * i, 2 * i + 2), 16) / 255);
    }
    const dro = frameAt(A.drawOrder, t);
    const order = dro ? this.drawOrder(dro.a.offsets || []) : this.order.slice();
    this.att = att;
    this.updateWorld();
    const world = {};
    for (const b of this.bones) world[b.name] = this.world.get(b.name);
    return { world, att, color, order, deform: (sl, name) => this.deformAt(A, sl, name, t) };
  }

  // A frame's worlds: the update list run front to back.
  updateWorld() {
    this.world = new Map();
    for (const u of this.list) {
      if (u.bone) this.updateBone(u.bone);
      else this.applyConstraint(u.con);
    }
  }

  // Each key is read into the mesh's full vertex list, from its offset, zeros elsewhere.
  deformAt(A, slot, name, t) {
    const tl = this.deformTimeline(A, slot, name);
    const s = tl && frameAt(tl.deform, t);
    if (!s) return null;
    const att = this.skinAtt(slot, name);
    const full = (f) => {
      const v = new Array(att.vertices.length).fill(0);
      (f.vertices || []).forEach((x, i) => { v[(f.offset || 0) + i] = Math.fround(x); });
      return v;
    };
    const va = full(s.a);
    if (!s.b || s.a.curve === 'stepped') return va;
    const vb = full(s.b), p = channel(s, 0, (f) => (f === s.a ? 0 : 1));
    return va.map((v, i) => v + (vb[i] - v) * p);
  }

  drawOrder(offsets) {
    const n = this.slots.length;
    const out = new Array(n).fill(-1);
    const unchanged = [];
    let orig = 0;
    for (const o of offsets) {
      const idx = this.slots.findIndex((s) => s.name === o.slot);
      if (idx < orig) throw new Error('offsets out of setup order');
      while (orig !== idx) unchanged.push(orig++);
      if (out[orig + o.offset] !== -1 || orig + o.offset < 0 || orig + o.offset >= n) throw new Error('bad offset');
      out[orig + o.offset] = orig++;
    }
    while (orig < n) unchanged.push(orig++);
    for (let i = n - 1; i >= 0; i--) if (out[i] === -1) out[i] = unchanged.pop();
    return out.map((i) => this.slots[i].name);
  }

  parentWorld(b) {
    return b.parent ? this.world.get(b.parent) : I;
  }

  updateBone(b) {
    this.world.set(b.name, mul(this.parentWorld(b), local(b)));
  }

  // Applied local values from a world matrix changed by a constraint, in the
  // runtime's own steps (the parent inverted without a guard); the angle between
  // the axes becomes a shear of the y axis.
  updateApplied(b) {
    const P = this.parentWorld(b), W = this.world.get(b.name);
    const pid = 1 / (P[0] * P[3] - P[2] * P[1]);
    const ia = P[3] * pid, ib = P[2] * pid, ic = P[1] * pid, id = P[0] * pid;
    const dx = W[4] - P[4], dy = W[5] - P[5];
    b.x = dx * ia - dy * ib; b.y = dy * id - dx * ic;
    const ra = ia * W[0] - ib * W[1], rb = ia * W[2] - ib * W[3], rc = id * W[1] - ic * W[0], rd = id * W[3] - ic * W[2];
    b.scaleX = Math.sqrt(ra * ra + rc * rc);
    if (b.scaleX > 0.0001) {
      const det = ra * rd - rb * rc;
      b.scaleY = det / b.scaleX;
      b.shearY = -Math.atan2(ra * rb + rc * rd, det) * RAD_DEG;
      b.rotation = Math.atan2(rc, ra) * RAD_DEG;
    } else {
      b.scaleX = 0;
      b.scaleY = Math.sqrt(rb * rb + rd * rd);
      b.shearY = 0;
      b.rotation = 90 - Math.atan2(rd, rb) * RAD_DEG;
    }
  }

  // A world-space constraint changes every one of its bones from the worlds they had
  // before it, each bone's applied values read back at once, relative to its parent's
  // world as it then stands; the bones under them are updated where the update list
  // computes them.
  setWorlds(changes) {
    for (const [b, W] of changes) {
      this.world.set(b.name, W);
      this.updateApplied(b);
    }
  }

  applyConstraint(c) {
    if (c.type === 'ik') return this.ik(c);
    if (c.type === 'transform') return this.transform(c);
    if (c.type === 'path') return this.path(c);
    if (c.type === 'physics' && this.stepping) return this.physics(c);
    return undefined;
  }

  ik(c) {
    const T = this.world.get(c.target);
    // Only a mix of exactly 0 does nothing; a negative one turns away.
    if (c.mix === 0) return;
    if (c.bones.length === 1) {
      const b = this.byName.get(c.bones[0]);
      aimOne(b, this.parentWorld(b), T[4], T[5], c.mix);
      this.updateBone(b);
      return;
    }
    const parent = this.byName.get(c.bones[0]), child = this.byName.get(c.bones[1]);
    bendTwo(parent, child, this.world.get(parent.name), this.parentWorld(parent), T[4], T[5], c.bend, c.mix);
    this.updateBone(parent);
    this.updateBone(child);
  }

  transform(c) {
    const d = c.data;
    if (!c.mixRotate && !c.mixX && !c.mixY && !c.mixScaleX && !c.mixScaleY && !c.mixShearY) return;
    const T = this.world.get(c.target);
    const offRot = (d.rotation || 0) * D * reflect(T);
    const [px, py] = ap(T, d.x || 0, d.y || 0);
    const changes = [];
    for (const name of c.bones) {
      const b = this.byName.get(name);
      let W = this.world.get(name).slice();
      if (c.mixRotate) {
        const r = stepRad(Math.atan2(T[1], T[0]) - Math.atan2(W[1], W[0]) + offRot);
        W = rotateWorld(W, r * c.mixRotate);
      }
      W[4] += (px - W[4]) * c.mixX;
      W[5] += (py - W[5]) * c.mixY;
      // Any axis whose length is not exactly 0, a residue's too.
      if (c.mixScaleX) {
        const s = Math.sqrt(W[0] * W[0] + W[1] * W[1]);
        if (s) { const k = (s + (Math.sqrt(T[0] * T[0] + T[1] * T[1]) - s + (d.scaleX || 0)) * c.mixScaleX) / s; W[0] *= k; W[1] *= k; }
      }
      if (c.mixScaleY) {
        const s = Math.sqrt(W[2] * W[2] + W[3] * W[3]);
        if (s) { const k = (s + (Math.sqrt(T[2] * T[2] + T[3] * T[3]) - s + (d.scaleY || 0)) * c.mixScaleY) / s; W[2] *= k; W[3] *= k; }
      }
      changes.push([b, W]);
    }
    this.setWorlds(changes);
  }

  // Constant-speed path, position in percent, spacing in length, rotation along the tangent.
  path(c) {
    const d = c.data;
    if (!c.mixRotate && !c.mixX && !c.mixY) return;
    const sl = this.slots.find((s) => s.name === c.target);
    const att = sl && this.skinAtt(sl.name, this.att[sl.name]);
    if (!att || att.type !== 'path') return;
    const PB = this.world.get(sl.data.bone);
    const bones = c.bones.map((name) => this.byName.get(name));
    // Along each bone's own length, in the world: (length + spacing) × its world x scale.
    const spaces = [0];
    for (const b of bones.slice(0, -1)) {
      const W = this.world.get(b.name);
      spaces.push(b.length < 1e-5 ? c.spacing : (b.length + c.spacing) * Math.hypot(W[0], W[1]));
    }
    const places = pathPlaces(pathCurves(att, PB), att.closed, c.position, spaces);
    const offRot = (d.rotation || 0) * D * reflect(PB);
    const changes = bones.map((b, i) => {
      let W = this.world.get(b.name).slice();
      const q = places[i];
      W[4] += (q.x - W[4]) * c.mixX;
      W[5] += (q.y - W[5]) * c.mixY;
      if (c.mixRotate > 0) W = rotateWorld(W, stepRad(q.r - Math.atan2(W[1], W[0]) + offRot) * c.mixRotate);
      return [b, W];
    });
    this.setWorlds(changes);
  }
}

// ---- physics

Rig.prototype.physicsReset = function () {
  for (const c of this.cons) if (c.spring) c.spring.reset(this.clock);
};

Rig.prototype.physics = function (c) {
  const b = this.byName.get(c.bone);
  this.setWorlds([[b, c.spring.update(this.world.get(b.name), b.length, this.clock)]]);
};

// A determinant of 0 counts as mirrored.
const reflect = (W) => (W[0] * W[3] - W[1] * W[2] > 0 ? 1 : -1);

module.exports = { Rig, frameAt, frameTime, channel };
