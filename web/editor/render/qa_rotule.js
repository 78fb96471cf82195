// The joint cap of a "rotule" fix: a disc in the joint's own colours on a
// piece of its own, slipped behind the joint's pieces and turning with the
// child bone, so no gap shows when the joint bends.
'use strict';

// Average colour of the joint's pieces inside the disc: the first opaque piece at each sample.
function qaCapColor(entries, J, rad) {
  const step = Math.max(1, rad / 8);
  let n = 0, r = 0, g = 0, b = 0;
  for (let y = -rad; y <= rad + 1e-9; y += step) {
    for (let x = -rad; x <= rad + 1e-9; x += step) {
      if (x * x + y * y > rad * rad + 1e-9) continue;
      for (const e of entries) {
        const p = qaRGBA(e, J[0] + x, J[1] + y);
        if (!p || p[3] <= ALPHA_SOLID) continue;
        n++; r += p[0]; g += p[1]; b += p[2];
        break;
      }
    }
  }
  return n ? [Math.trunc(r / n), Math.trunc(g / n), Math.trunc(b / n)] : [128, 128, 128];
}

function qaCapCanvas(rad, col) {
  const D = Math.ceil(2 * rad) + 4;
  const cv = newCanvas(D, D);
  const cx = cv.getContext('2d');
  cx.fillStyle = 'rgb(' + col.join(',') + ')';
  cx.beginPath();
  cx.arc(D / 2, D / 2, rad, 0, 2 * Math.PI);
  cx.fill();
  return cv;
}

async function qaMakeRotule(f) {
  const bone = boneById(f.bone);
  const ids = Array.isArray(f.slots) ? f.slots : [];
  const C0 = qaCtx(computePose(false, 0));
  const rad = Math.max(4, Number(f.radius) || 0);
  const J = Array.isArray(f.J) ? f.J : [0, 0];
  const col = qaCapColor(ids.map((id) => C0.by[id]).filter(Boolean), J, rad);
  const name = freeImageKey('rotule_' + (bone ? bone.name : 'os'));
  await loadImageFromSrc(name, qaCapCanvas(rad, col).toDataURL('image/png'));
  const slot = newSlot(uniqueName(name, S.slots), f.bone, { [name]: ATT_KINDS.region.make(name) }, name);
  const at = ids.map((id) => S.slots.findIndex((s) => s.id === id)).filter((i) => i >= 0);
  S.slots.splice(at.length ? Math.min(...at) : 0, 0, slot);
  return slot;
}

// A cap for a bone that is gone would hang on nothing.
QA_FIXES.rotule = (f) => (boneById(f.bone) ? qaMakeRotule(f).then(() => true) : false);
