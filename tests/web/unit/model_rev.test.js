'use strict';
// The change counter moves where every change goes through (commands, drags, undo,
// replacing the document, the scripting object's S): what is kept across turns (a
// running export) starts again after any of them, and in the tests a change that
// reaches the document without the counter throws where the counter is read.
const test = require('node:test');
const assert = require('node:assert/strict');
const { tlPage, plain } = require('./timeline_fixture.js');

// The Spine export of p in turns, `during` run at its second turn: the x of bone b written.
async function exportWith(p, during) {
  let turns = 0;
  p.ctx.givePageATurn = async () => { if (++turns === 2) during(p); };
  const { sk } = await p.$('runStepsOnOneModel')(p.$('spineSteps'));
  return plain(sk.bones.find((b) => b.name === 'b')).x || 0;
}

// window.tarnwick over the page's lower layers: members of the layers not loaded here
// stand empty.
function scripting(p) {
  for (;;) {
    try {
      return p.$('var tarnwick = scriptingObject()');
    } catch (e) {
      const m = /^(\w+) is not defined$/.exec(e.message);
      if (!m) throw e;
      p.$(`var ${m[1]} = undefined`);
    }
  }
}

test('an export started again after each way a change goes through', async () => {
  const ways = {
    command: (p) => p.$('edit(() => { S.bones[1].x = 7; })'),
    drag: (p) => {
      const d = { undo: true, at: [0, 0] };
      p.$('dragStep')(d, [1, 0], () => p.$('S.bones[1].x = 7'));
    },
    'a drag step after its first': (p) => {
      const d = { undo: true, moved: true };
      p.$('dragStep')(d, [2, 0], () => p.$('S.bones[1].x = 7'));
    },
    undo: (p) => { p.$('edit(() => { S.bones[1].x = 7; }); edit(() => { S.bones[1].x = 9; }); undo()'); },
    'the scripting object': (p) => { p.$('tarnwick.S.bones[1].x = 7'); },
    'replacing S through it': (p) => { p.$('tarnwick.S = Object.assign({}, S, { bones: S.bones.map((b) => Object.assign({}, b, b.id === "b" ? { x: 7 } : {})) })'); },
  };
  for (const [way, during] of Object.entries(ways)) {
    const p = tlPage();
    scripting(p);
    assert.equal(await exportWith(p, during), 7, way);
  }
});

test('a change that reaches the document without the counter fails where the export reads it', async () => {
  const p = tlPage();
  await assert.rejects(exportWith(p, (q) => q.$('S.bones[1].x = 7')), /the document changed without modelChanged\(\)/);
  const q = tlPage();
  assert.equal(await exportWith(q, (r) => r.$('S.bones[1].x = 7; modelChanged()')), 7);
});
