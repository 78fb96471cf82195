// The kinds of constraint, one record each: every place that needs to know a
// kind reads its record here. Core fills what needs no page: the label key
// (translated where shown), the creation defaults, the keyed fields in the
// order keys hold them, each one's value where neither a key nor the
// constraint holds a number (missing), the fields a key holds unchanged until
// the next instead of easing (held), the pose step, and three flags:
//   sight       its target bone shows as a sight on the stage, the handle the user drags
//   simulated   it moves its bone on its own while playing (no key moves it)
//   onPiece     its target is a piece, whose bone it reads (the update list follows it)
// The higher layers register the rest when their files load:
//   setup(c, order)          io: the Spine skeleton entry, null when it would do nothing
//   timeline                 io: { frames(keys, c, d), eased(x), write(x, c) }, the Spine
//                            animation entry (null: the kind writes no timeline)
//   rows(c, vals, f)         ui: the inspector's rows (f: keyed, plain, pick, g)
//   overlay(ctx, c, pose, at) render: its mark over the stage (null: none)
// A kind's name is also its field in Spine's skeleton and animations, and the
// table's order the order of those fields.
'use strict';

// step(pose, c, v, phys): v the constraint's values at the frame, phys the
// simulation's frame (null when it does not run). sort(c, U): its place in the
// update list (core/pose_order.js), as a game sorts that kind.
var CON_KINDS = {
  ik: {
    label: 'IK',
    sight: true, simulated: false, onPiece: false,
    fields: ['mix', 'bend'],
    missing: { mix: 1, bend: 1 },
    held: ['bend'],   // a direction, +1 or -1: nothing between
    defaults: { mix: 1, bend: 1 },
    step: applyIK,
    // The second bone is placed, not computed again.
    sort: (c, U) => {
      const [first, second] = Array.isArray(c.bones) ? c.bones : [];
      U.place(c.target); U.place(first); U.place(second);
      U.append();
      U.remarkKids(first);
      U.mark(second);
    },
  },
  transform: {
    label: 'Transformation',
    sight: false, simulated: false, onPiece: false,
    fields: ['mixRotate', 'mixX', 'mixY', 'mixScaleX', 'mixScaleY'],
    missing: { mixRotate: 0, mixX: 0, mixY: 0, mixScaleX: 0, mixScaleY: 0 },
    held: [],
    defaults: { mixRotate: 1, mixX: 0, mixY: 0, mixScaleX: 0, mixScaleY: 0, offRot: 0, offX: 0, offY: 0 },
    step: applyTC,
    sort: (c, U) => { U.place(c.target); U.settle(c.bones || []); },
  },
  path: {
    label: 'Chemin',
    sight: false, simulated: false, onPiece: true,
    fields: ['position', 'spacing', 'mixRotate', 'mixX', 'mixY'],
    missing: { position: 0, spacing: 0, mixRotate: 0, mixX: 0, mixY: 0 },
    held: [],
    defaults: { position: 0, spacing: 0, mixRotate: 1, mixX: 1, mixY: 1, offRot: 0 },
    step: applyPC,
    sort: (c, U) => { const s = slotById(c.target); U.place(s && s.bone); U.settle(c.bones || []); },
  },
  physics: {
    label: 'Physique',
    sight: false, simulated: true, onPiece: false,
    fields: ['mix'],
    missing: { mix: PHYSICS_DEFAULTS.mix },
    held: [],
    defaults: Object.assign({ x: 0, y: 0, rotate: 1, scaleX: 0, shearX: 0 }, PHYSICS_DEFAULTS, { limit: 5000 }),
    // Moved by the simulation alone: only while it runs.
    step: (pose, c, v, phys) => { if (phys) applyPhys(pose, c, phys); },
    // In the list even while it does not run: the bones under its bone are computed again.
    sort: (c, U) => U.settle([c.bone]),
  },
};

const NO_FIELDS = [];

// The keyed fields of a constraint's kind (none for an unknown kind).
function conFields(c) {
  const K = CON_KINDS[c.type];
  return K ? K.fields : NO_FIELDS;
}

// The fields of a constraint's kind that a key holds until the next.
function conHeld(c) {
  const K = CON_KINDS[c.type];
  return K ? K.held : NO_FIELDS;
}

// Number f of values v (a key's, or the constraint's own), else its kind's missing value.
function conNum(v, c, f) {
  return numOr(v[f], CON_KINDS[c.type].missing[f]);
}

// Whether the constraint's kind has the flag `part` (sight, simulated).
function conIs(c, part) {
  const K = c && own(CON_KINDS, c.type);
  return !!(K && K[part]);
}

// The label key of a constraint's kind (an unknown kind shows its name).
function conKindLabel(c) {
  const K = CON_KINDS[c.type];
  return K ? K.label : c.type;
}
