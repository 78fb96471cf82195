// The drawing memory: every paid AI result for one drawing, kept by the engine
// under the drawing's key, so preparing the same drawing again costs nothing.
'use strict';

var MEMO = null; // during a run of genRig: { key, rec, hits, dirty }

function hasTag(tag) {
  return !!MEMO && Object.prototype.hasOwnProperty.call(MEMO.rec, tag);
}

// A stored result is reused and a new one stored (while a memory is open) only when
// `ok(result)` holds (by default: any value), so an invalid answer is never reused
// for free. A failed step stores nothing.
async function memo(tag, fn, ok) {
  if (hasTag(tag) && (!ok || ok(MEMO.rec[tag]))) {
    MEMO.hits++;
    return MEMO.rec[tag];
  }
  const r = await fn();
  const keep = r !== null && r !== undefined && (!ok || ok(r));
  if (MEMO && keep) {
    MEMO.rec[tag] = r;
    MEMO.dirty = true;
  }
  return r;
}

// body: the request, or a function giving it, called only when the memory lacks the
// result (an image edit's pictures are then never encoded for nothing).
function memoApi(tag, path, body) {
  return memo(tag, async () => localApi(path, typeof body === 'function' ? await body() : body));
}

function memoForget(tag) {
  if (!hasTag(tag)) return;
  delete MEMO.rec[tag];
  MEMO.dirty = true;
}

// `use` reads the result (a picture's decoding). One it cannot read is forgotten, so no
// later run reuses it; when it came from the memory, it is asked again, once.
async function memoUse(tag, ask, use) {
  for (let stored = hasTag(tag); ; stored = false) {
    try {
      return await use(await ask());
    } catch (e) {
      const again = stored && hasTag(tag);
      memoForget(tag);
      if (!again) throw e;
      MEMO.hits--;
    }
  }
}

function memoCost(tag) {
  return hasTag(tag) ? LG('gratuit, déjà fait', 'free, already done') : LG('≈ 0,10 $', '≈ $0.10');
}

// Reading the record never fails a run: a missing or odd record is an empty one.
async function memoOpen(key) {
  let rec = dict();
  try {
    const r = await localApi('/api/perso/memoire', { op: 'get', key });
    if (r && r.data && typeof r.data === 'object' && !Array.isArray(r.data)) rec = dict(r.data);
  } catch (e) { /* no memory: everything is asked again */ }
  MEMO = { key, rec, hits: 0, dirty: false };
  return MEMO;
}

// Written once, whole, even after a failure: nothing already paid for is lost.
async function memoClose() {
  const m = MEMO;
  MEMO = null;
  if (!m) return 0;
  if (m.dirty) {
    try { await localApi('/api/perso/memoire', { op: 'put', key: m.key, data: m.rec }); } catch (e) { /* silent */ }
  }
  return m.hits;
}
