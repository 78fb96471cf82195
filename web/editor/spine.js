// Spine 4.2 export: skeleton JSON, atlas page and text, event sounds and mixes in one zip.
// The runtime shows the setup pose before a timeline's first frame and ends an animation at
// its last frame; the timelines are written so that it plays what the editor shows.

var SPINE_ZIP = 'personnage_spine.zip';
var MIXES_INFO = 'Durées de mélange entre animations, à régler dans AnimationStateData (setMix) du lecteur Spine.';

// Key times keep six decimals: frames of the 1/30 s grid stay on it when read back.
function keyTime(t) {
  return Math.round(t * 1e6) / 1e6 + 0;
}

function spineFail(what, why) {
  return new Error(what + ' : ' + why);
}

function pieceLabel(name) {
  return LG('pièce « ', 'piece “') + name + LG(' »', '”');
}

// Every number of a written record must be finite, else the runtime rejects the file.
function assertFinite(v, what) {
  if (!allFinite(v)) throw spineFail(what, LG('valeur non numérique', 'value is not a number'));
}

function allFinite(v) {
  if (typeof v === 'number') return Number.isFinite(v);
  if (!v || typeof v !== 'object') return true;
  if (Array.isArray(v)) {
    for (let i = 0; i < v.length; i++) if (!allFinite(v[i])) return false;
    return true;
  }
  for (const k in v) if (!allFinite(v[k])) return false;
  return true;
}

// A field's value, its default when absent; a value that is there but not a number stays
// so that the finiteness check names it.
function orDefault(v, d) {
  return v == null ? d : v;
}

function setIf(o, k, v, skip) {
  if (v !== skip) o[k] = v;
}

// ---------------------------------------------------------------- attachments

// vertices/lengths of a path attachment: per anchor the in-handle, the anchor, the out-handle.
function pathVertices(att) {
  const pts = att.pts;
  const verts = [];
  const hx = (p) => orDefault(p.hx, 0), hy = (p) => orDefault(p.hy, 0);
  for (const p of pts) verts.push(r3(p.x - hx(p)), r3(p.y - hy(p)), r3(p.x), r3(p.y), r3(p.x + hx(p)), r3(p.y + hy(p)));
  const n = pts.length;
  const curves = att.closed ? n : n - 1;
  const lengths = [];
  let total = 0;
  for (let i = 0; i < curves; i++) {
    const a = pts[i], b = pts[(i + 1) % n];
    const c = [a.x, a.y, a.x + hx(a), a.y + hy(a), b.x - hx(b), b.y - hy(b), b.x, b.y];
    let px = a.x, py = a.y;
    for (let k = 1; k <= 32; k++) {
      const s = k / 32, u = 1 - s;
      const x = u * u * u * c[0] + 3 * u * u * s * c[2] + 3 * u * s * s * c[4] + s * s * s * c[6];
      const y = u * u * u * c[1] + 3 * u * u * s * c[3] + 3 * u * s * s * c[5] + s * s * s * c[7];
      total += Math.hypot(x - px, y - py);
      px = x; py = y;
    }
    lengths.push(r3(total));
  }
  if (!att.closed) lengths.push(r3(total));
  return { verts, lengths };
}

function meshVertices(att, what, boneIndex) {
  if (!att.weights) return att.verts.slice();
  const out = [];
  for (const infl of att.weights) {
    out.push(infl.length);
    for (const w of infl) {
      if (!boneIndex.has(w.b)) {
        throw spineFail(what, LG('un sommet pondéré nomme un os supprimé', 'a weighted vertex names a deleted bone'));
      }
      out.push(boneIndex.get(w.b), r3(w.lx), r3(w.ly), r3(w.w));
    }
  }
  return out;
}

function checkMesh(att, what) {
  const n = att.weights ? att.weights.length : (att.verts || []).length / 2;
  const tris = att.tris || [];
  const ok = Array.isArray(att.uvs) && att.uvs.length === 2 * n && Number.isInteger(n) &&
    (att.weights || Array.isArray(att.verts)) && tris.length % 3 === 0 &&
    tris.every((i) => Number.isInteger(i) && i >= 0 && i < n) && att.hull >= 0 && att.hull <= n;
  if (!ok) throw spineFail(what, LG('maillage incohérent', 'inconsistent mesh'));
}

