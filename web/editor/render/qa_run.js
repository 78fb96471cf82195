// The quality check qaRun: the rig in its setup pose, the pictures of its
// pieces (read back through canvases), then the animations frame by frame.
'use strict';

// The parts of a run in order, each yielding once done; the report at the end.
function* qaParts(opts) {
  opts = opts || {};
  // The model may have been edited in place (a script, an answer): read it afresh.
  modelChanged();
  const P0 = computePose(false, 0);
  const C0 = qaCtx(P0);
  const RI = rigInfo();
  // Joint geometry is measured whatever the options: the animation checks need it.
  const joints = [];
  for (const j of qaJoints(RI.tree)) {
    const g = qaJointGeo(j, P0, C0);
    if (g) joints.push({ j, g });
  }
  const out = qaCollector();
  const X = { P0, C0, RI, joints, out };
  if (opts.rig !== false) qaRigChecks(X);
  if (opts.images !== false) qaImageChecks(X);
  yield;
  const list = Array.isArray(opts.anims) ? opts.anims : S.anims.map((_, i) => i);
  for (const an of list) {
    if (!Number.isInteger(an) || !S.anims[an]) continue;
    yield* qaAnimChecks(X, an);
    yield;
  }
  QA.last = qaReport(out.items);
  return QA.last;
}

function qaRun(opts) {
  return runSteps(qaParts(opts));
}

// qaRun giving the page a turn between its parts. A model edited meanwhile makes it
// start again, and after a few tries finish at once, so the report is of one model.
function qaRunSliced(opts) {
  return runStepsOnOneModel(() => qaParts(opts));
}

function qaImagesInUse() {
  const names = [];
  for (const s of S.slots) {
    if (!qaVisibleSlot(s)) continue;
    for (const att of Object.values(s.atts || {})) {
      if (att && typeof att.image === 'string' && imageOf(att.image) && !names.includes(att.image)) names.push(att.image);
    }
  }
  return names;
}

function qaImageChecks(X) {
  for (const name of qaImagesInUse()) {
    const v = qaImage(name);
    if (!v) continue;
    const ref = S.slots.find((s) => Object.values(s.atts || {}).some((a) => a && a.image === name));
    const e = ref && X.C0.by[ref.id];
    const base = { slot: ref ? ref.id : undefined, image: name, at: e ? qaBoxCentre(e.box) : null };
    const fix = (type) => Object.assign({}, base, { fix: { type, image: name } });
    if (v.notCut) {
      X.out.add('notcut', fix('detour'), { image: name });
      continue;
    }
    if (v.haloFrac > 0.3) X.out.add('halo', fix('defringe'), { image: name, pct: Math.round(v.haloFrac * 100) });
    if (v.debris > 0) X.out.add('debris', fix('debris'), { image: name, n: v.debris });
  }
}
