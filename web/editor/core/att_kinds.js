// The kinds of attachment a piece shows, one record each: every place that
// needs to know a kind reads its record here. Core fills what needs no page:
//   label        its name in the texts that describe the rig to the models
//   picture      it shows a picture (att.image) and is drawn, packed and hit by its pixels
//   points       it is a list of points the user places (att.pts)
//   deformable   its vertices can be moved and bound to bones
//   curve        its points carry curve handles: what a path constraint follows
//   clips        it masks the pieces drawn after it, up to its end slot (att.end)
//   placement(att)  where its picture sits in its bone's frame, null when it keeps none
//   make(…)      a new attachment of the kind (its arguments below)
// The higher layers register the rest when their files load:
//   spine(name, att, ctx, what)   io: the Spine attachment, null when it would show nothing
//   check(att, slotName)          io: its own fields in a project file (throws the bound)
//   draw(d, s, att, starts)       render: into the frame d of drawScene (starts: the mask
//                                 in force begins on this slot)
//   inspect(s, name, att, anim)   ui: its inspector rows
//   hit(pose, s, att, x, y, im)   ui: the picture's alpha at a world point, -1 off it
// A kind's name is also its `type` in the project and in Spine's JSON.
'use strict';

// A picture's placement with its defaults filled in, in the order regions store it.
function regionPlacement(p) {
  return { x: p.x ?? 0, y: p.y ?? 0, rotation: p.rotation ?? 0, scaleX: p.scaleX ?? 1, scaleY: p.scaleY ?? 1 };
}

var ATT_KINDS = {
  region: {
    label: 'image',
    picture: true, points: false, deformable: false, curve: false, clips: false,
    placement: regionPlacement,
    // The picture image placed at `at` (missing fields take their defaults).
    make: (image, at) => Object.assign({ type: 'region', image }, regionPlacement(at || {})),
  },
  mesh: {
    label: 'maillage',
    picture: true, points: false, deformable: true, curve: false, clips: false,
    // The placement of the region it was made from.
    placement: (att) => (att.region ? regionPlacement(att.region) : null),
    // grid: { cols, rows, uvs, tris, hull }; verts null while weights hold the vertices.
    make: (image, grid, verts, weights, region) => ({
      type: 'mesh', image, cols: grid.cols, rows: grid.rows, uvs: grid.uvs, tris: grid.tris, hull: grid.hull,
      verts, weights, region,
    }),
  },
  path: {
    label: 'chemin',
    picture: false, points: true, deformable: false, curve: true, clips: false,
    placement: () => null,
    make: (pts, closed) => ({ type: 'path', pts, closed }),
  },
  clipping: {
    label: 'masque',
    picture: false, points: true, deformable: false, curve: false, clips: true,
    placement: () => null,
    // end: the id of the last slot it clips.
    make: (pts, end) => ({ type: 'clipping', pts, end }),
  },
};

// The record of an attachment's kind, null for none or an unknown kind.
function attKind(att) {
  return (att && own(ATT_KINDS, att.type)) || null;
}

// Whether the attachment's kind has the flag `part` (picture, points, deformable, curve, clips).
function attIs(att, part) {
  const K = attKind(att);
  return !!(K && K[part]);
}

// A picture drawn whole where its placement puts it, no vertices of its own: what cutting,
// filling and the region fields work on.
function isFlatPicture(att) {
  return attIs(att, 'picture') && !attIs(att, 'deformable');
}

// Where a piece's picture sits in its bone's frame: the neutral placement when it keeps none.
function piecePlacement(att) {
  const K = attKind(att);
  return (K && K.placement(att)) || regionPlacement({});
}
