// The character as the prompts describe it (skeletonDesc, piecesDesc) and the
// project in the compact formats, so the model can review its own work
// (rigToCompact, animToCompact). All read the setup pose; names, never ids.
'use strict';

function quoted(name) { return '"' + name + '"'; }
function worldPt(x, y) { return '(' + r2(x) + ', ' + r2(y) + ')'; }

function boneWorldSegment(b, P) {
  const W = P.world[b.id] || M.I;
  const tip = M.ap(W, b.length, 0);
  const angle = b.length > 0 ? Math.atan2(tip.y - W[5], tip.x - W[4]) * R2D : worldRot(W);
  return { x: W[4], y: W[5], tipX: tip.x, tipY: tip.y, angle };
}

function attNames(s) { return Object.keys(s.atts || {}); }

function skeletonDesc() {
  const P = computePose(false, 0);
  const lines = ['OS (repère monde : x vers la droite, y vers le HAUT, sol à y=0, angles en degrés, sens anti-horaire positif) :'];
  for (const b of S.bones) {
    const g = boneWorldSegment(b, P), parent = boneById(b.parent);
    const pieces = S.slots.filter((s) => s.bone === b.id).map((s) => s.name);
    lines.push('- os ' + quoted(b.name) + ' parent=' + (parent ? quoted(parent.name) : 'aucun') +
      ' origine_monde=' + worldPt(g.x, g.y) + ' bout_monde=' + worldPt(g.tipX, g.tipY) +
      ' angle_monde=' + r2(g.angle) + '° longueur=' + r2(b.length) + ' pièces=[' + pieces.join(', ') + ']');
  }
  lines.push('', 'PIÈCES :');
  S.slots.forEach((s, i) => {
    const att = shownAtt(P, s), bone = boneById(s.bone);
    let line = '- pièce ' + quoted(s.name) + ' (ordre ' + i + ', 0=derrière) os=' + quoted(bone ? bone.name : '') +
      ' image_visible=' + quoted(att ? P.att[s.id] : '') + ' variantes=[' + attNames(s).join(', ') + ']';
    if (attIs(att, 'deformable')) line += att.weights ? ' maillage lié aux os' : ' maillage non lié';
    lines.push(line);
  });
  return lines.join('\n');
}

function pieceGeometry(s, att, P) {
  if (attIs(att, 'deformable')) {
    const v = meshWorld(s, att, P);
    let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
    for (let i = 0; i + 1 < v.length; i += 2) {
      x0 = Math.min(x0, v[i]); x1 = Math.max(x1, v[i]);
      y0 = Math.min(y0, v[i + 1]); y1 = Math.max(y1, v[i + 1]);
    }
    if (x0 > x1) x0 = x1 = y0 = y1 = 0;
    return { x: (x0 + x1) / 2, y: (y0 + y1) / 2, w: x1 - x0, h: y1 - y0, rotation: 0 };
  }
  const d = M.dec(regionWorld(s, att, P));
  const im = imageOf(att.image);
  const w = im ? im.w : 0, h = im ? im.h : 0;
  return { x: d.x, y: d.y, w: w * d.scaleX, h: h * Math.abs(d.scaleY), rotation: d.rotation };
}

function piecesDesc() {
  const P = computePose(false, 0);
  return S.slots.map((s, i) => {
    const head = '- ' + quoted(s.name), variants = ' variantes=[' + attNames(s).join(', ') + ']';
    const att = shownAtt(P, s);
    if (!att) return head + ' (cachée)' + variants;
    const K = attKind(att);
    if (K && !K.picture) return head + ' (' + K.label + ", pas d'image)";
    const g = pieceGeometry(s, att, P);
    return head + ' centre=' + worldPt(g.x, g.y) + ' taille=' + r2(g.w) + '×' + r2(g.h) + ' rotation=' + r2(g.rotation) +
      '° ordre=' + i + ' (0=derrière)' + variants;
  }).join('\n');
}

// ---- compact forms

function rigToCompact() {
  const P = computePose(false, 0);
  const bones = [], attach = dict(), variants = dict(), meshes = [];
  for (const b of S.bones) {
    if (b.parent == null) continue;
    const g = boneWorldSegment(b, P), parent = boneById(b.parent);
    bones.push({ name: b.name, parent: parent ? parent.name : 'root', x: r2(g.x), y: r2(g.y), tipX: r2(g.tipX), tipY: r2(g.tipY) });
  }
  for (const s of S.slots) {
    const bone = boneById(s.bone);
    attach[s.name] = bone ? bone.name : 'root';
    const others = attNames(s).filter((n) => n !== s.attachment);
    if (others.length) variants[s.name] = others;
    const att = shownAtt(P, s);
    if (attIs(att, 'deformable') && Array.isArray(att.weights)) {
      const names = [];
      for (const id of weightBones(att)) { const wb = boneById(id); if (wb && !names.includes(wb.name)) names.push(wb.name); }
      meshes.push({ slot: s.name, bones: names, cols: att.cols, rows: att.rows });
    }
  }
  return { bones, attach, variants, meshes };
}

function compactKeys(list, values) {
  return (list || []).map((k) => [r3(k.t)].concat(values(k), [k.c || 'smooth']));
}

var COMPACT_CHANNELS = { rotate: (k) => [k.v], translate: (k) => [k.x, k.y], scale: (k) => [k.x, k.y] };

function animToCompact(an) {
  const out = { name: an.name, duration: an.duration, bones: dict(), slots: dict() };
  for (const id of Object.keys(an.bones || {})) {
    const b = boneById(id), tr = an.bones[id];
    if (!b || !tr) continue;
    const ch = dict();
    for (const c of Object.keys(COMPACT_CHANNELS)) if (Array.isArray(tr[c])) ch[c] = compactKeys(tr[c], COMPACT_CHANNELS[c]);
    out.bones[b.name] = ch;
  }
  for (const id of Object.keys(an.slots || {})) {
    const s = slotById(id);
    if (s && Array.isArray(an.slots[id])) out.slots[s.name] = an.slots[id].map((k) => [r3(k.t), k.name == null ? null : k.name]);
  }
  if (typeof an.loop === 'boolean') out.loop = an.loop;
  if (Array.isArray(an.drawOrder) && an.drawOrder.length) {
    out.drawOrder = an.drawOrder.map((k) => [r3(k.t), (k.order || []).map(slotById).filter(Boolean).map((s) => s.name)]);
  }
  return out;
}
