// A game's animation state on one track, as the Spine 4.2 runtime documents and
// plays it, reading the exported skeleton: `from` set without loop, `to` queued
// looping after it with a delay of from's duration and a mix duration. Each frame
// is update(delta) then apply: the timelines of both animations applied in turn
// with their mix modes (hold, first, subsequent), alphas and blends, the rotation
// mix that keeps its direction across frames, attachments and draw order left to
// the animation mixed in, events fired; then the world as the Rig computes it, its
// physics stepped by the frame's delta.
'use strict';
const { Rig, frameAt, channel } = require('./spine_check.js');
const { loopTime, eventsBetween, durationOf } = require('./spine_check_play.js');

const SUBSEQUENT = 0, FIRST = 1, HOLD_FIRST = 3;
const clamp = (v) => Math.min(1, Math.max(0, v));
const signum = (v) => (v > 0 ? 1 : v < 0 ? -1 : 0);
const hex = (c) => [0, 1, 2, 3].map((i) => parseInt(c.slice(2 * i, 2 * i + 2), 16) / 255);

// The animation's timelines in the order the JSON reader makes them, each with the
// property it keys and how it applies: apply(sk, time, alpha, blend, out) where blend is
// 'setup' or 'first' and out says 'in' or 'out' (mixing in or out).
function timelines(rig, A) {
  const list = [];
  const add = (id, frames, apply) => { if (frames && frames.length) list.push({ id, frames, apply }); };
  for (const [slot, tl] of Object.entries(A.slots || {})) {
    add('attachment:' + slot, tl.attachment, null);
    add('rgba:' + slot, tl.rgba, (sk, t, alpha, blend, s) => {
      const c = sk.color[slot];
      if (!s) { if (blend === 'setup') sk.color[slot] = hex(rig.slotOf(slot).color); else if (blend === 'first') sk.color[slot] = c.map((v, i) => clamp(v + (hex(rig.slotOf(slot).color)[i] - v) * alpha)); return; }
      // Each animation's colour clamped, as its export holds it, then mixed.
      const v = [0, 1, 2, 3].map((i) => clamp(channel(s, i, (f) => hex(f.color)[i])));
      if (alpha === 1) { sk.color[slot] = v; return; }
      const base = blend === 'setup' ? hex(rig.slotOf(slot).color) : c;
      sk.color[slot] = base.map((b, i) => clamp(b + (v[i] - b) * alpha));
    });
  }
  for (const [bone, tl] of Object.entries(A.bones || {})) {
    const B = () => rig.byName.get(bone).data;
    add('rotate:' + bone, tl.rotate, (sk, t, alpha, blend, s) => {
      const b = sk.bones[bone], setup = B().rotation || 0;
      if (!s) { if (blend === 'setup') b.rotation = setup; else if (blend === 'first') b.rotation += (setup - b.rotation) * alpha; return; }
      const v = channel(s, 0, (f) => f.value || 0);
      b.rotation = blend === 'setup' ? setup + v * alpha : b.rotation + (v + setup - b.rotation) * alpha;
    });
    add('translate:' + bone, tl.translate, (sk, t, alpha, blend, s) => {
      const b = sk.bones[bone], d = B();
      for (const [k, ch] of [['x', 0], ['y', 1]]) {
        const setup = d[k] || 0;
        if (!s) { if (blend === 'setup') b[k] = setup; else if (blend === 'first') b[k] += (setup - b[k]) * alpha; continue; }
        const v = channel(s, ch, (f) => f[k] || 0);
        b[k] = blend === 'setup' ? setup + v * alpha : b[k] + (setup + v - b[k]) * alpha;
      }
    });
    add('scale:' + bone, tl.scale, (sk, t, alpha, blend, s, dir) => {
      const b = sk.bones[bone], d = B();
      for (const [k, f0, ch] of [['scaleX', 'x', 0], ['scaleY', 'y', 1]]) {
        const setup = d[k] == null ? 1 : d[k];
        if (!s) { if (blend === 'setup') b[k] = setup; else if (blend === 'first') b[k] += (setup - b[k]) * alpha; continue; }
        const x = channel(s, ch, (f) => (f[f0] == null ? 1 : f[f0])) * setup;
        if (alpha === 1) { b[k] = x; continue; }
        if (dir === 'out') { const bx = blend === 'setup' ? setup : b[k]; b[k] = bx + (Math.abs(x) * signum(bx) - bx) * alpha; }
        else { const bx = Math.abs(blend === 'setup' ? setup : b[k]) * signum(x); b[k] = bx + (x - bx) * alpha; }
      }
    });
  }
  for (const [name, tl] of Object.entries(A.ik || {})) {
    add('ik:' + name, tl, (sk, t, alpha, blend, s, dir) => {
      const c = sk.cons[name], d = rig.conOf(name).data, setupMix = d.mix == null ? 1 : d.mix;
      if (!s) { if (blend === 'setup') { c.mix = setupMix; c.bend = d.bendPositive === false ? -1 : 1; } else if (blend === 'first') c.mix += (setupMix - c.mix) * alpha; return; }
      const mix = channel(s, 0, (f) => (f.mix == null ? 1 : f.mix)), bend = s.a.bendPositive === false ? -1 : 1;
      if (blend === 'setup') { c.mix = setupMix + (mix - setupMix) * alpha; c.bend = dir === 'out' ? (d.bendPositive === false ? -1 : 1) : bend; }
      else { c.mix += (mix - c.mix) * alpha; if (dir === 'in') c.bend = bend; }
    });
  }
  const mixes = (kind, keys) => (name, frames) => add(kind + ':' + name, frames, (sk, t, alpha, blend, s) => {
    const c = sk.cons[name], d = rig.conOf(name).data;
    for (const [i, k] of keys.entries()) {
      const setup = d[k] == null ? 1 : d[k];
      if (!s) { if (blend === 'setup') c[k] = setup; else if (blend === 'first') c[k] += (setup - c[k]) * alpha; continue; }
      const v = channel(s, i, (f) => (f[k] == null ? 1 : f[k]));
      c[k] = blend === 'setup' ? setup + (v - setup) * alpha : c[k] + (v - c[k]) * alpha;
    }
  });
  for (const [name, tl] of Object.entries(A.transform || {})) mixes('transform', ['mixRotate', 'mixX', 'mixY', 'mixScaleX', 'mixScaleY', 'mixShearY'])(name, tl);
  for (const [name, tl] of Object.entries(A.path || {})) {
    for (const k of ['position', 'spacing']) {
      add('path' + k + ':' + name, tl[k], (sk, t, alpha, blend, s) => {
        const c = sk.cons[name], setup = rig.conOf(name).data[k] || 0;
        if (!s) { if (blend === 'setup') c[k] = setup; else if (blend === 'first') c[k] += (setup - c[k]) * alpha; return; }
        const v = channel(s, 0, (f) => f.value || 0);
        c[k] = blend === 'setup' ? setup + (v - setup) * alpha : c[k] + (v - c[k]) * alpha;
      });
    }
    mixes('pathmix', ['mixRotate', 'mixX', 'mixY'])(name, tl.mix);
  }
  for (const [skin, slots] of Object.entries(A.attachments || {})) {
    for (const [slot, per] of Object.entries(slots)) {
      for (const [att, tl] of Object.entries(per)) add('deform:' + skin + ':' + slot + ':' + att, tl.deform, 'deform');
    }
  }
  add('drawOrder', A.drawOrder, 'drawOrder');
  add('event', A.events, 'event');
  for (const T of list) if (T.id.startsWith('deform:')) [, T.skin, T.slot, T.att] = T.id.split(':');
  return list;
}

