// Spine export, the animations: bone, slot, deform, constraint, draw-order
// and event timelines.
'use strict';

function boneTimelines(A, d) {
  const out = {};
  for (const [id, tr] of Object.entries(A.bones || {})) {
    const b = boneById(id);
    if (!b || !tr) continue;
    const o = {};
    for (const K of TRACK_KINDS) {
      if (!K.channel) continue;
      const fr = easedFrames(tr[K.channel] || [], K.values, d);
      if (fr.length) o[K.channel] = fr;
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
    const col = easedFrames((A.color || {})[id] || [], TRACK_KINDS.find((K) => K.name === 'color').values, d);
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
  if (last < d - SAME_T) {
    if (eased.length) {
      const fr = eased[0];
      const end = fr[fr.length - 1];
      end.curve = 'linear';
      fr.push({ t: d, v: end.v.slice(), curve: 'linear', src: end.src, fine: end.fine });
    } else {
      const root = S.bones[0];
      bones[root.name] = { rotate: [{ t: 0, v: [0], curve: 'linear' }, { t: d, v: [0], curve: 'linear' }] };
    }
  }

  const out = {};
  const wb = {};
  for (const [name, chans] of Object.entries(bones)) {
    wb[name] = {};
    const xy = (f, rd) => ({ x: rd(f.v[0]), y: rd(f.v[1]) });
    if (chans.rotate) wb[name].rotate = writeFrames(chans.rotate, (f, rd) => ({ value: rd(f.v[0]) }));
    if (chans.translate) wb[name].translate = writeFrames(chans.translate, xy);
    if (chans.scale) wb[name].scale = writeFrames(chans.scale, xy, false, true);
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
    for (const [att, a] of Object.entries(per)) wd[slot][att] = { deform: writeFrames(a.deform, (f, rd) => ({ vertices: f.v.map(rd) }), true) };
  }
  if (Object.keys(wd).length) out.attachments = { default: wd };
  const wi = {};
  for (const [name, fr] of Object.entries(ik)) {
    const c = S.cons.find((x) => x.name === name && x.type === 'ik');
    wi[name] = writeFrames(fr, (f, rd) => ({ mix: rd(f.v[0]), bendPositive: fieldOr(f.src, c, 'bend', 1) >= 0 }));
  }
  if (Object.keys(wi).length) out.ik = wi;
  const mixNames = ['mixRotate', 'mixX', 'mixY', 'mixScaleX', 'mixScaleY', 'mixShearY'];
  const named = (f, rd, n) => Object.fromEntries(n.map((k, i) => [k, rd(f.v[i])]));
  const wt = {};
  for (const [name, fr] of Object.entries(transform)) wt[name] = writeFrames(fr, (f, rd) => named(f, rd, mixNames));
  if (Object.keys(wt).length) out.transform = wt;
  const wp = {};
  for (const [name, p] of Object.entries(path)) {
    wp[name] = {
      position: writeFrames(p.position, (f, rd) => ({ value: rd(f.v[0]) })),
      spacing: writeFrames(p.spacing, (f, rd) => ({ value: rd(f.v[0]) })),
      mix: writeFrames(p.mix, (f, rd) => named(f, rd, mixNames.slice(0, 3))),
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
