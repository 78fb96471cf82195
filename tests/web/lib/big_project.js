// Project files of a chosen size for tests and benchmarks: `bigProject(spec)` gives
// the parsed file (the object "Enregistrer le projet" writes) with `spec.anims`
// animations, `events` event definitions (each keyed once in the first animation),
// `slots` pieces on one 1 × 1 picture, `skins` skins (each replacing every piece),
// `bones` bones, `keys` rotation keys spread over the bones of the first animation,
// and every name `name` characters long (at least 8).
'use strict';

const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

// A name of `len` characters ending with the number, unique per prefix.
function named(prefix, i, len) {
  const tail = prefix + i;
  return len > tail.length ? 'n'.repeat(len - tail.length) + tail : tail;
}

function bigProject(spec = {}) {
  const { anims = 1, events = 0, slots = 0, skins = 0, bones = 1, keys = 0, name = 8, duration = 2 } = spec;
  const pic = named('img', 0, name);
  const boneList = [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 }];
  for (let i = 1; i < bones; i++) {
    boneList.push({ id: 'b' + i, name: named('os', i, name), parent: 'root', x: i % 100, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 20 });
  }
  const att = named('att', 0, name);
  const slotList = [];
  for (let i = 0; i < slots; i++) {
    slotList.push({ id: 's' + i, name: named('piece', i, name), bone: boneList[i % bones].id, attachment: att, atts: { [att]: { type: 'region', image: pic } } });
  }
  const animList = [];
  for (let i = 0; i < anims; i++) animList.push({ name: named('anim', i, name), duration, bones: {}, slots: {}, deform: {} });
  const eventList = [];
  for (let i = 0; i < events; i++) eventList.push({ name: named('ev', i, name), int: 0, float: 0, string: '', audio: '', volume: 1, balance: 0 });
  if (animList.length) {
    const a = animList[0];
    a.events = eventList.map((e, i) => ({ t: Math.round((i % (duration * 30)) * 1000 / 30) / 1000, name: e.name }));
    // Keys on the 1/30 s grid, as many per bone as the duration holds, over as many bones as it takes.
    const perTrack = duration * 30 + 1;
    for (let k = 0, b = 0; k < keys; b++) {
      const n = Math.min(perTrack, keys - k);
      const bone = boneList[1 + (b % Math.max(1, bones - 1))] || boneList[0];
      a.bones[bone.id] = { rotate: Array.from({ length: n }, (_, j) => ({ t: Math.round(j * 1000 / 30) / 1000, v: j % 40 })) };
      k += n;
    }
  }
  const skinList = skins ? [{ name: 'default', atts: {} }] : [];
  for (let i = 1; i < skins; i++) {
    const per = {};
    for (const s of slotList.slice(0, 4)) per[s.id] = { [att]: { type: 'region', image: pic } };
    skinList.push({ name: named('skin', i, name), atts: per });
  }
  return {
    format: 'tarnwick', version: 1, uid: 100000,
    S: { bones: boneList, slots: slotList, anims: animList, cons: [], skins: skinList, events: eventList, mixes: [] },
    images: { [pic]: { src: PIXEL } },
    ref: null,
  };
}

module.exports = { bigProject, named, PIXEL };
