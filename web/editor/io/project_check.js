// Bounds a project file must keep before it replaces the open project: finite times
// within the stated maxima, lists that are real lists of numbers of consistent lengths,
// and counts the editor opens and edits without freezing. One pass over the file:
// linear in its size.
'use strict';

var PROJECT_LIMITS = Object.freeze({
  duration: 600,   // seconds, for an animation and for any key time
  minDuration: ANIM_MIN_DURATION, // seconds: the shortest animation the editor keeps and exports
  bones: 2000,
  slots: 2000,      // pieces
  anims: 1000,
  events: 1000,     // event definitions
  skins: 1000,
  keys: 1000000,    // every key of every animation together
  meshVerts: 20000, // vertices of one mesh
  name: NAME_MAX,   // characters of any name: bones, pieces, animations, pictures…
});

// Whether `S[list]` has room for `n` more records within the project's bounds: true,
// else the sentence that says it has not (a project past a bound no longer opens).
var COUNT_WORDS = { bones: ['os', 'bones'], slots: ['pièces', 'pieces'], anims: ['animations', 'animations'], events: ['événements', 'events'], skins: ['skins', 'skins'] };
function countRoom(list, n = 1) {
  const max = PROJECT_LIMITS[list];
  if (S[list].length + n <= max) return true;
  const [fr, en] = COUNT_WORDS[list];
  return LG('Un projet garde au plus ' + max + ' ' + fr + ' : rien n’a été ajouté.', 'A project keeps at most ' + max + ' ' + en + ': nothing was added.');
}

