'use strict';
// Physics as a game plays it: the editor's playback, frame by frame from a stop, against
// the checker's runtime reading of the exported skeleton fed the same frame times.
const test = require('node:test');
const assert = require('node:assert/strict');
const { tlPage, plain } = require('./timeline_fixture.js');
const { worldGap, playFrames } = require('./spine_compare.js');

const bone = (id, parent, x = 0, y = 0, rotation = 0, length = 0) => ({ id, name: id, parent, x, y, rotation, scaleX: 1, scaleY: 1, length });
const lin = (t, v) => ({ t, c: 'linear', ...v });
const smooth = (t, v) => ({ t, c: 'smooth', ...v });
// What "+ Physique" creates.
const DEFAULTS = { x: 0, y: 0, rotate: 1, scaleX: 0, shearX: 0, inertia: 0.5, strength: 100, damping: 0.85, mass: 1, wind: 0, gravity: 0, mix: 1, limit: 5000 };

// A body that sways and turns, a tail of two bones on it; physics on the first.
function tail(con = {}) {
  return {
    slots: [],
    bones: [bone('root', null), bone('corps', 'root', 0, 100, 0, 60), bone('queue', 'corps', -30, 0, 200, 80), bone('bout', 'queue', 80, 0, -15, 40)],
    cons: [{ id: 'c1', type: 'physics', name: 'queue_phys', bone: 'queue', ...DEFAULTS, ...con }],
    anims: [{ name: 'marche', duration: 1, slots: {}, deform: {}, events: [], bones: {
      corps: { translate: [smooth(0, { x: 0, y: 0 }), smooth(0.5, { x: 80, y: 15 }), smooth(1, { x: 0, y: 0 })],
        rotate: [lin(0, { v: 0 }), lin(0.3, { v: 20 }), lin(0.7, { v: -10 }), lin(1, { v: 0 })] } } }],
  };
}

// A head that jumps 60 px to the side and back; the ear on it swings and shifts.
function ear() {
  return {
    slots: [],
    bones: [bone('root', null), bone('tete', 'root', 0, 150, 0, 50), bone('oreille', 'tete', 10, 40, 80, 50)],
    cons: [{ id: 'c1', type: 'physics', name: 'oreille_phys', bone: 'oreille', ...DEFAULTS, x: 1, y: 0.5, inertia: 0.8, strength: 150 }],
    anims: [{ name: 'sursaut', duration: 1, slots: {}, deform: {}, events: [], bones: {
      tete: { translate: [lin(0, { x: 0, y: 0 }), lin(0.25, { x: 60, y: 0 }), lin(0.75, { x: 60, y: 0 }), lin(1, { x: 0, y: 0 })] } } }],
  };
}

// A bone of no length at 180° under a mirrored root: the angle it lacks is exactly
// ±180°, and the runtime's wrap by its 32-bit pi decides which way it swings.
function pivot() {
  return {
    slots: [],
    bones: [{ ...bone('root', null), scaleY: -1 }, bone('pivot', 'root', 0, 100, 180, 0), bone('bout', 'pivot', 50, 0, 0, 30)],
    cons: [{ id: 'c1', type: 'physics', name: 'pivot_phys', bone: 'pivot', ...DEFAULTS }],
    anims: [{ name: 'marche', duration: 1, slots: {}, deform: {}, events: [], bones: {} }],
  };
}

const ROWS = [
  ['a bone of no length at 180° under a mirrored root', pivot()],
  ['a swinging tail with default values', tail()],
  ['a tail with gravity and wind, its origin free too', tail({ gravity: 2, wind: 1, x: 0.5, y: 0.5 })],
  ['a stiff tail', tail({ strength: 800, damping: 0.5, inertia: 1, mass: 0.5 })],
  ['a tail at mix 0.5 with a slow limit', tail({ mix: 0.5, limit: 300 })],
  ['an ear moved 60 px by its parent', ear()],
  ['a tail that stretches and slants (x scale and shear shares)', tail({ rotate: 0.6, scaleX: 0.8, shearX: 0.4, inertia: 0.9 })],
];

// Plays the project for 2 s at the frame length (ms) and compares every bone at every
// frame; returns the largest distance physics put between the two poses and the plain one.
function playBoth(project, frameMs) {
  let moved = 0;
  const shown = playFrames(project, frameMs, 2000, (ed, game, still, track) => {
    for (const b of project.bones) {
      const g = worldGap(ed[b.id], game[b.name]);
      assert.ok(g <= 0.01, `${b.id} at ${track.toFixed(4)} s: ${g.toFixed(4)} px from the game`);
      moved = Math.max(moved, worldGap(game[b.name], still[b.name]));
    }
  });
  assert.equal(shown, Math.floor(2000 / frameMs + 1e-6) + 1, 'one pose per frame');
  return moved;
}

for (const [name, project] of ROWS) {
  for (const fps of [60, 30]) {
    test(`physics plays as in the game: ${name}, at ${fps} frames a second`, () => {
      assert.ok(playBoth(project, 1000 / fps) > 1, 'physics moves the bones');
    });
  }
}

test('the export writes every physics value the editor simulates, whatever the project leaves out', () => {
  const p = tlPage({ slots: [], bones: [bone('root', null), bone('b', 'root', 0, 0, 0, 30)],
    cons: [{ id: 'c1', type: 'physics', name: 'ph', bone: 'b', rotate: 1, x: -2, damping: 3, mass: 0 }] });
  assert.deepEqual(plain(p.$('buildSpine().sk.physics')), [{ name: 'ph', order: 0, bone: 'b', rotate: 1, limit: 5000, fps: 60,
    inertia: 0.5, strength: 100, damping: 1, mass: 0.01, wind: 0, gravity: 0, mix: 1 }]);
});
