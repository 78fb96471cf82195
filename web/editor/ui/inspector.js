// The bone and piece inspector.
'use strict';

var inspEl = null;  // found at the first build; every page of the inspector fills it

function refreshInsp() {
  inspEl = inspEl || $id('insp');
  if (!inspEl) return;
  inspEl.replaceChildren();
  const sel = V.sel;
  if (!sel) {
    inspEl.appendChild(h3('Propriétés'));
    line(S.slots.length ? 'Sélectionne une pièce ou un os sur la scène ou dans la hiérarchie.'
      : 'Commence par ajouter les PNG de ton personnage (glisser-déposer sur la scène).');
    return;
  }
  const page = INSPECTOR_PAGES[sel.kind];
  if (page) page(sel);
}

Object.assign(INSPECTOR_PAGES, {
  bone: (sel) => { const b = boneById(sel.id); if (b) inspBone(b); },
  slot: (sel) => { const s = slotById(sel.id); if (s) inspSlot(s); },
  order: () => {
    inspEl.appendChild(h3(T("Ordre d'affichage")));
    line('En mode Animation, « Devant / Derrière » pose une clé d\'ordre d\'affichage à la tête de lecture.');
  },
});

// An emptied name keeps the old one; a name taken by another item gets "_2", "_3"…
function nameField(item, list) {
  field('Nom', item.name, (v) => {
    const t = fitName(String(v).trim());
    if (!t || t === item.name) { refreshInsp(); return; }
    edit(() => { item.name = uniqueName(t, list.filter((x) => x !== item)); });
  }, { type: 'text', name: true });
}

function numGrid(rows) {
  const g = grid();
  for (const [label, value, set, step] of rows) field(label, value, (v) => edit(() => set(v)), { step, into: g });
}

function inspBone(b) {
  inspEl.appendChild(h3('Os'));
  nameField(b, S.bones);
  if (b.parent != null) {
    const opts = parentChoices(b.id).map((x) => [x.id, x.name]);
    field('Parent', b.parent, (id) => {
      if (id === b.id || isDesc(id, b.id) || !boneById(id)) { toast('Parent impossible (boucle).'); refreshPanels(); return; }
      edit(() => reparentBone(b.id, id));
    }, { select: opts, names: true });
  }
  if (V.mode === 'anim') inspBoneAnim(b);
  else inspBoneSetup(b);
  if (b.parent == null) return;
  const acts = el('div', 'row wrap');
  for (const a of BONE_ACTIONS) acts.appendChild(btn(a.label, () => a.run(b)));
  if (acts.childNodes.length) inspEl.appendChild(acts);
}

function inspBoneSetup(b) {
  numGrid([
    ['X', r2(b.x), (v) => { b.x = v; }],
    ['Y', r2(b.y), (v) => { b.y = v; }],
    ['Rotation', r2(b.rotation), (v) => { b.rotation = v; }],
    ['Longueur', r2(b.length), (v) => { b.length = Math.max(0, v); }],
    ['Échelle X', r3(b.scaleX), (v) => { b.scaleX = v; }, '0.01'],
    ['Échelle Y', r3(b.scaleY), (v) => { b.scaleY = v; }, '0.01'],
  ]);
  const names = S.slots.filter((s) => s.bone === b.id).map((s) => s.name);
  line(names.length ? 'Pièces : ' + names.join(', ') : 'Aucune pièce rattachée.');
}

function inspBoneAnim(b) {
  const o = sampleBone(curAnim(), b.id, V.time);
  numGrid([
    ['Rotation +', r2(o.r), (v) => setBoneOffsetAt(b.id, { r: v })],
    ['Décal. X', r2(o.x), (v) => setBoneOffsetAt(b.id, { x: v, y: o.y })],
    ['Décal. Y', r2(o.y), (v) => setBoneOffsetAt(b.id, { x: o.x, y: v })],
    ['Échelle ×', r3(o.sx), (v) => setBoneOffsetAt(b.id, { sx: v, sy: v }), '0.01'],
  ]);
  line('Valeurs ajoutées à la pose de base, à ' + V.time.toFixed(2) + ' s. Changer une valeur pose une clé.');
}

function attKey(s, name) {
  edit(() => {
    const A = curAnim();
    setKey(A.slots[s.id] || (A.slots[s.id] = []), V.time, { name }, 'stepped');
  });
}

// One undo step: the variant goes with its skin replacements and the keys that show it.
function removeVariant(s, name) {
  return edit(() => {
    const keys = removeAttachment(s, name);
    if (keys) toast(LG('« ' + shownName(name) + ' » retirée avec ' + (keys > 1 ? 'ses ' + keys + ' clés.' : 'sa clé.'),
      '“' + shownName(name) + '” removed with ' + (keys > 1 ? 'its ' + keys + ' keys.' : 'its key.')));
  });
}

function inspSlot(s) {
  inspEl.appendChild(h3('Pièce'));
  nameField(s, S.slots);
  field('Os', s.bone, (id) => edit(() => reattachSlot(s.id, id)), { select: S.bones.map((b) => [b.id, b.name]), names: true });
  runHooks(INSPECTOR_SECTIONS.slot, s);
  const names = Object.keys(s.atts);
  const opts = [['', '(aucune)']].concat(names.map((n) => [n, n]));
  const anim = V.mode === 'anim';
  const shown = anim ? sampleAtt(curAnim(), s, V.time) : s.attachment;
  if (anim) {
    field('Image à ' + V.time.toFixed(2) + 's', shown == null ? '' : shown, (v) => attKey(s, v || null), { select: opts, names: true });
  } else {
    field('Visible', shown == null ? '' : shown, (v) => edit(() => { s.attachment = v || null; }), { select: opts, names: true });
  }
  line('Variantes : ' + names.join(', ') + '. Pour en ajouter, clique une image dans la bibliothèque.');
  if (names.length > 1) {
    const acts = el('div', 'row wrap');
    for (const n of names) {
      if (n === s.attachment) continue;
      acts.appendChild(btn('Retirer ' + n, () => removeVariant(s, n)));
    }
    inspEl.appendChild(acts);
  }
  const att = shown == null ? null : attOf(s, shown);
  if (!att) return;
  const K = attKind(att);
  if (K) K.inspect(s, shown, att, anim);
}

