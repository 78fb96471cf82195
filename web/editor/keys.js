// Key tracks: the key grid, writing keys, named curves and sampling.
// Samplers are pure and allocation-light: they run for every bone, slot and
// constraint of every drawn pose.

var FPS = 30;

function snapT(t) {
  return Math.round(t * FPS) / FPS;
}

var CURVE_PRESETS = {
  smooth: [0.25, 0, 0.75, 1],
  in: [0.42, 0, 1, 1],
  out: [0, 0, 0.58, 1],
  overshoot: [0.34, 1.56, 0.64, 1],
  anticipate: [0.36, -0.56, 0.64, 1],
};

// ---- writing keys

function setKey(list, t, values, curve) {
  t = snapT(t);
  for (const k of list) {
    if (Math.abs(k.t - t) < 1e-4) return Object.assign(k, values);
  }
  const key = Object.assign({ t, c: curve || 'smooth' }, values);
  // Insert after every key of a lower or equal time: equal times keep their order.
  let i = list.length;
  while (i > 0 && list[i - 1].t > key.t) i--;
  list.splice(i, 0, key);
  return key;
}

function boneTrack(anim, id) {
  return anim.bones[id] || (anim.bones[id] = {});
}

function keyBone(id, which) {
  const b = boneById(id);
  if (!b) return;
  const L = computePose(true, V.time).local[id];
  const tr = boneTrack(curAnim(), id);
  if (which.includes('r')) setKey(tr.rotate || (tr.rotate = []), V.time, { v: r3(L.rotation - b.rotation) });
  if (which.includes('t')) setKey(tr.translate || (tr.translate = []), V.time, { x: r3(L.x - b.x), y: r3(L.y - b.y) });
  if (which.includes('s')) {
    setKey(tr.scale || (tr.scale = []), V.time, {
      x: r3(L.scaleX / (b.scaleX || 1)),
      y: r3(L.scaleY / (b.scaleY || 1)),
    });
  }
}

function setBoneOffsetAt(id, o) {
  const tr = boneTrack(curAnim(), id);
  const has = (v) => typeof v === 'number';
  if (has(o.r)) setKey(tr.rotate || (tr.rotate = []), V.time, { v: r3(o.r) });
  if (has(o.x) && has(o.y)) setKey(tr.translate || (tr.translate = []), V.time, { x: r3(o.x), y: r3(o.y) });
  if (has(o.sx) && has(o.sy)) setKey(tr.scale || (tr.scale = []), V.time, { x: r3(o.sx), y: r3(o.sy) });
}

function keyColorNow(slot, col) {
  const a = curAnim();
  const list = a.color[slot.id] || (a.color[slot.id] = []);
  return setKey(list, V.time, { r: r3(col[0]), g: r3(col[1]), b: r3(col[2]), a: r3(col[3]) });
}

function keyConNow(con, values) {
  const a = curAnim();
  const now = sampleCon(a, con, V.time);
  const vals = {};
  for (const f in now) vals[f] = typeof now[f] === 'number' ? r3(now[f]) : now[f];
  Object.assign(vals, values);
  const list = a.cons[con.id] || (a.cons[con.id] = []);
  return setKey(list, V.time, vals);
}

function keyOrderNow(order) {
  return setKey(curAnim().drawOrder, V.time, { order: order.slice() }, 'stepped');
}

// ---- curves

function validCB(cb) {
  return Array.isArray(cb) && cb.length === 4 && cb.every(Number.isFinite) &&
    cb[0] >= 0 && cb[0] <= 1 && cb[2] >= 0 && cb[2] <= 1;
}

// Control points of the segment starting at a key; an unusable `cb` falls back
// to the default curve rather than feeding NaN or a non-monotonic x to `bez`.
function curveCB(key) {
  if (!key || key.c === 'linear' || key.c === 'stepped') return undefined;
  if (key.c === 'bezier' && validCB(key.cb)) return key.cb;
  return CURVE_PRESETS[key.c] || CURVE_PRESETS.smooth;
}

function easeK(p, key) {
  const cb = curveCB(key);
  return cb ? bezPieces(p, cb[0], cb[1], cb[2], cb[3]) : p;
}

// A curve is played as the runtime stores it: ten straight pieces between the
// points of the cubic at s = 0, 0.1, …, 1, so the editor and a game agree.
function bezPieces(p, x1, y1, x2, y2) {
  let x0 = 0, y0 = 0;
  for (let k = 1; k < 10; k++) {
    const s = k / 10, u = 1 - s;
    const x = 3 * u * u * s * x1 + 3 * u * s * s * x2 + s * s * s;
    const y = 3 * u * u * s * y1 + 3 * u * s * s * y2 + s * s * s;
    if (x >= p) return y0 + (p - x0) / (x - x0) * (y - y0);
    x0 = x; y0 = y;
  }
  return y0 + (p - x0) / (1 - x0) * (1 - y0);
}

// ---- sampling
// segAt leaves the segment in SEG so the hot samplers need no record per call.

const SEG = { a: null, b: null, p: 0 };

function segAt(keys, t) {
  SEG.a = null; SEG.b = null; SEG.p = 0;
  if (!keys || !keys.length) return false;
  const n = keys.length;
  if (t <= keys[0].t) { SEG.a = keys[0]; return true; }
  if (t >= keys[n - 1].t) { SEG.a = keys[n - 1]; return true; }
  let i = 0;
  while (keys[i + 1].t <= t) i++;
  SEG.a = keys[i];
  if (SEG.a.c === 'stepped') return true;
  SEG.b = keys[i + 1];
  SEG.p = easeK((t - SEG.a.t) / (SEG.b.t - SEG.a.t), SEG.a);
  return true;
}

