// Spine export, shared helpers and attachments: regions, meshes, paths, clips.
'use strict';

var SPINE_ZIP = 'personnage_spine.zip';
var MIXES_INFO = 'Durées de mélange entre animations, à régler dans AnimationStateData (setMix) du lecteur Spine.';

function keyTime(t) {
  return f32Digits(t);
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

// The same check over a written animation a timeline at a time: its parts, then
// their entries by name (or key by key).
function* assertFiniteSteps(out, what) {
  for (const part of Object.values(out)) {
    for (const entry of Object.values(part)) {
      assertFinite(entry, what);
      yield;
    }
  }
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

// ---- attachments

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
  const K = attKind(att);
  if (!K) return null;
  const what = ctx.what || pieceLabel(name);
  const out = K.spine(name, att, ctx, what);
  if (out) assertFinite(out, what);
  return out;
}

// The atlas region of a picture attachment's image, null while it has no picture.
function spineRegionOf(att, ctx) {
  return imageOf(att.image) ? ctx.names.get(att.image) || att.image : null;
}

ATT_KINDS.region.spine = (name, att, ctx) => {
  const region = spineRegionOf(att, ctx);
  if (region == null) return null;
  const im = imageOf(att.image);
  const out = {};
  setIf(out, 'path', region, name);
  setIf(out, 'x', r3(orDefault(att.x, 0)), 0);
  setIf(out, 'y', r3(orDefault(att.y, 0)), 0);
  setIf(out, 'rotation', r3(orDefault(att.rotation, 0)), 0);
  setIf(out, 'scaleX', r5(orDefault(att.scaleX, 1)), 1);
  setIf(out, 'scaleY', r5(orDefault(att.scaleY, 1)), 1);
  out.width = im.w;
  out.height = im.h;
  return out;
};

ATT_KINDS.mesh.spine = (name, att, ctx, what) => {
  const region = spineRegionOf(att, ctx);
  if (region == null) return null;
  const im = imageOf(att.image);
  checkMesh(att, what);
  const out = { type: 'mesh' };
  setIf(out, 'path', region, name);
  out.uvs = att.uvs.slice();
  out.triangles = att.tris.slice();
  out.vertices = meshVertices(att, what, ctx.boneIndex);
  out.hull = att.hull;
  out.width = im.w;
  out.height = im.h;
  return out;
};

ATT_KINDS.clipping.spine = (name, att) => {
  // Fewer than three points clip nothing in the editor.
  if (!Array.isArray(att.pts) || att.pts.length < 3) return null;
  const out = { type: 'clipping', vertexCount: att.pts.length, vertices: [] };
  for (const p of att.pts) out.vertices.push(r3(p.x), r3(p.y));
  const end = att.end && slotById(att.end);
  if (end) out.end = end.name;
  return out;
};

ATT_KINDS.path.spine = (name, att) => {
  if (!Array.isArray(att.pts) || att.pts.length < 2) return null;
  const { verts, lengths } = pathVertices(att);
  return { type: 'path', closed: !!att.closed, constantSpeed: true, vertexCount: 3 * att.pts.length, vertices: verts, lengths };
};
