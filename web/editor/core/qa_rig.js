// Quality control: the QA state, bone kinds read from names, side words,
// rotation limits, the loop rule and the skeleton's anatomy (rigInfo). No DOM.
'use strict';

var QA = { items: [], focus: null, orig: dict(), last: null, showCell: false };
// Counts the documents opened or generated: a fix record made for one never acts on another.
var qaDocGen = 0;
function qaNewDocument() { qaDocGen++; }

// Advised largest rotation offset of a key, in degrees, by bone kind.
var LIMITS = { head: 15, neck: 12, torso: 10, pelvis: 8, arm: 65, forearm: 110, hand: 35, leg: 45, shin: 90, foot: 25, soft: 28, face: 10, other: 40 };

// Rows in the order they are tried: kind, whole words, stems (word beginnings).
// Two-word names ("avant bras", "lower leg") are matched glued together.
var QA_KIND_ROWS = [
  ['soft', 'queue tail hair ear cape plume feather meche mèche ruban ribbon mane cheveu echarpe écharpe aile wing', 'chev oreil antenn tentac crini'],
  ['head', 'tete tête head crane crâne', ''],
  ['neck', 'cou neck', ''],
  ['forearm', 'forearm coude elbow avantbras lowerarm', ''],
  ['hand', 'main hand poignet wrist doigt finger griffe', ''],
  ['arm', 'bras arm epaule épaule shoulder', ''],
  ['shin', 'tibia mollet shin calf genou knee lowerleg basjambe', ''],
  ['foot', 'pied foot feet orteil toe cheville ankle', ''],
  ['leg', 'cuisse thigh jambe leg hanche hip', ''],
  ['torso', 'torse torso chest poitrine buste spine dos ventre belly corps body', ''],
  ['pelvis', 'bassin pelvis hips hanches', ''],
  ['face', 'oeil œil eye lid bouche mouth sourcil brow nez nose pupil', 'paupi'],
].map(([kind, words, stems]) => ({ kind, words: new Set(words.split(' ')), stems: stems ? stems.split(' ') : [] }));

// Words a body word may be glued to ("upperarm", "brasgauche", "Lhand", "ponytail").
var QA_GLUE_WORDS = 'avant haut bas upper lower front back rear near far mid top fore pony ' +
  'gauche droite droit g d l r left right';

// Every word a name may be built of: its row (-1 for qualifiers and sides) and its
// cost. A plural ending costs a little more, so "hips" is pelvis rather than hip + s.
var QA_TOKENS = (() => {
  const tokens = new Map();
  QA_KIND_ROWS.forEach((r, row) => r.words.forEach((w) => tokens.set(w, { row, cost: 2 })));
  QA_KIND_ROWS.forEach((r, row) => r.words.forEach((w) => {
    for (const end of ['s', 'x', 'es']) if (!tokens.has(w + end)) tokens.set(w + end, { row, cost: 3 });
  }));
  for (const w of QA_GLUE_WORDS.split(' ')) if (!tokens.has(w)) tokens.set(w, { row: -1, cost: 2 });
  return tokens;
})();

// The words of a name: runs of letters, camel case split, lower-cased.
function qaWords(name) {
  return String(name).replace(/(\p{Ll})(\p{Lu})/gu, '$1 $2').toLowerCase().split(/[^\p{L}]+/u).filter(Boolean);
}

// The row of a word that splits entirely into known words, taking the cheapest
// split ("avantbras" whole before avant + bras); -1 when it does not split or
// holds no body word ("handle", "armature" and "rear" stay unknown).
function qaSplitRow(word) {
  const best = [{ cost: 0, row: -1 }];
  for (let j = 1; j <= word.length; j++) {
    for (let i = 0; i < j; i++) {
      const t = best[i] && QA_TOKENS.get(word.slice(i, j));
      if (!t) continue;
      const cost = best[i].cost + t.cost;
      const row = t.row < 0 || (best[i].row >= 0 && best[i].row < t.row) ? best[i].row : t.row;
      if (!best[j] || cost < best[j].cost) best[j] = { cost, row };
    }
  }
  return best[word.length] ? best[word.length].row : -1;
}

// Whole splits first, then stems: "cheville" is a foot, not hair.
function qaRowOf(word) {
  const row = qaSplitRow(word);
  if (row >= 0) return row;
  return QA_KIND_ROWS.findIndex((r) => r.stems.some((s) => word.startsWith(s)));
}

function qaKind(name) {
  const words = qaWords(name);
  let best = -1;
  const take = (i) => { if (i >= 0 && (best < 0 || i < best)) best = i; };
  words.forEach((w, i) => {
    take(qaRowOf(w));
    if (i > 0) take(qaSplitRow(words[i - 1] + w));
  });
  return best < 0 ? 'other' : QA_KIND_ROWS[best].kind;
}

// ---- side words, delimited by the start, the end, "_", "-", white space or "."

var QA_SIDE_WORDS = 'g d l r gauche droite droit left right avant arriere arrière front back far near fond ar av 1 2 a b';
var QA_FAR_WORDS = 'arriere arrière back far fond ar derriere derrière';

