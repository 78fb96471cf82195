// Samplers of key tracks. Pure and allocation-light: they run for every bone,
// slot and constraint of every drawn pose.
'use strict';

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
