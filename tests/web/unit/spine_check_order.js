// The update list a Spine runtime builds once from its constraints' order: each
// constraint after the bones it reads, the bones under the ones it moves computed
// again after it, then every bone not yet placed, in skeleton order. A frame runs
// the list front to back; each bone entry computes that bone's world from its
// parent's and its applied values.
'use strict';

function updateList(rig) {
  const list = [], placed = new Set();
  const kids = new Map(rig.bones.map((b) => [b.name, []]));
  for (const b of rig.bones) if (b.parent) kids.get(b.parent).push(b);
  const place = (b) => {
    if (!b || placed.has(b.name)) return;
    if (b.parent) place(rig.byName.get(b.parent));
    placed.add(b.name);
    list.push({ bone: b });
  };
  // Down through placed bones only: a bone not placed stops the marking.
  const remark = (bones) => {
    for (const b of bones) {
      if (!placed.has(b.name)) continue;
      remark(kids.get(b.name));
      placed.delete(b.name);
    }
  };
  const named = (names) => names.map((n) => rig.byName.get(n));
  const settle = (bones, con) => {
    list.push({ con });
    for (const b of bones) remark(kids.get(b.name));
    for (const b of bones) placed.add(b.name);
  };
  for (const c of rig.cons) {
    if (c.type === 'ik') {
      const [first, second] = named(c.bones);
      place(rig.byName.get(c.target));
      place(first);
      if (second) place(second);
      list.push({ con: c });
      remark(kids.get(first.name));
      if (second) placed.add(second.name);
    } else if (c.type === 'transform') {
      place(rig.byName.get(c.target));
      const bones = named(c.bones);
      bones.forEach(place);
      settle(bones, c);
    } else if (c.type === 'path') {
      const slot = rig.slots.find((s) => s.name === c.target);
      place(slot && rig.byName.get(slot.data.bone));
      const bones = named(c.bones);
      bones.forEach(place);
      settle(bones, c);
    } else if (c.type === 'physics') {
      const b = rig.byName.get(c.bone);
      place(b);
      settle([b], c);
    }
  }
  rig.bones.forEach(place);
  return list;
}

module.exports = { updateList };
