// The project files bench/project opens.
'use strict';
const { bigProject } = require('../../tests/web/lib/big_project.js');

function projectText(spec) {
  return JSON.stringify(bigProject(spec));
}

const CASES = [
  ['100 000 animations', 'anims.json', { anims: 100000 }],
  ['100 000 events', 'events.json', { events: 100000 }],
  ['20 000 pieces', 'pieces.json', { slots: 20000 }],
  ['1000 animations (the bound)', 'anims1k.json', { anims: 1000 }],
  ['1000 events (the bound)', 'events1k.json', { events: 1000 }],
  ['2000 pieces (the bound)', 'pieces2k.json', { slots: 2000 }],
  ['1000 skins (the bound)', 'skins.json', { slots: 4, skins: 1000 }],
  ['2000 bones (the bound)', 'bones.json', { bones: 2000 }],
  ['1 000 000 keys (the bound) on 60 bones of a 600 s animation', 'keys.json', { bones: 60, keys: 1000000, duration: 600 }],
];

module.exports = { projectText, CASES };