class BlendPlayer {
  constructor(skeleton, fromName, toName, mixDuration) {
    const rig = (this.rig = new Rig(skeleton));
    rig.slotOf = (name) => rig.slots.find((s) => s.name === name);
    rig.conOf = (name) => rig.cons.find((c) => c.name === name);
    const entry = (name, loop) => {
      const A = skeleton.animations[name];
      return { name, A, loop, duration: durationOf(A), tl: timelines(rig, A), trackTime: 0, trackLast: -1, nextTrackLast: -1,
        animationLast: -1, nextAnimationLast: -1, mixTime: 0, rot: null, mode: null };
    };
    rig.physicsReset();
    this.from = entry(fromName, false);
    this.to = entry(toName, true);
    this.to.delay = this.from.duration;
    this.mixDuration = mixDuration;
    this.current = this.from;
    this.mixing = false;
    this.setModes();
    this.sk = { bones: {}, cons: {}, color: {}, att: {}, deform: {}, order: rig.order.slice() };
    for (const b of rig.bones) { rig.setup(b); this.sk.bones[b.name] = { x: b.x, y: b.y, rotation: b.rotation, scaleX: b.scaleX, scaleY: b.scaleY }; }
    for (const c of rig.cons) {
      const d = c.data;
      this.sk.cons[c.name] = { mix: d.mix == null ? 1 : d.mix, bend: d.bendPositive === false ? -1 : 1, position: d.position || 0, spacing: d.spacing || 0 };
      for (const k of ['mixRotate', 'mixX', 'mixY', 'mixScaleX', 'mixScaleY', 'mixShearY']) this.sk.cons[c.name][k] = d[k] == null ? 1 : d[k];
    }
    for (const s of rig.slots) { this.sk.color[s.name] = hex(s.color); this.sk.att[s.name] = s.attachment; this.sk.deform[s.name] = null; }
  }

