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
  ['1000 animations', 'anims1k.json', { anims: 1000 }],
  ['1000 events', 'events1k.json', { events: 1000 }],
  ['2000 pieces', 'pieces2k.json', { slots: 2000 }],
  ['500 skins', 'skins.json', { slots: 4, skins: 500 }],
  ['100 000 keys on 2000 bones', 'keys.json', { bones: 2000, keys: 100000, duration: 2 }],
];

module.exports = { projectText, CASES };