// The written form of one attachment, or nothing. `ctx` holds the region names of the atlas,
// the bones' indices and the label used in messages.
function serAtt(name, att, ctx) {
  ctx = ctx || spineCtx();
  const what = ctx.what || pieceLabel(name);
  if (!att) return null;
  let out = null;
  if (att.type === 'region' || att.type === 'mesh') {
    const im = imageOf(att.image);
    if (!im) return null;
    const region = ctx.names.get(att.image) || att.image;
    if (att.type === 'region') {
      out = {};
      setIf(out, 'path', region, name);
      setIf(out, 'x', r3(orDefault(att.x, 0)), 0);
      setIf(out, 'y', r3(orDefault(att.y, 0)), 0);
      setIf(out, 'rotation', r3(orDefault(att.rotation, 0)), 0);
      setIf(out, 'scaleX', r3(orDefault(att.scaleX, 1)), 1);
      setIf(out, 'scaleY', r3(orDefault(att.scaleY, 1)), 1);
      out.width = im.w;
      out.height = im.h;
    } else {
      checkMesh(att, what);
      out = { type: 'mesh' };
      setIf(out, 'path', region, name);
      out.uvs = att.uvs.slice();
      out.triangles = att.tris.slice();
      out.vertices = meshVertices(att, what, ctx.boneIndex);
      out.hull = att.hull;
      out.width = im.w;
      out.height = im.h;
    }
  } else if (att.type === 'clipping') {
    // Fewer than three points clip nothing in the editor.
    if (!Array.isArray(att.pts) || att.pts.length < 3) return null;
    out = { type: 'clipping', vertexCount: att.pts.length, vertices: [] };
    for (const p of att.pts) out.vertices.push(r3(p.x), r3(p.y));
    const end = att.end && slotById(att.end);
    if (end) out.end = end.name;
  } else if (att.type === 'path') {
    if (!Array.isArray(att.pts) || att.pts.length < 2) return null;
    const { verts, lengths } = pathVertices(att);
    out = { type: 'path', closed: !!att.closed, constantSpeed: true, vertexCount: 3 * att.pts.length, vertices: verts, lengths };
  }
  if (out) assertFinite(out, what);
  return out;
}

// ---------------------------------------------------------------- timelines

// A frame: time, channel values, the curve of the segment it starts ("linear", "stepped",
// or unit control points) and its source key.
function frameCurve(key) {
  if (key.c === 'stepped') return 'stepped';
  const cb = curveCB(key);
  return cb ? cb.slice(0, 4) : 'linear';
}

// Cuts the segment a→b at time d, where it ends in the editor. The editor plays a
// curve as ten straight pieces: the part before d goes out as those pieces, linear
// frames at their ends, which the runtime plays the same.
function cutFrames(a, b, d) {
  const p = (d - a.t) / (b.t - a.t);
  const lerpV = (f) => a.v.map((q, i) => q + ((b.v[i] || 0) - q) * f);
  const frame = (t, f) => ({ t, v: lerpV(f), curve: 'linear', src: a.src });
  if (a.curve === 'stepped') return [frame(d, 0)];
  if (a.curve === 'linear') return [frame(d, p)];
  const [x1, y1, x2, y2] = a.curve;
  a.curve = 'linear';
  const out = [];
  for (let k = 1; k < 10; k++) {
    const s = k / 10, u = 1 - s;
    const x = 3 * u * u * s * x1 + 3 * u * s * s * x2 + s * s * s;
    if (x >= p) break;
    out.push(frame(a.t + (b.t - a.t) * x, 3 * u * u * s * y1 + 3 * u * s * s * y2 + s * s * s));
  }
  out.push(frame(d, bezPieces(p, x1, y1, x2, y2)));
  return out;
}