ATT_KINDS.region.inspect = (s, shown, att, anim) => {
  if (!anim) {
    numGrid([
      ['X', r2(att.x), (v) => { att.x = v; }],
      ['Y', r2(att.y), (v) => { att.y = v; }],
      ['Rotation', r2(att.rotation), (v) => { att.rotation = v; }],
      ['Échelle', r3(att.scaleX), (v) => { att.scaleX = v; att.scaleY = v; }, '0.01'],
    ]);
  }
  if (!anim && S.bones.length > 1) inspCut(s, shown);
  inspEl.appendChild(h3('Pièce souple (maillage)'));
  inspToMesh(s, shown);
};

ATT_KINDS.mesh.inspect = (s, shown, att) => {
  inspEl.appendChild(h3('Pièce souple (maillage)'));
  inspMesh(s, shown, att);
  runHooks(INSPECTOR_SECTIONS.mesh, s, att);
};

// The number a field without an action of its own holds now, or d.
function fieldNumber(box, d) {
  return readNumber(box.querySelector('input').value) || d;
}

// The mesh and cutting controls show once an area has registered their operations.
function inspCut(s, name) {
  if (!PIECE_OPS.cutSlotByBones) return;
  inspEl.appendChild(h3('Découper selon les os'));
  line("Pour un personnage dessiné d'un seul bloc : place les os dessus, puis découpe. Chaque partie va à l'os le plus proche, avec un chevauchement aux articulations.");
  const margin = field('Chevauch.', 12, () => {}, { step: '1' });
  inspEl.appendChild(btn('Découper cette image', () => {
    toast('Découpage en cours…');
    Promise.resolve()
      .then(() => PIECE_OPS.cutSlotByBones(s, name, fieldNumber(margin, 12)))
      .then((n) => toast(n + ' pièces créées et rattachées à leurs os.'), (e) => toast(e && e.message ? e.message : String(e)));
  }, 'primary'));
}

function inspToMesh(s, name) {
  if (PIECE_OPS.makeMesh) {
    const g = grid();
    const cols = field('Colonnes', 3, () => {}, { step: '1', into: g });
    const rows = field('Lignes', 4, () => {}, { step: '1', into: g });
    inspEl.appendChild(btn('Convertir en maillage', () => {
      edit(() => PIECE_OPS.makeMesh(s, name, fieldNumber(cols, 3), fieldNumber(rows, 4)));
      toast("Maillage créé. Lie-le aux os pour qu'il se plie.");
    }));
  }
  line('Un maillage permet à la pièce de se plier (queue, torse qui respire).');
}

// A box to tick per bone, `ticked` a set of bone ids kept as the boxes change: a long
// list builds the rows in sight only.
function boneTicks(ticked) {
  const list = el('div', 'tree bindList');
  const row = (b) => (into) => {
    const r = el('label', 'it');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = ticked.has(b.id);
    box.addEventListener('change', () => { if (box.checked) ticked.add(b.id); else ticked.delete(b.id); });
    r.appendChild(box);
    r.appendChild(nameEl('span', null, b.name));
    into.appendChild(r);
  };
  fillList(list, S.bones.map(row));
  const all = () => {
    for (const b of S.bones) ticked.add(b.id);
    list.querySelectorAll('input').forEach((box) => { box.checked = true; });
  };
  return { list, all, ids: () => S.bones.filter((b) => ticked.has(b.id)).map((b) => b.id) };
}

function inspMesh(s, name, att) {
  const bound = weightBones(att);
  const names = [...bound].map((id) => boneById(id)).filter(Boolean).map((b) => b.name);
  line(att.cols + '×' + att.rows + ' cases, ' + (att.uvs || []).length / 2 + ' points. ' +
    (att.weights ? 'Lié à : ' + names.join(', ') : "Non lié (déformable avec l'outil D)."));
  if (V.mode !== 'setup') return;
  const acts = el('div', 'row wrap');
  if (PIECE_OPS.bindMesh) {
    const ticks = boneTicks(bound);
    inspEl.appendChild(ticks.list);
    acts.appendChild(btn('Tout cocher', ticks.all));
    acts.appendChild(btn('Lier aux os cochés', () => {
      const ids = ticks.ids();
      if (!ids.length) { toast('Coche au moins un os.'); return; }
      const refused = bindRefusal(ids);
      if (refused) { toast(refused); return; }
      edit(() => {
        if (att.weights) unbindMesh(s, name);
        PIECE_OPS.bindMesh(s, name, ids);
      });
      toast('Maillage lié : il suit maintenant les os.');
    }, 'primary'));
  }
  if (att.weights) acts.appendChild(btn('Délier', () => edit(() => unbindMesh(s, name))));
  if (PIECE_OPS.meshToRegion) {
    acts.appendChild(btn('Revenir en image', () => edit(() => {
      PIECE_OPS.meshToRegion(s, name);
      dropItemTracks('slot', s.id, name);
    })));
  }
  if (acts.childNodes.length) inspEl.appendChild(acts);
}
