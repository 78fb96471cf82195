// The kinds of key track, one line each, and the helpers over them: the tracks
// of one timeline item, its key times, dropping, cleaning, completing and
// closing the loop of the tracks of an animation. Every place that needs the list of kinds reads it here.
'use strict';

// Two key times closer than this are the same key.
const SAME_T = 1e-4;

// item: the timeline row that owns the track. field: where the tracks lie in an
// animation, a map by item id, or the track itself for list kinds. channel: the
// bone track's field; perAttachment: one track per attachment name. eased: a
// curve shapes its segments (the curve editor sets it); loops: "Boucler
// proprement" copies its first key to the end. values: the numbers a key holds,
// in the order exports write them; fine: a file writes them with five decimals.
const TRACK_KINDS = [
  { name: 'rotate', item: 'bone', field: 'bones', channel: 'rotate', eased: true, loops: true, values: (k) => [k.v], fields: ['v'], rest: 0 },
  { name: 'translate', item: 'bone', field: 'bones', channel: 'translate', eased: true, loops: true, values: (k) => [k.x, k.y], fields: ['x', 'y'], rest: 0 },
  { name: 'scale', item: 'bone', field: 'bones', channel: 'scale', eased: true, loops: true, values: (k) => [k.x, k.y], fields: ['x', 'y'], rest: 1, fine: true },
  { name: 'attachment', item: 'slot', field: 'slots' },
  { name: 'deform', item: 'slot', field: 'deform', perAttachment: true, eased: true, loops: true },
  { name: 'color', item: 'slot', field: 'color', values: (k) => [k.r, k.g, k.b, k.a] },
  { name: 'constraint', item: 'con', field: 'cons' },
  { name: 'drawOrder', item: 'order', field: 'drawOrder', list: true },
  { name: 'events', item: 'event', field: 'events', list: true },
];

// A bone's channels, in table order; fields, the numbers of a key; rest, the
// value of a channel without keys.
const BONE_TRACKS = TRACK_KINDS.filter((K) => K.item === 'bone');

const ITEM_LOOKUP = { bone: (id) => boneById(id), slot: (id) => slotById(id), con: (id) => conById(id) };

function byTime(a, b) { return a.t - b.t; }

// The bone, piece or constraint a row names; undefined for the list rows.
function itemOf(kind, id) {
  const find = ITEM_LOOKUP[kind];
  return find ? find(id) : undefined;
}

// Each track of kind K that item id holds, with its path in the animation.
function kindTracks(anim, K, id, out) {
  const at = own(anim, K.field);
  const add = (track, path) => { if (Array.isArray(track)) out.push({ track, path, K }); };
  if (K.list) return add(at, [K.field]);
  const held = own(at, id);
  if (K.channel) return add(own(held, K.channel), [K.field, id, K.channel]);
  if (!K.perAttachment) return add(held, [K.field, id]);
  if (held && typeof held === 'object') for (const n of Object.keys(held)) add(held[n], [K.field, id, n]);
}

// {track, path, K} for every track of one timeline item, in table order.
function itemTrackEntries(anim, kind, id) {
  const out = [];
  for (const K of TRACK_KINDS) if (K.item === kind) kindTracks(anim, K, id, out);
  return out;
}

function itemTracks(anim, kind, id) {
  return itemTrackEntries(anim, kind, id).map((e) => e.track);
}

// Whether the animation holds any track (even empty) for the item.
function hasItemTracks(anim, kind, id) {
  return TRACK_KINDS.some((K) => K.item === kind && !K.list && !!own(own(anim, K.field), id));
}

// {track, path, K} for every track of the kinds that pass `which`, over all items.
function animTrackEntries(anim, which) {
  const out = [];
  for (const K of TRACK_KINDS) {
    if (!which(K)) continue;
    if (K.list) { kindTracks(anim, K, null, out); continue; }
    for (const id of Object.keys(own(anim, K.field) || {})) kindTracks(anim, K, id, out);
  }
  return out;
}

// The item's key times, rising, one for keys within SAME_T. The timeline asks this of
// every row it draws, each frame: a single track in order (a bone's rotation) is
// read in one walk, several are joined by a typed sort.
function itemKeyTimes(anim, kind, id) {
  const tracks = itemTracks(anim, kind, id);
  return (tracks.length === 1 && timesInOrder(tracks[0])) || apartTimes(joinedTimes(tracks));
}

// The track's times one for keys within SAME_T, or null when they do not rise.
function timesInOrder(track) {
  const out = [];
  let last = -Infinity;
  for (const k of track) {
    const t = k.t;
    if (!(t >= last)) return null;
    if (t - last >= SAME_T) out.push(last = t);
  }
  return out;
}

function apartTimes(ts) {
  const out = [];
  for (const t of ts) if (!out.length || t - out[out.length - 1] >= SAME_T) out.push(t);
  return out;
}

function joinedTimes(tracks) {
  let n = 0;
  for (const l of tracks) n += l.length;
  const ts = new Float64Array(n);
  n = 0;
  for (const l of tracks) for (const k of l) ts[n++] = k.t;
  return ts.sort();
}

// A key time to the ms: how a selection tells keys apart.
function keyMs(t) { return Math.round(t * 1000); }

// Drops every key of the item at a time that picked(t) takes, one pass a track.
function dropItemKeysAt(anim, kind, id, picked) {
  for (const track of itemTracks(anim, kind, id)) {
    let kept = 0;
    for (const k of track) if (!picked(k.t)) track[kept++] = k;
    track.length = kept;
  }
}

