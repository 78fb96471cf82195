'use strict';
// Every way a project comes in (a file opened or dropped, the scripting object, a restore)
// goes through the same tidying: the same keys out of time order and the same short
// animations come out sorted and lengthened, whichever way they came.
const test = require('node:test');
const assert = require('node:assert/strict');
const { tlPage, plain, anim } = require('./timeline_fixture.js');

const untidy = () => ({
  bones: [{ id: 'root', name: 'root', parent: null, x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 0 },
    { id: 'b', name: 'b', parent: 'root', x: 0, y: 0, rotation: 0, scaleX: 1, scaleY: 1, length: 10 }],
  slots: [{ id: 's', name: 's', bone: 'b', attachment: 'a', atts: { a: { type: 'region', image: 'x' } } }],
  cons: [],
  anims: [
    anim('marche', { duration: 1, bones: { b: { rotate: [{ t: 0.8, v: 30 }, { t: 0, v: 0 }, { t: 0.4, v: 10 }] } },
      slots: { s: [{ t: 0.5, name: null }, { t: 0.2, name: 'a' }] }, events: [{ t: 0.6, name: 'pas' }, { t: 0.1, name: 'pas' }] }),
    anim('flash', { duration: 0.04, bones: { b: { rotate: [{ t: 0.03, v: 5 }, { t: 0.01, v: 1 }] } } }),
  ],
  events: [{ name: 'pas' }],
});

const tidied = (p) => plain(p.$(`S.anims.map((a) => ({ d: a.duration, rot: a.bones.b.rotate.map((k) => k.t),
  att: (a.slots.s || []).map((k) => k.t), ev: a.events.map((k) => k.t) }))`));
const WANT = [{ d: 1, rot: [0, 0.4, 0.8], att: [0.2, 0.5], ev: [0.1, 0.6] }, { d: 0.1, rot: [0.01, 0.03], att: [], ev: [] }];

test('a file, the scripting object and a restore tidy a project alike', async () => {
  const ways = {
    open: async (p) => { await p.$(`loadProject(${JSON.stringify({ format: 'tarnwick', version: 1, S: untidy() })})`); },
    script: (p) => { p.$('setScriptState')(p.$(`(${JSON.stringify(untidy())})`)); },
    restore: (p) => {
      p.$(`undoS.push(snapBuild({ S: ${JSON.stringify(untidy())}, uid: 50 }, heldText))`);
      p.$('undo()');
    },
  };
  for (const [way, run] of Object.entries(ways)) {
    const p = tlPage();
    await run(p);
    assert.deepEqual(tidied(p), WANT, way);
  }
});
