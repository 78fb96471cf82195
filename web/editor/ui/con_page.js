// The constraint page of the inspector: name, each kind's rows (target and
// bones, the mixes keyed at the playhead in Animation mode), order and deletion.
'use strict';

function numField(label, value, fn, step, into) {
  return field(label, r3(numOr(value, 0)), fn, { step: step || '0.05', into });
}

function boneOptions() {
  return S.bones.map((b) => [b.id, b.name]);
}

// A keyed field: a constraint key at the playhead in Animation mode, else the constraint's own value.
function conSetter(c, f, store) {
  return (v) => edit(() => {
    const val = store ? store(v) : v;
    if (V.mode === 'anim') keyConNow(c, { [f]: val });
    else c[f] = val;
  });
}

function conPlain(c, set) {
  return (v) => edit(() => set(v));
}

function inspConFields(c, vals, g) {
  const K = CON_KINDS[c.type];
  if (!K) return;
  K.rows(c, vals, {
    g,
    keyed: (label, f, step, store) => numField(label, numOr(vals[f], 0), conSetter(c, f, store), step, g),
    plain: (label, value, set, step) => numField(label, value, conPlain(c, set), step, g),
    pick: (label, value, opts, set) => field(label, value, conPlain(c, set), { select: opts, names: true, into: g }),
  });
}

function pickTargetBone(c, f) {
  f.pick('Cible', c.target, boneOptions(), (id) => { c.target = id; });
}

function offRotRow(c, f) {
  f.plain('Décalage rot.', c.offRot, (v) => { c.offRot = v; }, '1');
}

CON_KINDS.ik.rows = (c, vals, f) => {
  pickTargetBone(c, f);
  const names = (c.bones || []).map((id) => (boneById(id) || { name: '?' }).name);
  f.g.appendChild(nameEl('p', 'note', 'Os : ' + names.join(' → ')));
  f.keyed('Mélange', 'mix');
  field('Pli', conNum(vals, c, 'bend') >= 0 ? '1' : '-1', conSetter(c, 'bend', Number), { select: [['1', '+'], ['-1', '−']], into: f.g });
};

CON_KINDS.transform.rows = (c, vals, f) => {
  pickTargetBone(c, f);
  f.pick('Os', (c.bones || [])[0], boneOptions(), (id) => { c.bones = [id]; });
  f.keyed('Rotation', 'mixRotate');
  f.keyed('Position X', 'mixX');
  f.keyed('Position Y', 'mixY');
  f.keyed('Échelle X', 'mixScaleX');
  f.keyed('Échelle Y', 'mixScaleY');
  offRotRow(c, f);
};

CON_KINDS.path.rows = (c, vals, f) => {
  const paths = S.slots.filter((s) => Object.values(s.atts || {}).some((a) => attIs(a, 'curve'))).map((s) => [s.id, s.name]);
  f.pick('Chemin', c.target, paths, (id) => { c.target = id; });
  f.keyed('Position', 'position', '0.01');
  f.keyed('Espacement', 'spacing', '1');
  f.keyed('Rotation', 'mixRotate');
  f.keyed('Position X', 'mixX');
  f.keyed('Position Y', 'mixY');
  offRotRow(c, f);
};

CON_KINDS.physics.rows = (c, vals, f) => {
  const D = PHYSICS_DEFAULTS;
  f.pick('Os', c.bone, boneOptions(), (id) => { c.bone = id; });
  f.plain('Rotation', c.rotate, (v) => { c.rotate = v; });
  f.plain('Position X', c.x, (v) => { c.x = v; });
  f.plain('Position Y', c.y, (v) => { c.y = v; });
  f.plain('Inertie', numOr(c.inertia, D.inertia), (v) => { c.inertia = v; });
  f.plain('Force', numOr(c.strength, D.strength), (v) => { c.strength = v; }, '5');
  f.plain('Amortissement', numOr(c.damping, D.damping), (v) => { c.damping = clampNum(v, 0, 1); }, '0.01');
  f.plain('Masse', numOr(c.mass, D.mass), (v) => { c.mass = Math.max(0.01, v); }, '0.1');
  f.plain('Vent', numOr(c.wind, D.wind), (v) => { c.wind = v; }, '1');
  f.plain('Gravité', numOr(c.gravity, D.gravity), (v) => { c.gravity = v; }, '1');
  f.plain('Mélange', numOr(c.mix, D.mix), (v) => { c.mix = v; });
};

// Swaps with the neighbour d places away; nothing (and no undo step) at either end.
function moveCon(c, d) {
  const i = S.cons.indexOf(c), j = i + d;
  if (i < 0 || j < 0 || j >= S.cons.length) return;
  edit(() => { [S.cons[i], S.cons[j]] = [S.cons[j], S.cons[i]]; });
}

function deleteCon(c) {
  edit(() => {
    S.cons = S.cons.filter((x) => x !== c);
    dropItemTracks('con', c.id);
    select(null);
  });
}

function inspCon(c) {
  inspEl.appendChild(h3(T('Contrainte') + ' · ' + T(conKindLabel(c))));
  nameField(c, S.cons);
  const anim = V.mode === 'anim';
  const vals = anim ? sampleCon(curAnim(), c, V.time) : conValues(c);
  inspConFields(c, vals, grid());
  if (conIs(c, 'simulated')) line('La physique bouge toute seule pendant la lecture (▶ Lire), et dans le jeu après l\'export Spine 4.2.');
  else if (anim) line('Mode Animation : changer une valeur pose une clé à ' + V.time.toFixed(2) + ' s.');
  const acts = el('div', 'row wrap');
  acts.appendChild(btn('Monter', () => moveCon(c, -1)));
  acts.appendChild(btn('Descendre', () => moveCon(c, 1)));
  acts.appendChild(btn('Supprimer la contrainte', () => deleteCon(c)));
  inspEl.appendChild(acts);
  line("L'ordre des contraintes compte : celle du haut est appliquée en premier.");
}