// The editor holds an eased track's first value before its first key and stops at the
// animation's duration: a frame at 0 and a cut at the duration say the same to the runtime.
function easedFrames(keys, chan, d) {
  const fr = keys.filter((k) => typeof k.t === 'number').map((k) => ({ t: k.t, v: chan(k), curve: frameCurve(k), src: k }));
  if (!fr.length) return fr;
  if (fr[0].t > 1e-4) fr.unshift({ t: 0, v: fr[0].v.slice(), curve: 'linear', src: fr[0].src });
  const after = fr.findIndex((f) => f.t > d + 1e-4);
  if (after > 0) {
    const a = fr[after - 1];
    if (a.t < d - 1e-4) fr.splice(after, fr.length - after, ...cutFrames(a, fr[after], d));
    else fr.length = after;
  }
  return fr;
}

// q0, q1: the written (rounded) values at both ends of the segment.
function curveNumbers(a, b, unit, q0, q1) {
  if (a.curve === 'stepped') return 'stepped';
  if (a.curve === 'linear') return null;
  const out = [];
  const [x1, y1, x2, y2] = a.curve;
  const t1 = keyTime(a.t + (b.t - a.t) * x1), t2 = keyTime(a.t + (b.t - a.t) * x2);
  if (unit) return [t1, r3(y1), t2, r3(y2)];
  for (let i = 0; i < q0.length; i++) out.push(t1, r3(q0[i] + (q1[i] - q0[i]) * y1), t2, r3(q0[i] + (q1[i] - q0[i]) * y2));
  return out;
}

// Written frames: `time` (left out at 0), the fields, the curve of the segment it starts.
function writeFrames(fr, fields, unit) {
  const rv = unit ? fr.map(() => null) : fr.map((f) => f.v.map(r3));
  return fr.map((f, i) => {
    const o = {};
    const t = keyTime(f.t);
    if (t !== 0) o.time = t;
    Object.assign(o, fields(f));
    const next = fr[i + 1];
    if (next) {
      const c = curveNumbers(f, next, unit, rv[i], rv[i + 1]);
      if (c) o.curve = c;
    }
    return o;
  });
}

function steppedKeys(keys, d) {
  return keys.filter((k) => typeof k.t === 'number' && k.t <= d + 1e-4);
}

function timeOnly(k) {
  const t = keyTime(k.t);
  return t === 0 ? {} : { time: t };
}

// Draw-order offsets of one complete order, in setup order. Like the stage, the first
// mention of a piece counts and unlisted pieces follow in setup order.
function orderOffsets(order) {
  const setup = S.slots.map((s) => s.id);
  const known = new Set(setup);
  const full = [];
  for (const id of order) {
    if (known.delete(id)) full.push(id);
  }
  for (const id of setup) if (known.has(id)) full.push(id);
  const at = new Map(full.map((id, j) => [id, j]));
  const out = [];
  setup.forEach((id, i) => {
    const j = at.get(id);
    if (j !== i) out.push({ slot: slotById(id).name, offset: j - i });
  });
  return out;
}

// The Spine curve of the segment that starts at key k, with one group of four numbers per
// channel field.
// ---------------------------------------------------------------- skeleton

// What every part of the skeleton needs: region names, bone indices, sound entry names.
function spineCtx(used) {
  used = used || usedImageKeys();
  const bones = S.bones;
  return {
    used,
    names: atlasNames(used),
    boneIndex: new Map(bones.map((b, i) => [b.id, i])),
    audio: audioEntryNames(),
  };
}

function usedImageKeys() {
  const keys = [];
  const seen = new Set();
  const add = (att) => {
    if (att && (att.type === 'region' || att.type === 'mesh') && imageOf(att.image) && !seen.has(att.image)) {
      seen.add(att.image);
      keys.push(att.image);
    }
  };
  for (const sl of S.slots) {
    for (const att of Object.values(sl.atts || {})) add(att);
    for (const sk of S.skins.slice(1)) for (const att of Object.values((sk.atts || {})[sl.id] || {})) add(att);
  }
  return keys;
}

// Zip entry names of the event sounds: one safe component each, clashes numbered; the same
// name with the same sound shares its entry.
function audioEntryNames() {
  const taken = new Set();
  const shared = new Map();
  return S.events.map((ev) => {
    if (!ev.audio) return null;
    const key = ev.audio + '\n' + (ev.audioData || '');
    if (!shared.has(key)) shared.set(key, zipSafeName(ev.audio, taken));
    return shared.get(key);
  });
}

