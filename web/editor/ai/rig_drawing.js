// rigDrawing: a drawing and its joints become the whole character, 15 bones and a
// few weighted mesh layers (the body in one piece, the arms, objects in front).
// The pixel work runs as jobs (ai/rig_jobs.js), off the page's thread where it can.
'use strict';

var RIG_STEP = ['Montage du personnage', 'Rigging the character'];

// The project the run built, while the user has not replaced it (undo, open)
// during an image edit or a job: its pieces go nowhere else.
function rigStillOn(doc) {
  if (S !== doc) throw staleRun();
}

// One piece per layer in layer order: its picture in the registry, a slot on the
// root holding its mesh.
function rigPieces(pieces, doc) {
  rigStillOn(doc);
  for (const { n, w, h, img, alpha, att, thumb } of pieces) {
    const key = freeImageKey(cleanName('perso_' + n));
    images[key] = madePicture(img, w, h, alpha, thumb);
    att.image = key;
    S.slots.push(newSlot(n, 'root', { [key]: att }, key));
  }
}

function rigJob(name, input) {
  return runJob(name, input, { label: LG(...RIG_STEP) });
}

async function rigDrawing(cv, pts, opt) {
  const d = canvasBytes(cv);
  const arm = opt.arm ? canvasBytes(opt.arm) : null;
  const start = rigState(d, cv.width, cv.height, pts, Object.assign({}, opt, { arm }));
  rigBones(start);
  const doc = S;
  const { R, hidden } = await rigJob('rig_pixels', start);
  const fills = await rigEditFills(R, hidden);
  rigStillOn(doc);
  rigPieces(await rigJob('rig_layers', { R, fills }), doc);
  select(null);
  showAnim(0);
  setMode('setup');
  refreshAll();
  fit();
}