// visit(key, track, K) for each key of the item at t, also when visit removes it.
function eachItemKey(anim, kind, id, t, visit) {
  for (const { track, K } of itemTrackEntries(anim, kind, id)) {
    const hits = track.filter((k) => Math.abs(k.t - t) < SAME_T);
    for (const k of hits) visit(k, track, K);
  }
}

// Where a track of the item lies: ["bones", id, channel], ["deform", id, name], ….
function arrPath(anim, kind, id, track) {
  const hit = itemTrackEntries(anim, kind, id).find((e) => e.track === track);
  return hit ? hit.path : null;
}

// The track at a path, created empty together with its missing parent objects.
function arrAt(anim, path) {
  modelChanged();
  let obj = anim;
  for (let i = 0; i < path.length - 1; i++) {
    let next = own(obj, path[i]);
    if (!next || typeof next !== 'object') obj[path[i]] = next = dict();
    obj = next;
  }
  const last = path[path.length - 1];
  if (!Array.isArray(own(obj, last))) obj[last] = [];
  return obj[last];
}

// A track path is live while its kind is known and its bone, piece or
// constraint exists (a deform path also names its attachment).
function pathLives(path) {
  const K = TRACK_KINDS.find((k) => k.field === path[0]);
  if (!K) return false;
  if (K.list) return true;
  if (K.perAttachment && path[2] == null) return false;
  return !!itemOf(K.item, path[1]);
}

// Every track of an item, in every animation, goes with it; given an
// attachment name, only that attachment's tracks go.
function dropItemTracks(kind, id, att) {
  modelChanged();
  const whole = att === undefined;
  const kinds = TRACK_KINDS.filter((K) => K.item === kind && !K.list && (whole || K.perAttachment));
  const fields = new Set(kinds.map((K) => K.field));
  for (const a of S.anims) {
    for (const f of fields) {
      const m = whole ? own(a, f) : own(own(a, f), id);
      if (m) delete m[whole ? id : att];
    }
  }
}

// Drops empty tracks, then the records left without any.
function cleanAnim(anim) {
  modelChanged();
  const empty = (l) => !Array.isArray(l) || !l.length;
  const prune = (map, gone) => {
    if (!map) return;
    for (const k of Object.keys(map)) if (gone(map[k])) delete map[k];
  };
  const fields = new Set(TRACK_KINDS.filter((K) => !K.list).map((K) => K.field));
  for (const f of fields) {
    const kinds = TRACK_KINDS.filter((K) => K.field === f);
    if (kinds[0].channel) {
      prune(own(anim, f), (tr) => {
        for (const K of kinds) if (K.channel in tr && empty(tr[K.channel])) delete tr[K.channel];
        return !Object.keys(tr).length;
      });
    } else if (kinds[0].perAttachment) {
      prune(own(anim, f), (per) => { prune(per, empty); return !Object.keys(per).length; });
    } else {
      prune(own(anim, f), empty);
    }
  }
}

// Every track field of an animation in its stored form: prototype-less maps
// (names from files stay plain keys) and lists.
function ensureTracks(anim) {
  modelChanged();
  for (const K of TRACK_KINDS) {
    if (K.list) { if (!Array.isArray(anim[K.field])) anim[K.field] = []; continue; }
    anim[K.field] = bareMap(anim[K.field]);
    if (K.perAttachment) for (const k of Object.keys(anim[K.field])) anim[K.field][k] = bareMap(anim[K.field][k]);
  }
}

// ---- tidying what comes in

// The shortest animation the editor keeps and exports, in seconds.
var ANIM_MIN_DURATION = 0.1;

// An animation as the editor's own edits keep it: each track in time order (equal
// times keep their order), at least ANIM_MIN_DURATION long. True when its duration was
// raised. Every animation that comes in goes through it (tidyDocument, an AI answer).
function tidyAnim(anim) {
  modelChanged();
  for (const { track } of animTrackEntries(anim, () => true)) track.sort(byTime);
  if (!(anim.duration < ANIM_MIN_DURATION)) return false;
  anim.duration = ANIM_MIN_DURATION;
  return true;
}

// ---- closing a loop

// The last frame of the 1/30 s grid that is not past the end: a closing key
// later than the end would be cut on export, one off the grid never drawn.
function loopEndT(duration) {
  return Math.floor(duration * FPS + 1e-9) / FPS;
}

// A copy of the first key (its lists copied, not shared) at time t, in place
// of the key already there.
function closeTrack(track, t) {
  const copy = JSON.parse(JSON.stringify(track[0]));
  copy.t = t;
  const at = track.findIndex((k) => Math.abs(k.t - t) < SAME_T);
  if (at >= 0) track[at] = copy;
  else track.push(copy);
  track.sort(byTime);
}

const LOOP_REST = { rotate: { v: 0 }, translate: { x: 0, y: 0 }, scale: { x: 1, y: 1 } };

function orderChanges(track) {
  return track.length > 1 && track[0].t < SAME_T && JSON.stringify(track[track.length - 1].order) !== JSON.stringify(track[0].order);
}

// Each looping track (bone channels, deform) ends on a copy of its first key.
// `whole`, the quality fix, also starts a bone channel that begins late from
// rest, and closes colour, and draw order when the order changes.
function closeLoop(anim, whole) {
  const end = loopEndT(anim.duration);
  const which = (K) => K.loops || (whole && (K.name === 'color' || K.name === 'drawOrder'));
  for (const { track, K } of animTrackEntries(anim, which)) {
    if (!track.length) continue;
    if (K.name === 'drawOrder' && !orderChanges(track)) continue;
    if (whole && K.channel && track[0].t > SAME_T) track.unshift(Object.assign({}, track[0], LOOP_REST[K.channel], { t: 0 }));
    closeTrack(track, end);
  }
}