function uniqueNames(list, label) {
  const seen = new Set();
  for (const x of list) {
    if (seen.has(x.name)) throw spineFail(label + ' « ' + x.name + ' »', LG('nom en double', 'duplicate name'));
    seen.add(x.name);
  }
}

function spineHeader() {
  const b = sceneBounds(computePose(false, 0));
  return {
    hash: 'tarnwick-' + Date.now().toString(36),
    spine: '4.2.00',
    x: r2(b.x0),
    y: r2(b.y0),
    width: r2(b.x1 - b.x0),
    height: r2(b.y1 - b.y0),
    images: './images/',
    audio: './audio/',
  };
}

function spineBone(b) {
  const o = { name: b.name };
  const p = b.parent != null && boneById(b.parent);
  if (p) o.parent = p.name;
  setIf(o, 'length', r2(b.length || 0), 0);
  setIf(o, 'rotation', r3(b.rotation), 0);
  setIf(o, 'x', r3(b.x), 0);
  setIf(o, 'y', r3(b.y), 0);
  setIf(o, 'scaleX', r3(b.scaleX), 1);
  setIf(o, 'scaleY', r3(b.scaleY), 1);
  assertFinite(o, LG('os « ', 'bone “') + b.name + LG(' »', '”'));
  return o;
}

function spineSkins(ctx) {
  const skins = [];
  S.skins.forEach((skin, si) => {
    const attachments = {};
    for (const sl of S.slots) {
      const src = si === 0 ? sl.atts : (skin.atts || {})[sl.id];
      const per = {};
      for (const [name, att] of Object.entries(src || {})) {
        const w = serAtt(name, att, { ...ctx, what: pieceLabel(sl.name) });
        if (w) per[name] = w;
      }
      if (Object.keys(per).length) attachments[sl.name] = per;
    }
    if (si === 0 || Object.keys(attachments).length) skins.push({ name: si === 0 ? 'default' : skin.name, attachments });
  });
  return skins;
}

function spineSlot(sl, written) {
  const bone = boneById(sl.bone);
  if (!bone) throw spineFail(pieceLabel(sl.name), LG('accrochée à un os supprimé', 'hangs on a deleted bone'));
  const o = { name: sl.name, bone: bone.name };
  if (sl.color && sl.color !== 'ffffffff') o.color = sl.color;
  if (sl.attachment != null && written.has(sl.attachment)) o.attachment = sl.attachment;
  if (sl.blend && sl.blend !== 'normal') o.blend = sl.blend;
  return o;
}

// A constraint whose bones or target are gone does nothing in the editor; the runtime would
// refuse the whole file, so it is left out.
function liveBones(ids) {
  return (ids || []).filter((id) => boneById(id));
}

