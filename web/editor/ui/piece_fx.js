// Piece page lines for colour, opacity, blend and skin replacements, and the
// pages of masks and paths that end the piece page.
'use strict';

var BLEND_OPTS = [['normal', 'Normal'], ['additive', 'Addition (lumière)'], ['multiply', 'Produit (ombre)'], ['screen', 'Écran']];

function hexToRgb(text) {
  const m = /^#?([0-9a-f]{6})$/i.exec(String(text));
  return m ? [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16) / 255) : null;
}

function setPieceColor(s, col) {
  edit(() => {
    if (V.mode === 'anim') keyColorNow(s, col);
    else s.color = rgbaHex(col);
  });
}

// One undo step: a skin's replacements go, with the keys of a picture held nowhere else.
function removeSkinVariants(skin, s) {
  return edit(() => {
    const keys = removeSkinAttachments(skin, s);
    if (keys) toast(LG('Remplacements retirés avec ' + (keys > 1 ? keys + ' clés.' : '1 clé.'), 'Replacements removed with ' + (keys > 1 ? keys + ' keys.' : '1 key.')));
  });
}

function inspSkinLine(s) {
  const skin = S.skins[V.skin];
  if (!(V.skin > 0) || !skin) return;
  const reps = own(skin.atts, s.id) || {};
  const names = Object.keys(reps);
  const text = names.length ? names.map((n) => n + ' → ' + (reps[n] && reps[n].image)).join(', ')
    : 'aucun remplacement. Clique une image de la bibliothèque pour remplacer « ' + (s.attachment == null ? '?' : s.attachment) + ' » dans cette skin.';
  inspEl.appendChild(nameEl('p', 'note', 'Skin « ' + skin.name + ' » : ' + text));
  if (names.length) inspEl.appendChild(btn('Retirer les remplacements de cette skin', () => removeSkinVariants(skin, s)));
}

function inspSlotFx(s) {
  const col = V.mode === 'anim' ? sampleColor(curAnim(), s.id, V.time) || hexRgba(s.color) : hexRgba(s.color);
  const g = grid();
  field('Couleur', '#' + rgbaHex(col).slice(0, 6), (v) => {
    const rgb = hexToRgb(v);
    if (rgb) setPieceColor(s, rgb.concat(col[3]));
  }, { type: 'color', into: g });
  numField('Opacité', col[3], (v) => setPieceColor(s, col.slice(0, 3).concat(clampNum(v, 0, 1))), '0.05', g);
  field('Mode de fusion', s.blend || 'normal', (v) => edit(() => { s.blend = v; }), { select: BLEND_OPTS });
  inspSkinLine(s);
}

function inspClip(s, att) {
  inspEl.appendChild(h3(T('Masque (clipping)')));
  const others = S.slots.filter((x) => x !== s).map((x) => [x.id, x.name]);
  field('Fin du masque', att.end, (id) => edit(() => { att.end = id; }), { select: others, names: true });
  line('Seules les parties des pièces entre ce masque et la pièce « fin » qui sont DANS la forme restent visibles. En mode Construction, outil V : déplace les coins violets.');
  const pts = att.pts || (att.pts = []);
  const acts = el('div', 'row wrap');
  acts.appendChild(btn('+ Coin', () => edit(() => {
    const a = pts[pts.length - 1] || { x: 0, y: 0 }, b = pts[0] || a;
    pts.push({ x: r2((a.x + b.x) / 2), y: r2((a.y + b.y) / 2) });
  })));
  acts.appendChild(btn('− Coin', () => { if (pts.length > 3) edit(() => { pts.pop(); }); }));
  inspEl.appendChild(acts);
}

function inspPath(s, att) {
  inspEl.appendChild(h3(T('Chemin')));
  const pts = att.pts || (att.pts = []);
  line(pts.length + ' points. En mode Construction, outil V : déplace les carrés (points) et les ronds (poignées de courbe).');
  field('Fermé', att.closed ? '1' : '0', (v) => edit(() => { att.closed = v === '1'; }), { select: [['0', 'Non'], ['1', 'Oui']] });
  const acts = el('div', 'row wrap');
  acts.appendChild(btn('+ Point', () => edit(() => {
    const a = pts[pts.length - 1] || { x: 0, y: 0 }, b = pts[pts.length - 2] || { x: a.x - 50, y: a.y };
    pts.push({ x: r2(2 * a.x - b.x), y: r2(2 * a.y - b.y), hx: numOr(a.hx, 0) || 20, hy: numOr(a.hy, 0) });
  })));
  acts.appendChild(btn('− Point', () => { if (pts.length > 2) edit(() => { pts.pop(); }); }));
  inspEl.appendChild(acts);
}

INSPECTOR_SECTIONS.slot.push(inspSlotFx);
ATT_KINDS.path.inspect = (s, name, att) => inspPath(s, att);
ATT_KINDS.clipping.inspect = (s, name, att) => inspClip(s, att);