function numOr(v, d) {
  return typeof v === 'number' ? v : d;
}

// Field of the current segment (segAt must have succeeded).
function segVal(field, d) {
  const a = numOr(SEG.a[field], d);
  return SEG.b ? a + (numOr(SEG.b[field], d) - a) * SEG.p : a;
}

function s1(keys, t, field, d) {
  return segAt(keys, t) ? segVal(field, d) : d;
}

function sampleBone(anim, id, t) {
  const o = { r: 0, x: 0, y: 0, sx: 1, sy: 1 };
  const tr = anim && anim.bones && anim.bones[id];
  if (!tr) return o;
  if (segAt(tr.rotate, t)) o.r = segVal('v', 0);
  if (segAt(tr.translate, t)) { o.x = segVal('x', 0); o.y = segVal('y', 0); }
  if (segAt(tr.scale, t)) { o.sx = segVal('x', 1); o.sy = segVal('y', 1); }
  return o;
}

// Last key at or before t (with a little slack), for the stepped tracks.
function lastKeyAt(keys, t) {
  if (!keys) return null;
  let hit = null;
  for (const k of keys) {
    if (k.t <= t + 1e-6) hit = k; else break;
  }
  return hit;
}

function sampleAtt(anim, slot, t) {
  const k = lastKeyAt(anim && anim.slots && anim.slots[slot.id], t);
  return k ? k.name : slot.attachment;
}

function sampleDeform(anim, slotId, attName, t) {
  const per = anim && anim.deform && anim.deform[slotId];
  if (!per || !segAt(per[attName], t)) return undefined;
  const ao = SEG.a.o || [];
  if (!SEG.b) return ao.slice();
  const bo = SEG.b.o || [];
  const out = new Array(ao.length);
  for (let i = 0; i < ao.length; i++) out[i] = ao[i] + ((bo[i] || 0) - ao[i]) * SEG.p;
  return out;
}

function sampleColor(anim, slotId, t) {
  if (!segAt(anim && anim.color && anim.color[slotId], t)) return undefined;
  return [segVal('r', 1), segVal('g', 1), segVal('b', 1), segVal('a', 1)];
}

var CON_FIELDS = {
  ik: ['mix', 'bend'],
  transform: ['mixRotate', 'mixX', 'mixY', 'mixScaleX', 'mixScaleY'],
  path: ['position', 'spacing', 'mixRotate', 'mixX', 'mixY'],
  physics: ['mix'],
};

function conValues(con) {
  const out = {};
  for (const f of CON_FIELDS[con.type] || []) out[f] = con[f];
  return out;
}

function sampleCon(anim, con, t) {
  const own = conValues(con);
  if (!segAt(anim && anim.cons && anim.cons[con.id], t)) return own;
  const a = SEG.a, b = SEG.b, p = SEG.p;
  for (const f in own) {
    if (typeof own[f] !== 'number' || typeof a[f] !== 'number') continue;
    own[f] = b && typeof b[f] === 'number' ? a[f] + (b[f] - a[f]) * p : a[f];
  }
  if (a.bend !== undefined && 'bend' in own) own.bend = a.bend;
  return own;
}

function sampleOrder(anim, t) {
  const k = lastKeyAt(anim && anim.drawOrder, t);
  return k ? k.order : undefined;
}

// ---- the keys of one timeline item

function itemTracks(anim, kind, id) {
  const out = [];
  const add = (l) => { if (Array.isArray(l)) out.push(l); };
  if (kind === 'bone') {
    const tr = anim.bones && anim.bones[id];
    if (tr) { add(tr.rotate); add(tr.translate); add(tr.scale); }
  } else if (kind === 'slot') {
    add(anim.slots && anim.slots[id]);
    const per = anim.deform && anim.deform[id];
    if (per) for (const n in per) add(per[n]);
    add(anim.color && anim.color[id]);
  } else if (kind === 'con') {
    add(anim.cons && anim.cons[id]);
  } else if (kind === 'order') {
    add(anim.drawOrder);
  } else if (kind === 'event') {
    add(anim.events);
  }
  return out;
}

function itemKeyTimes(anim, kind, id) {
  const ts = [];
  for (const l of itemTracks(anim, kind, id)) for (const k of l) ts.push(k.t);
  ts.sort((a, b) => a - b);
  const out = [];
  for (const t of ts) if (!out.length || t - out[out.length - 1] >= 1e-4) out.push(t);
  return out;
}

function eachItemKey(anim, kind, id, t, visit) {
  for (const l of itemTracks(anim, kind, id)) {
    const hits = l.filter((k) => Math.abs(k.t - t) < 1e-4);
    for (const k of hits) visit(k, l);
  }
}

function cleanAnim(anim) {
  const emptyList = (l) => !Array.isArray(l) || !l.length;
  // Drops the entries of a map for which `empty` holds.
  const prune = (map, empty) => {
    if (!map) return;
    for (const k of Object.keys(map)) if (empty(map[k])) delete map[k];
  };
  prune(anim.bones, (tr) => {
    for (const ch of ['rotate', 'translate', 'scale']) if (ch in tr && emptyList(tr[ch])) delete tr[ch];
    return !Object.keys(tr).length;
  });
  prune(anim.slots, emptyList);
  prune(anim.deform, (per) => {
    prune(per, emptyList);
    return !Object.keys(per).length;
  });
  prune(anim.color, emptyList);
  prune(anim.cons, emptyList);
}