function spineConstraint(c, order) {
  const names = (ids) => ids.map((id) => boneById(id).name);
  const tgt = c.type === 'path' ? slotById(c.target) : boneById(c.target);
  if (c.type === 'ik') {
    // The editor solves the first two bones of a longer list; the runtime would solve none.
    const ids = (c.bones || []).slice(0, 2);
    const bones = liveBones(ids);
    if (!tgt || !bones.length || bones.length !== ids.length) return null;
    const o = { name: c.name, order, bones: names(bones), target: tgt.name };
    setIf(o, 'mix', r3(c.mix == null ? 1 : c.mix), 1);
    o.bendPositive = (c.bend == null ? 1 : c.bend) >= 0;
    return o;
  }
  if (c.type === 'transform') {
    const bones = liveBones(c.bones);
    if (!tgt || !bones.length) return null;
    const o = { name: c.name, order, bones: names(bones), target: tgt.name };
    for (const [k, f] of [['rotation', 'offRot'], ['x', 'offX'], ['y', 'offY'], ['scaleX', 'offScaleX'], ['scaleY', 'offScaleY']]) {
      setIf(o, k, r3(c[f] || 0), 0);
    }
    Object.assign(o, transformMixes(c, c));
    return o;
  }
  if (c.type === 'path') {
    const bones = liveBones(c.bones);
    if (!tgt || !bones.length) return null;
    const o = { name: c.name, order, bones: names(bones), target: tgt.name, positionMode: 'percent', spacingMode: 'length', rotateMode: 'tangent' };
    setIf(o, 'rotation', r3(c.offRot || 0), 0);
    o.position = r3(c.position || 0);
    o.spacing = r3(c.spacing || 0);
    Object.assign(o, pathMixes(c, c));
    return o;
  }
  if (c.type === 'physics') {
    const bone = boneById(c.bone);
    if (!bone) return null;
    const o = { name: c.name, order, bone: bone.name };
    for (const k of ['x', 'y', 'rotate', 'scaleX', 'shearX']) setIf(o, k, r3(c[k] || 0), 0);
    // The editor reads a limit of 0 or none as 5000 and never below 1.
    o.limit = c.limit ? Math.max(1, c.limit) : 5000;
    o.fps = 60;
    const f = (k) => numOr(c[k], PHYSICS_DEFAULTS[k]);
    o.inertia = r3(f('inertia'));
    o.strength = r3(f('strength'));
    // The editor keeps damping within 0..1 and mass at 0.01 or more; the runtime divides by mass.
    o.damping = r3(clampNum(f('damping'), 0, 1));
    o.mass = r3(Math.max(0.01, f('mass')));
    o.wind = r3(f('wind'));
    o.gravity = r3(f('gravity'));
    o.mix = r3(f('mix'));
    return o;
  }
  return null;
}

function fieldOr(k, c, f, d) {
  return typeof k[f] === 'number' ? k[f] : typeof c[f] === 'number' ? c[f] : d;
}

function transformMixes(k, c) {
  return {
    mixRotate: r3(fieldOr(k, c, 'mixRotate', 0)),
    mixX: r3(fieldOr(k, c, 'mixX', 0)),
    mixY: r3(fieldOr(k, c, 'mixY', 0)),
    mixScaleX: r3(fieldOr(k, c, 'mixScaleX', 0)),
    mixScaleY: r3(fieldOr(k, c, 'mixScaleY', 0)),
    mixShearY: 0,
  };
}

function pathMixes(k, c) {
  return { mixRotate: r3(fieldOr(k, c, 'mixRotate', 0)), mixX: r3(fieldOr(k, c, 'mixX', 0)), mixY: r3(fieldOr(k, c, 'mixY', 0)) };
}

function clampNum(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v));
}

function eventVolume(ev) {
  return r3(clampNum(typeof ev.volume === 'number' ? ev.volume : 1, 0, 1));
}

function eventBalance(ev) {
  return r3(clampNum(typeof ev.balance === 'number' ? ev.balance : 0, -1, 1));
}

function spineEvents(ctx) {
  const out = {};
  S.events.forEach((ev, i) => {
    const o = {};
    const n = Math.trunc(ev.int || 0);
    if (n) o.int = n;
    if (ev.float) o.float = ev.float;
    if (ev.string) o.string = ev.string;
    if (ev.audio) {
      o.audio = ctx.audio[i];
      o.volume = eventVolume(ev);
      o.balance = eventBalance(ev);
    }
    assertFinite(o, LG('événement « ', 'event “') + ev.name + LG(' »', '”'));
    out[ev.name] = o;
  });
  return out;
}

// ---------------------------------------------------------------- animations

function boneTimelines(A, d) {
  const out = {};
  for (const [id, tr] of Object.entries(A.bones || {})) {
    const b = boneById(id);
    if (!b || !tr) continue;
    const o = {};
    const ch = [['rotate', (k) => [k.v]], ['translate', (k) => [k.x, k.y]], ['scale', (k) => [k.x, k.y]]];
    for (const [name, chan] of ch) {
      const fr = easedFrames(tr[name] || [], chan, d);
      if (fr.length) o[name] = fr;
    }
    if (Object.keys(o).length) out[b.name] = o;
  }
  return out;
}