function qaWordRx(words, flags) {
  return new RegExp('(^|[_\\-\\s.])(' + words.split(' ').join('|') + ')(?=$|[_\\-\\s.])', flags);
}
var RX_SIDE = qaWordRx(QA_SIDE_WORDS, 'gi');
var RX_FAR = qaWordRx(QA_FAR_WORDS, 'i');
var RX_LEFT = /(^|_)(g|l|gauche|left)(?=$|_)/i;

function qaSideKey(name) {
  const low = String(name).toLowerCase();
  const key = low.replace(RX_SIDE, '$1*');
  return key === low ? null : key;
}

// ---- the loop rule

var QA_NO_LOOP = /land|atterr|appear|apparit|disappear|dispar|intro|outro|remove|hit|impact|explos/;

function qaIsLoop(an) {
  const a = typeof an === 'number' ? S.anims[an] : an;
  if (!a) return false;
  if (typeof a.loop === 'boolean') return a.loop;
  const n = String(a.name).toLowerCase();
  return !(QA_NO_LOOP.test(n) || n === 'win' || n.startsWith('gain') || n.endsWith('gain'));
}

// ---- anatomy

// The pieces of a bone and of the bones below it, in slot order.
function descSlots(boneId, tree = boneTree()) {
  const below = new Set([...tree.under(boneId)].map((b) => b.id));
  return S.slots.filter((s) => s.bone === boneId || below.has(s.bone));
}

// The root's child with the most bones below it.
function qaBodyBone(root, tree) {
  let body = null, most = -1;
  for (const c of root ? tree.children(root.id) : []) {
    const n = tree.under(c.id).size;
    if (n > most) { body = c; most = n; }
  }
  return body;
}

function qaChains(kinds, body, tree) {
  const chains = [];
  const kids = (b) => tree.children(b.id);
  for (const b of S.bones) {
    if (kinds[b.id] !== 'soft' || kinds[b.parent] === 'soft') continue;
    const chain = [b];
    for (let cur = b, next; (next = kids(cur).filter((c) => kinds[c.id] === 'soft')).length === 1 && !chain.includes(next[0]);) chain.push(cur = next[0]);
    chains.push(chain);
  }
  // Unnamed bones hanging in a row under a named one move like soft parts.
  const isOther = (b) => b && b.parent != null && b !== body && kinds[b.id] === 'other';
  const hanging = [];
  for (const b of S.bones) {
    const p = tree.bone(b.parent);
    if (!isOther(b) || !p || isOther(p)) continue;
    const chain = [b];
    for (let cur = b, next; (next = kids(cur)).length === 1 && isOther(next[0]) && !chain.includes(next[0]);) chain.push(cur = next[0]);
    if (chain.length >= 2) hanging.push(chain);
  }
  for (const chain of hanging) for (const c of chain) kinds[c.id] = 'soft';
  return chains.concat(hanging);
}

var QA_LIMB_KINDS = new Set(['arm', 'forearm', 'hand', 'leg', 'shin', 'foot', 'soft']);

function qaStartsChain(b, kinds, tree) {
  return b.parent == null || !tree.bone(b.parent) || kinds[b.parent] !== kinds[b.id];
}

function qaPairs(kinds, tree) {
  const groups = new Map();
  for (const b of S.bones) {
    if (b.parent == null || !QA_LIMB_KINDS.has(kinds[b.id])) continue;
    const key = qaSideKey(b.name);
    if (key === null) continue;
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(b);
  }
  return [...groups.values()].filter((g) => g.length === 2 && g.every((b) => qaStartsChain(b, kinds, tree)));
}

function rigInfo() {
  const P = computePose(false, 0);
  const B = sceneBounds(P);
  const root = rootBone();
  const tree = boneTree();
  const body = qaBodyBone(root, tree);
  const kinds = dict();
  for (const b of S.bones) kinds[b.id] = b === root ? 'root' : qaKind(b.name);
  if (body && kinds[body.id] === 'other') kinds[body.id] = 'pelvis';
  const chains = qaChains(kinds, body, tree);
  const cx = (B.x0 + B.x1) / 2;
  const firstOf = (kind) => S.bones.filter((b) => kinds[b.id] === kind && qaStartsChain(b, kinds, tree));
  return {
    P, B, cx, body, kinds, chains, tree,
    H: Math.max(40, B.y1 - B.y0),
    W: Math.max(40, B.x1 - B.x0),
    pairs: qaPairs(kinds, tree),
    arms: firstOf('arm'),
    legs: firstOf('leg'),
    head: S.bones.find((b) => kinds[b.id] === 'head') || null,
    side(b) {
      const W = P.world[b.id];
      const x = W ? W[4] : cx;
      if (x < cx - 2) return -1;
      if (x > cx + 2) return 1;
      return RX_LEFT.test(b.name) ? -1 : 1;
    },
    limit(id) {
      const lim = own(LIMITS, kinds[id]);
      return lim === undefined ? 40 : lim;
    },
  };
}
