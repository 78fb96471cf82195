'use strict';
// What the editor lets a user make, it opens again: a project at every bound the
// project check enforces saves and reopens; names that enter by a rename, a new
// item or an imported file stay within NAME_MAX; counts past their bound are
// refused, by the file check and by the commands that add.
const test = require('node:test');
const assert = require('node:assert/strict');
const { tlPage } = require('./timeline_fixture.js');
const { bigProject } = require('../lib/big_project.js');

const MAX = 256;
const long = (c, n = 300) => c.repeat(n);

// The file the editor writes, read back as "Ouvrir un projet" reads it: the error, or null.
function reopen(p) {
  p.ctx.fileText = p.$('JSON.stringify(saveProjectData())');
  try {
    p.$('checkProject(parseProject(fileText))');
    return null;
  } catch (e) {
    return e.message;
  }
}

function withProject(p, obj) {
  p.ctx.obj = obj;
  p.$('S = obj.S; ensureModel(); for (const k of Object.keys(obj.images)) images[k] = { w: 1, h: 1, src: obj.images[k].src };');
}

test('a project at every bound saves and opens again', () => {
  // The 1000 event keys count among the keys.
  const obj = bigProject({ anims: 1000, events: 1000, slots: 2000, skins: 1000, bones: 2000, keys: 1000000 - 1000, name: MAX, duration: 600 });
  // A mesh at the vertex bound.
  const n = 140, uvs = [], tris = [];
  for (let i = 0; i < 20000; i++) uvs.push((i % n) / n, Math.floor(i / n) / n);
  for (let i = 0; i + 2 < 20000; i += 3) tris.push(i, i + 1, i + 2);
  obj.S.slots[0].atts.m = { type: 'mesh', image: Object.keys(obj.images)[0], uvs, tris, verts: uvs.map((v) => v * 100), weights: null };
  const p = tlPage();
  withProject(p, obj);
  assert.equal(reopen(p), null);
  assert.equal(p.$('S.anims.length'), 1000);
});

test('one past a count bound is refused with the reason, the file check and the commands alike', async (t) => {
  const rows = [
    ['animations', { anims: 1001 }, 'plus de 1000 animations (1001)', 'newAnim'],
    ['events', { events: 1001 }, 'plus de 1000 événements (1001)', 'newEventDef'],
    ['pieces', { slots: 2001 }, 'plus de 2000 pièces (2001)'],
    ['skins', { slots: 1, skins: 1001 }, 'plus de 1000 skins (1001)', 'newSkin'],
    ['bones', { bones: 2001 }, 'plus de 2000 os (2001)', 'addBoneChild'],
    ['keys', { bones: 60, keys: 1000001, duration: 600 }, 'plus de 1000000 clés'],
  ];
  for (const [name, spec, why, command] of rows) {
    await t.test(name, () => {
      const p = tlPage();
      withProject(p, bigProject(spec));
      assert.equal(reopen(p), 'Projet illisible : ' + why + '. Le projet ouvert est conservé.');
      if (!command) return;
      // At the bound itself, the command that adds refuses and changes nothing.
      const list = { newAnim: 'anims', newEventDef: 'events', newSkin: 'skins', addBoneChild: 'bones' }[command];
      p.$(`S.${list}.pop()`);
      const before = p.$('JSON.stringify(S)');
      assert.equal(p.$(`runCommand('${command}')`), false);
      assert.equal(p.$('JSON.stringify(S)'), before);
      assert.match(p.toasts.at(-1), /^Un projet garde au plus \d+ /);
      assert.equal(reopen(p), null);
    });
  }
});

test('every way a name enters keeps it within NAME_MAX, and the project reopens', async (t) => {
  const p = tlPage();
  p.$("S.skins = [{ name: 'default', atts: dict() }, { name: 'b', atts: dict() }]; S.events = [{ name: 'e', int: 0, float: 0, string: '', audio: '', volume: 1, balance: 0 }]; ensureModel();");
  p.ctx.text = long('n');
  const rows = [
    ['animation rename', "runCommand('renameAnim', { anim: S.anims[0], text }); S.anims[0].name"],
    ['skin rename', "runCommand('renameSkin', { skin: S.skins[1], text }); S.skins[1].name"],
    ['event rename', 'renameEventDef(S.events[0], text); S.events[0].name'],
    ['a new bone', "createBoneWorld(text, rootId(), 0, 0, 10, 10).name"],
    ['a clash at the bound takes its suffix within it', "S.anims.push(freshAnim('a'.repeat(256), 1)); uniqueName('a'.repeat(256), S.anims)"],
    ['a picture key of a long file name', "freeImageKey(cleanName('x'.repeat(255) + '.png'), new Set(['x'.repeat(255)]))"],
    ['a picture key that clashes at the bound', "images['k'.repeat(256)] = { w: 1, h: 1, src: 'data:image/png;base64,' }; freeImageKey('k'.repeat(300))"],
    ['two PSD layers of one long name', "psdLayerKey('l'.repeat(300), new Set([psdLayerKey('l'.repeat(300), new Set())]))"],
    ['a piece cut from a long-named piece by a long-named bone', "freeImageKey(cleanName('p'.repeat(256) + '_' + 'b'.repeat(256)))"],
  ];
  for (const [name, expr] of rows) {
    await t.test(name, () => {
      const got = p.$(expr);
      assert.ok(got.length <= MAX && got.length >= MAX - 4, name + ': ' + got.length);
    });
  }
  assert.equal(p.$('uniqueName("a".repeat(256), S.anims)'), 'a'.repeat(254) + '_2');
  assert.equal(reopen(p), null);
});

test('a cut never splits a character in two', () => {
  const p = tlPage();
  p.ctx.text = 'a'.repeat(255) + '😀';
  assert.equal(p.$('fitName(text)'), 'a'.repeat(255));
  assert.equal(p.$('fitName("é".repeat(300)).length'), MAX);
});