function slotTimelines(A, d) {
  const withAtt = [], withColor = [];
  const ids = [...Object.keys(A.slots || {}), ...Object.keys(A.color || {})];
  for (const id of new Set(ids)) {
    const sl = slotById(id);
    if (!sl) continue;
    const keys = steppedKeys((A.slots || {})[id] || [], d);
    const col = easedFrames((A.color || {})[id] || [], (k) => [k.r, k.g, k.b, k.a], d);
    const o = {};
    if (keys.length) o.attachment = keys.map((k) => ({ ...timeOnly(k), name: k.name == null ? null : k.name }));
    if (col.length) o.rgba = col;
    if (!keys.length && !col.length) continue;
    (keys.length ? withAtt : withColor).push([sl.name, o]);
  }
  return Object.fromEntries([...withAtt, ...withColor]);
}

function deformTimelines(A, d) {
  const out = {};
  for (const [id, per] of Object.entries(A.deform || {})) {
    const sl = slotById(id);
    if (!sl || !per) continue;
    const o = {};
    for (const [name, keys] of Object.entries(per)) {
      const att = (sl.atts || {})[name];
      if (!att || att.type !== 'mesh' || att.weights || !imageOf(att.image) || !Array.isArray(keys)) continue;
      const n = (att.verts || []).length;
      const fr = easedFrames(keys, (k) => (k.o || []).slice(0, n), d);
      if (fr.length) o[name] = { deform: fr };
    }
    if (Object.keys(o).length) out[sl.name] = o;
  }
  return out;
}

function conTimelines(A, d) {
  const ik = {}, transform = {}, path = {};
  for (const [id, keys] of Object.entries(A.cons || {})) {
    const c = conById(id);
    if (!c || !Array.isArray(keys) || !keys.length || !spineConstraint(c, 0)) continue;
    if (c.type === 'ik') {
      // Two channels: mix and softness (always 0 here).
      ik[c.name] = easedFrames(keys, (k) => [fieldOr(k, c, 'mix', 1), 0], d);
    } else if (c.type === 'transform') {
      transform[c.name] = easedFrames(keys, (k) => Object.values(transformMixes(k, c)), d);
    } else if (c.type === 'path') {
      path[c.name] = {
        position: easedFrames(keys, (k) => [fieldOr(k, c, 'position', 0)], d),
        spacing: easedFrames(keys, (k) => [fieldOr(k, c, 'spacing', 0)], d),
        mix: easedFrames(keys, (k) => Object.values(pathMixes(k, c)), d),
      };
    }
  }
  return { ik, transform, path };
}