// Null when the project state `S` of a file, and the keys of its pictures, keep every
// bound, else {fr, en}: the reason.
// Its helpers stay private: the page's scripts share one global scope.
var projectBoundProblem = (function () {
  // Thrown with the reason alone; the caller words the whole message.
  function ProjectBound(fr, en) {
    this.fr = fr;
    this.en = en;
  }

  function bound(ok, fr, en) {
    if (!ok) throw new ProjectBound(fr, en);
  }

  function isPlain(v) {
    return v !== null && typeof v === 'object' && !Array.isArray(v);
  }

  function finiteNumber(v) {
    return typeof v === 'number' && Number.isFinite(v);
  }

  function numberList(v, max) {
    if (!Array.isArray(v) || v.length > max) return false;
    for (let i = 0; i < v.length; i++) if (!finiteNumber(v[i])) return false;
    return true;
  }

  function keyTime(t) {
    return finiteNumber(t) && t >= 0 && t <= PROJECT_LIMITS.duration;
  }

  // Names are laid out in panels and written into every export: a file's own are
  // bounded, not cut, since other records name them.
  function checkName(v, fr, en) {
    if (typeof v !== 'string' || v.length <= PROJECT_LIMITS.name) return;
    const n = PROJECT_LIMITS.name, start = v.slice(0, 39) + '…';
    bound(false, fr + ' de plus de ' + n + ' caractères (' + quoted(start, true) + ')', en + ' longer than ' + n + ' characters (' + quoted(start, false) + ')');
  }

  const NAMED = [
    ['bones', 'nom d’os', 'bone name'], ['slots', 'nom de pièce', 'piece name'], ['anims', 'nom d’animation', 'animation name'],
    ['cons', 'nom de contrainte', 'constraint name'], ['skins', 'nom de skin', 'skin name'], ['events', 'nom d’événement', 'event name'],
  ];

  function checkNames(S, pictures) {
    for (const [list, fr, en] of NAMED) for (const r of listOf(S[list])) if (isPlain(r)) checkName(r.name, fr, en);
    for (const k of Object.keys(pictures || {})) checkName(k, 'nom d’image', 'picture name');
  }

  // Keys of the file seen so far, against PROJECT_LIMITS.keys.
  let keyCount = 0;

  function checkTrack(track, where, en) {
    if (track == null) return;
    bound(Array.isArray(track), 'piste de ' + where + ' qui n’est pas une liste', 'track of ' + en + ' that is not a list');
    keyCount += track.length;
    bound(keyCount <= PROJECT_LIMITS.keys, 'plus de ' + PROJECT_LIMITS.keys + ' clés', 'more than ' + PROJECT_LIMITS.keys + ' keys');
    for (const k of track) {
      bound(isPlain(k) && keyTime(k.t), 'clé de ' + where + ' à un temps hors de 0…' + PROJECT_LIMITS.duration + ' s',
        'key of ' + en + ' at a time outside 0…' + PROJECT_LIMITS.duration + ' s');
    }
  }

  function eachTrack(map, fn) {
    if (!isPlain(map)) return;
    for (const id of Object.keys(map)) fn(map[id], id);
  }

  function checkAnim(a, slotCount) {
    bound(isPlain(a), 'animation illisible', 'unreadable animation');
    const where = quoted(a.name, true), en = quoted(a.name, false);
    // A shorter duration above 0 is raised to the least on opening.
    const least = PROJECT_LIMITS.minDuration;
    bound(finiteNumber(a.duration) && a.duration > 0 && a.duration <= PROJECT_LIMITS.duration,
      'durée de ' + where + ' hors de ' + String(least).replace('.', ',') + '…' + PROJECT_LIMITS.duration + ' s',
      'duration of ' + en + ' outside ' + least + '…' + PROJECT_LIMITS.duration + ' s');
    eachTrack(a.bones, (ch) => {
      bound(ch == null || isPlain(ch), 'os animé illisible dans ' + where, 'unreadable animated bone in ' + en);
      if (ch) for (const K of BONE_TRACKS) checkTrack(ch[K.channel], where, en);
    });
    for (const m of [a.slots, a.color, a.cons]) eachTrack(m, (tr) => checkTrack(tr, where, en));
    eachTrack(a.deform, (per) => eachTrack(per, (tr) => {
      checkTrack(tr, where, en);
      for (const k of tr || []) {
        bound(k.o == null || numberList(k.o, 2 * PROJECT_LIMITS.meshVerts),
          'déformation illisible dans ' + where, 'unreadable deformation in ' + en);
      }
    }));
    checkTrack(a.drawOrder, where, en);
    for (const k of a.drawOrder || []) {
      bound(k.order == null || (Array.isArray(k.order) && k.order.length <= slotCount),
        'ordre d’affichage illisible dans ' + where, 'unreadable draw order in ' + en);
    }
    checkTrack(a.events, where, en);
    for (const k of a.events || []) checkName(k.name, 'nom d’événement', 'event name');
  }

  function checkPoints(pts, what) {
    bound(pts == null || Array.isArray(pts), what.fr, what.en);
    for (const p of pts || []) bound(isPlain(p) && finiteNumber(p.x) && finiteNumber(p.y), what.fr, what.en);
  }

  function checkMesh(att, what) {
    const nv = Array.isArray(att.uvs) ? att.uvs.length / 2 : -1;
    bound(nv >= 0 && Number.isInteger(nv) && numberList(att.uvs, 2 * PROJECT_LIMITS.meshVerts), what.fr, what.en);
    bound(att.verts == null || (numberList(att.verts, 2 * nv) && att.verts.length === 2 * nv), what.fr, what.en);
    bound(numberList(att.tris, 6 * PROJECT_LIMITS.meshVerts) && att.tris.length % 3 === 0, what.fr, what.en);
    for (const i of att.tris) bound(Number.isInteger(i) && i >= 0 && i < nv, what.fr, what.en);
    if (att.weights == null) return;
    bound(Array.isArray(att.weights) && att.weights.length === nv, what.fr, what.en);
    for (const infl of att.weights) {
      bound(Array.isArray(infl), what.fr, what.en);
      for (const w of infl) bound(isPlain(w) && finiteNumber(w.w) && finiteNumber(w.lx) && finiteNumber(w.ly), what.fr, what.en);
    }
  }

  function checkAttachment(att, slotName, attName) {
    bound(isPlain(att), 'pièce ' + quoted(slotName, true) + ' illisible', 'unreadable piece ' + quoted(slotName, false));
    checkName(attName, 'nom d’attachement', 'attachment name');
    checkName(att.image, 'nom d’image', 'picture name');
    const K = attKind(att);
    if (K) K.check(att, slotName);
  }

  ATT_KINDS.region.check = () => {};
  ATT_KINDS.mesh.check = (att, slotName) => {
    checkMesh(att, { fr: 'maillage de ' + quoted(slotName, true) + ' illisible', en: 'unreadable mesh of ' + quoted(slotName, false) });
  };
  ATT_KINDS.path.check = ATT_KINDS.clipping.check = (att, slotName) => {
    checkPoints(att.pts, { fr: 'points de ' + quoted(slotName, true) + ' illisibles', en: 'unreadable points of ' + quoted(slotName, false) });
  };

  function checkSlots(slots, skins) {
    const names = new Map();
    for (const s of slots) {
      if (!isPlain(s)) continue;
      names.set(s.id, s.name);
      checkName(s.attachment, 'nom d’attachement', 'attachment name');
      eachTrack(s.atts, (att, name) => checkAttachment(att, s.name, name));
    }
    for (const sk of Array.isArray(skins) ? skins : []) {
      if (isPlain(sk)) eachTrack(sk.atts, (per, id) => eachTrack(per, (att, name) => checkAttachment(att, names.get(id) || id, name)));
    }
  }

  function checkCons(cons, boneCount) {
    for (const c of cons) {
      if (!isPlain(c) || c.bones == null) continue;
      bound(Array.isArray(c.bones) && c.bones.length <= boneCount,
        'contrainte ' + quoted(c.name, true) + ' illisible', 'unreadable constraint ' + quoted(c.name, false));
    }
  }

  // A top-level list that is not one is mended by the model's completion.
  function listOf(v) {
    return Array.isArray(v) ? v : [];
  }

  // Names come from the file: long ones are cut in messages.
  function quoted(name, fr) {
    const n = String(name).slice(0, 40);
    return fr ? '« ' + n + ' »' : '“' + n + '”';
  }

  // The top-level lists whose length is bounded, checked before anything else.
  function checkCounts(S) {
    for (const [list, [fr, en]] of Object.entries(COUNT_WORDS)) {
      const n = listOf(S[list]).length, max = PROJECT_LIMITS[list];
      bound(n <= max, 'plus de ' + max + ' ' + fr + ' (' + n + ')', 'more than ' + max + ' ' + en + ' (' + n + ')');
    }
  }

  function boundProblem(S, pictures) {
    keyCount = 0;
    try {
      checkCounts(S);
      const bones = listOf(S.bones);
      checkNames(S, pictures);
      const slots = listOf(S.slots);
      checkSlots(slots, listOf(S.skins));
      for (const a of listOf(S.anims)) checkAnim(a, slots.length);
      checkCons(listOf(S.cons), bones.length);
      return null;
    } catch (e) {
      if (e instanceof ProjectBound) return { fr: e.fr, en: e.en };
      throw e;
    }
  }

  return boundProblem;
})();