  // The mix modes: from's timelines hold where `to` keys the same property, else
  // mix out from the setup; `to`'s come after (subsequent) or from the setup (first).
  setModes() {
    const toIds = new Set(this.to.tl.map((T) => T.id));
    this.from.mode = this.from.tl.map((T) => (['event', 'drawOrder'].includes(T.id) || T.id.startsWith('attachment:') || !toIds.has(T.id) ? FIRST : HOLD_FIRST));
    const fromIds = new Set(this.from.tl.map((T) => T.id));
    this.to.mode = this.to.tl.map((T) => (fromIds.has(T.id) ? SUBSEQUENT : FIRST));
  }

  animTime(e) {
    return e.loop ? loopTime(e.trackTime, e.duration) : Math.min(e.trackTime, e.duration);
  }

  // Each update moves the physics clock on by delta too, as a game's skeleton update does.
  update(delta) {
    this.delta = delta;
    const e = this.current;
    e.animationLast = e.nextAnimationLast;
    e.trackLast = e.nextTrackLast;
    if (this.done) { e.trackTime += delta; return; }
    if (!this.mixing) {
      const nextTime = e.trackLast - this.to.delay;
      if (nextTime >= 0) {
        this.to.trackTime += nextTime + delta;
        e.trackTime += delta;
        this.mixing = true;
        this.current = this.to;
        this.to.mixTime += delta;
        return;
      }
      e.trackTime += delta;
      return;
    }
    const from = this.from;
    from.animationLast = from.nextAnimationLast;
    from.trackLast = from.nextTrackLast;
    // The update after the one that completed the mix drops from: `to` plays alone.
    if (e.nextTrackLast !== -1 && e.mixTime >= this.mixDuration) this.done = true;
    else {
      from.trackTime += delta;
      e.mixTime += delta;
    }
    e.trackTime += delta;
  }

