// A checked mode for the page tests: each pose is computed twice, through the kept
// track plans and through fresh ones, and each kept weights copy is compared with
// a fresh one; any difference throws, so a writer that edited keys or weights in
// place and forgot modelChanged() fails where it happens. Off in the page.
'use strict';

var POSE_CHECK = false;
// True during the second pass: tracksPlan then keeps nothing.
var POSE_FRESH = false;

function checkedPose(animated, t, opts) {
  const run = physCopy(opts.physRun || PHYS);
  const pose = posePass(animated, t, opts);
  POSE_FRESH = true;
  let fresh;
  try {
    fresh = posePass(animated, t, Object.assign({}, opts, { into: null, physRun: run }));
  } finally {
    POSE_FRESH = false;
  }
  checkKept(pose, fresh, 'pose');
  return pose;
}

// The run as it stands, for the second pass to step the same way.
function physCopy(run) {
  const cons = Object.create(null);
  for (const id in run.cons) cons[id] = Object.assign({}, run.cons[id]);
  return { clock: run.clock, update: run.update, cons };
}

function sameNums(a, b) {
  if (a === b) return true;
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && !(a[i] !== a[i] && b[i] !== b[i])) return false;
  return true;
}

// The field of a kept record that differs from the fresh one's, or null.
function keptDiffers(kept, fresh) {
  for (const k of Object.keys(fresh)) {
    const a = kept[k], b = fresh[k];
    if (k === 'rev' || k === 'mats') continue;
    if (a && typeof a === 'object' && !ArrayBuffer.isView(a) && !Array.isArray(a)) {
      for (const id of Object.keys(b || {})) {
        const x = a[id], y = b[id];
        if (x === y || (typeof x === 'object' && sameNums(x, y))) continue;
        return k + ' ' + id;
      }
    } else if (!(a === b || (typeof a === 'object' && sameNums(a, b)))) {
      return k;
    }
  }
  return null;
}

function checkKept(kept, fresh, what) {
  const d = keptDiffers(kept, fresh);
  if (d) throw new Error('stale ' + what + ' (' + d + '): a key or weight edited in place without modelChanged()');
}
