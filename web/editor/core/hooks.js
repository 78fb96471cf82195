// Extension points: the lists and tables areas add themselves to, so that no
// code probes for another area's globals. Each entry runs inside its own
// try/catch (runHooks): a failing area never stops the others or its caller.
//
// How an area registers, when its file loads or when its bind…() runs:
//   INSPECTOR_PAGES.con = (sel) => …        the inspector page of a selection kind
//                                            (built in: bone, slot, order)
//   INSPECTOR_SECTIONS.slot.push((s) => …)  a section of a built-in page, at its place:
//                                            slot (after the bone field), mesh (after
//                                            the mesh controls: s, att); an attachment
//                                            kind's own rows are its record's inspect
//                                            (core/att_kinds.js)
//   BONE_ACTIONS.push({ label, run(b) })    a button under a non-root bone's fields
//   PIECE_OPS.makeMesh = (s, name, cols, rows) => …   operations on pieces; the
//                                            inspector's mesh and cutting controls show
//                                            once theirs is set (see PIECE_OPS)
//   FILE_IMPORTERS.push({ accepts(file), add(files) })   dropped or chosen files an
//                                            area imports (PSD); the rest are pictures
//   PANEL_REFRESHERS.push((light) => …)     after refreshPanels' own panels; light
//                                            refreshes skip lists (tree, library…)
//   STAGE_OVERLAYS.push((ctx, view, r) => …) drawn over each stage frame (canvas
//                                            pixels, r the device pixel ratio)
//   AFTER_FRAME.push(() => …)               after each stage frame: page parts that
//                                            follow the playhead (timeline, hand button)
//   TOOLS.weights = { key, label, hint, press, … }   a stage tool (ui/stage_gestures.js
//                                            tells what a record holds)
//   PIXEL_CACHES.push(() => cache.clear())  what was derived from pictures, dropped
//                                            when they are replaced
//   ON_REPLACE.push((how) => …)             after the document is replaced (undo, redo,
//                                            project open, generators): how.reason,
//                                            how.old (the replaced state)
//   ON_UNDO_TRIM.push(() => …)             the first time the undo history drops its
//                                            oldest steps to stay within its memory bound
//   ON_UNDO_BUSY.push((at) => …)           while an undo or redo reads a large step back
//                                            in turns: at = { done, of }, then null once over
//   ON_VIEW.push((what) => …)               after select, seek or showAnim (core/view.js):
//                                            what is 'sel', 'time' or 'anim'
//   ON_ENGINE.push((status) => …)           once the engine answers /api/status
//   RELABEL.push(() => …)                   after each switch of language
//   COMMANDS.name = { label, tip, buttons, key, prepare, undo, refresh, can, run }
//                                            a user command (ui/commands.js
//                                            tells what a record holds)
//   WORKER_JOBS.name = { run: async (input, job) => ({ result, transfer }) }
//                                            pixel work for the worker or the page
//                                            (io/workers.js runs it); job.progress(done,
//                                            total) reports a share, transfer lists the
//                                            buffers and bitmaps to move, not copy
'use strict';

var INSPECTOR_PAGES = Object.create(null);
var INSPECTOR_SECTIONS = { slot: [], mesh: [] };
var BONE_ACTIONS = [];
// makeMesh(s, name, cols, rows), bindMesh(s, name, boneIds), meshToRegion(s, name)
// and cutSlotByBones(s, name, margin) → a promise of the number of pieces made.
var PIECE_OPS = Object.seal({ makeMesh: null, bindMesh: null, meshToRegion: null, cutSlotByBones: null });
var FILE_IMPORTERS = [];
var PANEL_REFRESHERS = [];
var STAGE_OVERLAYS = [];
var AFTER_FRAME = [];
var TOOLS = Object.create(null);
var PIXEL_CACHES = [];
var ON_REPLACE = [];
var ON_VIEW = [];
var ON_UNDO_TRIM = [];
var ON_UNDO_BUSY = [];
var ON_ENGINE = [];
var RELABEL = [];
var COMMANDS = Object.create(null);
var WORKER_JOBS = Object.create(null);

function runHooks(list, ...args) {
  for (const fn of list) {
    try { fn(...args); } catch (e) { console.error(e); }
  }
}