  // Applies the state and returns the pose and the events fired.
  apply() {
    const fired = [];
    if (this.done) {
      this.applyEntry(this.to, 1, 'first', fired, null);
    } else if (!this.mixing) {
      this.applyEntry(this.from, 1, 'first', fired, null);
    } else {
      const mix = this.mixDuration === 0 ? 1 : Math.min(1, this.to.mixTime / this.mixDuration);
      this.applyFrom(mix);
      this.applyEntry(this.to, mix, 'first', fired, this.to.mode);
    }
    // Slots an attachment timeline touched without setting theirs go back to the setup.
    for (const [slot, keyed] of this.touched || []) if (!keyed) this.setAttachment(slot, this.rig.slotOf(slot).attachment);
    this.touched = null;
    return { ...this.pose(), events: fired };
  }

  applyFrom(mix) {
    const from = this.from, time = this.animTime(from);
    const firstFrame = !from.rot;
    if (firstFrame) from.rot = new Map();
    from.tl.forEach((T, i) => {
      const hold = from.mode[i] === HOLD_FIRST, alpha = hold ? 1 : 1 - mix;
      this.applyTimeline(from, T, time, alpha, 'setup', 'out', null, firstFrame, false);
    });
    from.nextAnimationLast = time;
    from.nextTrackLast = from.trackTime;
  }

  // modes null: the entry alone at alpha 1.
  applyEntry(e, alpha, blend, fired, modes) {
    const time = this.animTime(e);
    const firstFrame = modes && !e.rot;
    if (firstFrame) e.rot = new Map();
    e.tl.forEach((T, i) => {
      const b = modes && modes[i] === FIRST ? 'setup' : blend;
      this.applyTimeline(e, T, time, alpha, b, 'in', fired, firstFrame, modes && alpha !== 1);
    });
    e.nextAnimationLast = time;
    e.nextTrackLast = e.trackTime;
  }

  applyTimeline(e, T, time, alpha, blend, dir, fired, firstFrame, mixRotation) {
    const seg = frameAt(T.frames, time);
    if (T.id === 'event') { if (fired) fired.push(...eventsBetween(T.frames, e.animationLast, time).map((f) => f.name)); return; }
    if (T.id.startsWith('attachment:')) return this.applyAttachment(T, seg, blend, dir === 'in');
    if (T.apply === 'drawOrder') return this.applyDrawOrder(seg, blend, dir);
    if (T.apply === 'deform') return this.applyDeform(T, seg, alpha, blend);
    if (T.id.startsWith('rotate:') && (mixRotation || (dir === 'out' && alpha !== 1))) return this.applyRotation(e, T, seg, alpha, blend, firstFrame);
    if (T.id.startsWith('rotate:') && firstFrame) e.rot.set(T.id, { total: 0, diff: 0 });
    T.apply(this.sk, time, alpha, blend, seg, dir);
  }

  // The rotation mix of the runtime's animation state: the total turn is tracked
  // across frames so that it keeps its direction when the difference crosses 180°.
  applyRotation(e, T, seg, alpha, blend, firstFrame) {
    const bone = T.id.slice(7), b = this.sk.bones[bone], setup = this.rig.byName.get(bone).data.rotation || 0;
    if (firstFrame) e.rot.set(T.id, { total: 0, diff: 0 });
    const st = e.rot.get(T.id) || { total: 0, diff: 0 };
    e.rot.set(T.id, st);
    let r1, r2;
    if (!seg) { if (blend === 'setup') { b.rotation = setup; return; } r1 = b.rotation; r2 = setup; }
    else { r1 = blend === 'setup' ? setup : b.rotation; r2 = setup + channel(seg, 0, (f) => f.value || 0); }
    let total, diff = r2 - r1;
    diff -= Math.ceil(diff / 360 - 0.5) * 360;
    if (diff === 0) total = st.total;
    else {
      const lastTotal = firstFrame ? 0 : st.total, lastDiff = firstFrame ? diff : st.diff;
      const loops = lastTotal - (lastTotal % 360);
      total = diff + loops;
      const current = diff >= 0;
      let dirn = lastTotal >= 0;
      if (Math.abs(lastDiff) <= 90 && signum(lastDiff) !== signum(diff)) {
        if (Math.abs(lastTotal - loops) > 180) { total += 360 * signum(lastTotal); dirn = current; }
        else if (loops !== 0) total -= 360 * signum(lastTotal);
        else dirn = current;
      }
      if (dirn !== current) total += 360 * signum(lastTotal);
      st.total = total;
    }
    st.diff = diff;
    b.rotation = r1 + total * alpha;
  }