function writeAnimation(A) {
  const d = Math.max(0.1, typeof A.duration === 'number' ? A.duration : 0);
  const what = LG('animation « ', 'animation “') + A.name + LG(' »', '”');
  const bones = boneTimelines(A, d);
  const slots = slotTimelines(A, d);
  const deform = deformTimelines(A, d);
  const { ik, transform, path } = conTimelines(A, d);
  const order = steppedKeys(A.drawOrder || [], d);
  const defs = new Map(S.events.map((ev) => [ev.name, ev]));
  const evKeys = steppedKeys(A.events || [], d).filter((k) => defs.has(k.name));

  // The runtime's animation lasts until its last frame: a hold frame at the duration.
  const lastOf = (fr) => (fr.length ? fr[fr.length - 1].t : 0);
  let last = 0;
  const eased = [];
  for (const b of Object.values(bones)) for (const fr of Object.values(b)) eased.push(fr);
  for (const s of Object.values(slots)) if (s.rgba) eased.push(s.rgba);
  for (const s of Object.values(deform)) for (const a of Object.values(s)) eased.push(a.deform);
  for (const fr of [...Object.values(ik), ...Object.values(transform)]) eased.push(fr);
  for (const p of Object.values(path)) eased.push(p.position, p.spacing, p.mix);
  for (const fr of eased) last = Math.max(last, lastOf(fr));
  for (const s of Object.values(slots)) if (s.attachment) last = Math.max(last, lastOf(s.attachment.map((k) => ({ t: k.time || 0 }))));
  for (const k of [...order, ...evKeys]) last = Math.max(last, k.t);
  if (last < d - 1e-4) {
    if (eased.length) {
      const fr = eased[0];
      const end = fr[fr.length - 1];
      end.curve = 'linear';
      fr.push({ t: d, v: end.v.slice(), curve: 'linear', src: end.src });
    } else {
      const root = S.bones[0];
      bones[root.name] = { rotate: [{ t: 0, v: [0], curve: 'linear' }, { t: d, v: [0], curve: 'linear' }] };
    }
  }

  const out = {};
  const wb = {};
  for (const [name, chans] of Object.entries(bones)) {
    wb[name] = {};
    if (chans.rotate) wb[name].rotate = writeFrames(chans.rotate, (f) => ({ value: r3(f.v[0]) }));
    if (chans.translate) wb[name].translate = writeFrames(chans.translate, (f) => ({ x: r3(f.v[0]), y: r3(f.v[1]) }));
    if (chans.scale) wb[name].scale = writeFrames(chans.scale, (f) => ({ x: r3(f.v[0]), y: r3(f.v[1]) }));
  }
  if (Object.keys(wb).length) out.bones = wb;
  const ws = {};
  for (const [name, s] of Object.entries(slots)) {
    ws[name] = {};
    if (s.attachment) ws[name].attachment = s.attachment;
    if (s.rgba) ws[name].rgba = writeFrames(s.rgba, (f) => ({ color: rgbaHex(f.v) }));
  }
  if (Object.keys(ws).length) out.slots = ws;
  const wd = {};
  for (const [slot, per] of Object.entries(deform)) {
    wd[slot] = {};
    for (const [att, a] of Object.entries(per)) wd[slot][att] = { deform: writeFrames(a.deform, (f) => ({ vertices: f.v.map(r3) }), true) };
  }
  if (Object.keys(wd).length) out.attachments = { default: wd };
  const wi = {};
  for (const [name, fr] of Object.entries(ik)) {
    const c = S.cons.find((x) => x.name === name && x.type === 'ik');
    wi[name] = writeFrames(fr, (f) => ({ mix: r3(f.v[0]), bendPositive: fieldOr(f.src, c, 'bend', 1) >= 0 }));
  }
  if (Object.keys(wi).length) out.ik = wi;
  const mixNames = ['mixRotate', 'mixX', 'mixY', 'mixScaleX', 'mixScaleY', 'mixShearY'];
  const named = (f, n) => Object.fromEntries(n.map((k, i) => [k, r3(f.v[i])]));
  const wt = {};
  for (const [name, fr] of Object.entries(transform)) wt[name] = writeFrames(fr, (f) => named(f, mixNames));
  if (Object.keys(wt).length) out.transform = wt;
  const wp = {};
  for (const [name, p] of Object.entries(path)) {
    wp[name] = {
      position: writeFrames(p.position, (f) => ({ value: r3(f.v[0]) })),
      spacing: writeFrames(p.spacing, (f) => ({ value: r3(f.v[0]) })),
      mix: writeFrames(p.mix, (f) => named(f, mixNames.slice(0, 3))),
    };
  }
  if (Object.keys(wp).length) out.path = wp;
  if (order.length) {
    out.drawOrder = order.map((k) => {
      if (!Array.isArray(k.order)) throw spineFail(what, LG('clé d’ordre d’affichage illisible à ', 'unreadable draw-order key at ') + keyTime(k.t) + ' s');
      const offsets = orderOffsets(k.order);
      return offsets.length ? { ...timeOnly(k), offsets } : timeOnly(k);
    });
  }
  if (evKeys.length) out.events = evKeys.map((k) => spineEventKey(k, defs.get(k.name)));
  assertFinite(out, what);
  return out;
}

function spineEventKey(k, ev) {
  const o = { ...timeOnly(k), name: k.name };
  if (typeof k.int === 'number' && Math.trunc(k.int) !== Math.trunc(ev.int || 0)) o.int = Math.trunc(k.int);
  if (typeof k.float === 'number' && k.float !== (ev.float || 0)) o.float = k.float;
  if (typeof k.string === 'string' && k.string !== (ev.string || '')) o.string = k.string;
  if (ev.audio) {
    // The runtime takes the definition's values for a key without them.
    if (typeof k.volume === 'number' && eventVolume(k) !== eventVolume(ev)) o.volume = eventVolume(k);
    if (typeof k.balance === 'number' && eventBalance(k) !== eventBalance(ev)) o.balance = eventBalance(k);
  }
  return o;
}

