// "Découper selon les os": a job reads a piece's picture, lays out one piece per bone
// (core/cut.js) and makes each a picture; they take the source's place in one undo step.
'use strict';

// The pieces of picture im, made by a job: in segment order, each with its picture.
async function cutPictures(im, Wm, segs, margin) {
  return runJob('cut_pieces', { pic: pictureInput(im), w: im.w, h: im.h, Wm, segs, margin }, { label: LG('Découpage', 'Cutting') });
}

function cutBones() {
  return S.bones.filter((b) => b.parent != null);
}

function boneSegment(pose, b) {
  const W = pose.world[b.id] || M.I, len = Math.max(b.length, 0.01);
  return [W[4], W[5], W[0] * len + W[4], W[1] * len + W[5]];
}

// Resolves to the number of pieces made. A cut that would make no piece
// changes nothing and fails with a message saying so.
async function cutSlotByBones(slot, attName, margin) {
  return runCommand('cutSlot', { slot, attName, margin });
}

// The pictures are made first; the piece must still be there once they are
// (else the cut fails, as the caller reports errors).
COMMANDS.cutSlot = {
  undo: true,
  prepare: (job) => cutPlan(job),
  can: (cut) => {
    if (!S.slots.includes(cut.slot)) throw new Error("La pièce a changé pendant le découpage : rien n'a été découpé.");
    // The cut piece gives way to its pieces.
    return roomOrRefuse('slots', cut.pieces.length - 1);
  },
  run: applyCut,
};

async function cutPlan({ slot, attName, margin }) {
  const att = own(slot && slot.atts, attName);
  if (!isFlatPicture(att)) throw new Error('Choisis une image simple (pas un maillage).');
  const bones = cutBones();
  if (!bones.length) throw new Error("Crée d'abord les os (à la main ou avec l'IA).");
  const im = imageOf(att.image);
  if (!im || !im.img) throw new Error('Image illisible : ' + att.image);
  const pose = computePose(false, 0);
  const Wm = M.mul(pose.world[slot.bone] || M.I, M.trs(att.x, att.y, att.rotation, att.scaleX, att.scaleY));
  const pieces = await cutPictures(im, Wm, bones.map((b) => boneSegment(pose, b)), margin);
  if (!pieces.length) throw new Error("Aucune pièce assez grande : rien n'a été découpé.");
  const keys = pieces.map((p) => {
    const key = freeImageKey(cleanName(slot.name + '_' + bones[p.seg].name));
    images[key] = madePicture(p.img, p.w + 2, p.h + 2, p.alpha, p.thumb);
    return key;
  });
  return { slot, pieces, keys, bones, w: im.w, h: im.h, Wm, pose };
}

function applyCut({ slot, pieces, keys, bones, w, h, Wm, pose }) {
  const made = [];
  pieces.forEach((p, k) => {
    const b = bones[p.seg];
    const region = cutRegion(p, w, h, Wm, pose.world[b.id] || M.I, keys[k]);
    const name = uniqueName(b.name.replace(/^os/, 'piece'), S.slots.concat(made));
    made.push(newSlot(name, b.id, { [keys[k]]: region }, keys[k]));
  });
  replaceSlot(slot, made);
  select(null);
  clearKeySel();
  refreshAll();
  return made.length;
}

PIECE_OPS.cutSlotByBones = cutSlotByBones;
