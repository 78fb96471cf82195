// The keys of one timeline item: its tracks, its key times, and cleaning.
'use strict';

const SAME_T = 1e-4;
function byTime(a, b) { return a.t - b.t; }

function itemTracks(anim, kind, id) {
  const out = [];
  const add = (l) => { if (Array.isArray(l)) out.push(l); };
  if (kind === 'bone') {
    const tr = anim.bones && anim.bones[id];
    if (tr) { add(tr.rotate); add(tr.translate); add(tr.scale); }
  } else if (kind === 'slot') {
    add(anim.slots && anim.slots[id]);
    const per = anim.deform && anim.deform[id];
    if (per) for (const n in per) add(per[n]);
    add(anim.color && anim.color[id]);
  } else if (kind === 'con') {
    add(anim.cons && anim.cons[id]);
  } else if (kind === 'order') {
    add(anim.drawOrder);
  } else if (kind === 'event') {
    add(anim.events);
  }
  return out;
}

function itemKeyTimes(anim, kind, id) {
  const ts = [];
  for (const l of itemTracks(anim, kind, id)) for (const k of l) ts.push(k.t);
  ts.sort((a, b) => a - b);
  const out = [];
  for (const t of ts) if (!out.length || t - out[out.length - 1] >= 1e-4) out.push(t);
  return out;
}

function eachItemKey(anim, kind, id, t, visit) {
  for (const l of itemTracks(anim, kind, id)) {
    const hits = l.filter((k) => Math.abs(k.t - t) < 1e-4);
    for (const k of hits) visit(k, l);
  }
}

function cleanAnim(anim) {
  const emptyList = (l) => !Array.isArray(l) || !l.length;
  // Drops the entries of a map for which `empty` holds.
  const prune = (map, empty) => {
    if (!map) return;
    for (const k of Object.keys(map)) if (empty(map[k])) delete map[k];
  };
  prune(anim.bones, (tr) => {
    for (const ch of ['rotate', 'translate', 'scale']) if (ch in tr && emptyList(tr[ch])) delete tr[ch];
    return !Object.keys(tr).length;
  });
  prune(anim.slots, emptyList);
  prune(anim.deform, (per) => {
    prune(per, emptyList);
    return !Object.keys(per).length;
  });
  prune(anim.color, emptyList);
  prune(anim.cons, emptyList);
}