function buildSpine() {
  ensureModel();
  sortBones();
  uniqueNames(S.bones, LG('os', 'bone'));
  uniqueNames(S.slots, LG('pièce', 'piece'));
  uniqueNames(S.anims, 'animation');
  uniqueNames(S.events, LG('événement', 'event'));
  const used = usedImageKeys();
  const ctx = spineCtx(used);
  const skins = spineSkins(ctx);
  const own = skins[0].attachments;
  const sk = { skeleton: spineHeader(), bones: S.bones.map(spineBone) };
  sk.slots = S.slots.map((sl) => spineSlot(sl, new Set(Object.keys(own[sl.name] || {}))));
  uniqueNames(skins, LG('peau', 'skin'));
  sk.skins = skins;
  sk.animations = {};
  for (const A of S.anims) sk.animations[A.name] = writeAnimation(A);
  const kinds = { ik: [], transform: [], path: [], physics: [] };
  S.cons.forEach((c, i) => {
    const w = kinds[c.type] && spineConstraint(c, i);
    if (w) {
      assertFinite(w, LG('contrainte « ', 'constraint “') + c.name + LG(' »', '”'));
      kinds[c.type].push(w);
    }
  });
  for (const [k, list] of Object.entries(kinds)) {
    uniqueNames(list, LG('contrainte', 'constraint'));
    if (list.length) sk[k] = list;
  }
  if (S.events.length) sk.events = spineEvents(ctx);
  return { sk, used, ctx };
}

function spineJSON(sk) {
  return JSON.stringify(sk, null, 1);
}

// The sound bytes of a data URL, or nothing when it cannot be read.
function dataURLBytes(src) {
  const m = /^data:([^,]*),(.*)$/s.exec(String(src || ''));
  if (!m) return null;
  try {
    const raw = /;base64$/i.test(m[1]) ? atob(m[2]) : decodeURIComponent(m[2]);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i) & 0xff;
    return out;
  } catch (e) {
    return null;
  }
}

// The zip entries besides the atlas page.
function spineEntries(sk, ctx, atlas, png) {
  const files = [
    { name: 'skeleton.json', data: spineJSON(sk) },
    { name: 'skeleton.atlas', data: atlas },
    { name: 'skeleton.png', data: png },
  ];
  const done = new Set();
  S.events.forEach((ev, i) => {
    const name = ctx.audio[i];
    if (!name || !ev.audioData || done.has(name)) return;
    const bytes = dataURLBytes(ev.audioData);
    if (!bytes) return;
    done.add(name);
    files.push({ name: 'audio/' + name, data: bytes });
  });
  if (S.mixes.length) files.push({ name: 'animation_mixes.json', data: JSON.stringify({ info: MIXES_INFO, mixes: S.mixes }, null, 1) });
  return files;
}

function canvasPNG(canvas) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((b) => (b ? b.arrayBuffer().then((ab) => resolve(new Uint8Array(ab)), reject)
      : reject(new Error(LG('image de l’atlas impossible à encoder', 'atlas page could not be encoded')))), 'image/png');
  });
}

async function exportSpine() {
  if (!S.slots.length) {
    toast('Ajoute d\'abord des pièces.');
    return false;
  }
  const { sk, used, ctx } = buildSpine();
  const pack = packAtlas(used);
  const atlas = atlasText(pack);
  const png = await canvasPNG(pack.canvas);
  const zip = makeZip(spineEntries(sk, ctx, atlas, png));
  window.__lastExport = { sk, atlas, W: pack.W, H: pack.H };
  return saveFile(SPINE_ZIP, zip);
}

function bindSpine() {
  $id('bExport').addEventListener('click', async () => {
    try {
      await exportSpine();
    } catch (e) {
      toast('Export impossible : ' + (e && e.message ? e.message : e));
    }
  });
}