  setAttachment(slot, name) {
    const was = this.sk.att[slot];
    this.sk.att[slot] = name;
    if (was !== name) this.sk.deform[slot] = null;
  }

  // Sets the attachment in any case; only the mixing-in animation's count, the
  // others are put back to the setup at the end of apply.
  applyAttachment(T, seg, blend, keep) {
    const slot = T.id.slice(11);
    this.touched = this.touched || new Map();
    if (!seg) { if (blend === 'setup' || blend === 'first') this.setAttachment(slot, this.rig.slotOf(slot).attachment); }
    else this.setAttachment(slot, seg.a.name);
    if (keep) this.touched.set(slot, true);
    else if (!this.touched.get(slot)) this.touched.set(slot, false);
  }

  applyDrawOrder(seg, blend, dir) {
    const setup = this.rig.order.slice();
    if (dir === 'out') { if (blend === 'setup') this.sk.order = setup; return; }
    if (!seg) { this.sk.order = setup; return; }
    this.sk.order = seg.a.offsets ? this.rig.drawOrder(seg.a.offsets) : setup;
  }

  // Deform as absolute vertices (null: the setup ones), when the slot shows the attachment.
  applyDeform(T, seg, alpha, blend) {
    if (this.sk.att[T.slot] !== T.att || (this.rig.attSkin(T.slot, T.att) || {}).name !== T.skin) return;
    const setup = this.rig.skinAtt(T.slot, T.att).vertices;
    const full = (f) => setup.map((v, i) => v + Math.fround((f.vertices || [])[i - (f.offset || 0)] || 0));
    let cur = this.sk.deform[T.slot];
    if (!cur) blend = 'setup';
    if (!seg) { if (blend === 'setup') this.sk.deform[T.slot] = null; return; }
    const a = full(seg.a);
    let v = a;
    if (seg.b && seg.a.curve !== 'stepped') {
      const b = full(seg.b), p = channel(seg, 0, (f) => (f === seg.a ? 0 : 1));
      v = a.map((x, i) => x + (b[i] - x) * p);
    }
    if (alpha === 1) { this.sk.deform[T.slot] = v; return; }
    const base = blend === 'setup' ? setup : cur;
    this.sk.deform[T.slot] = base.map((x, i) => x + (v[i] - x) * alpha);
  }

  // The world of the present values, constraints applied as the Rig applies them.
  pose() {
    const rig = this.rig;
    rig.stepping = true;
    rig.clock += this.delta || 0;
    this.delta = 0;
    for (const b of rig.bones) Object.assign(b, this.sk.bones[b.name], { shearY: 0 });
    for (const c of rig.cons) Object.assign(c, this.sk.cons[c.name]);
    rig.att = this.sk.att;
    rig.updateWorld();
    const world = {};
    for (const b of rig.bones) world[b.name] = rig.world.get(b.name);
    const deform = {};
    for (const s of rig.slots) {
      const d = this.sk.deform[s.name], att = this.sk.att[s.name] && rig.skinAtt(s.name, this.sk.att[s.name]);
      deform[s.name] = d && att ? d.map((v, i) => v - att.vertices[i]) : null;
    }
    return { world, att: { ...this.sk.att }, color: { ...this.sk.color }, order: this.sk.order.slice(), deform };
  }
}

module.exports = { BlendPlayer };
