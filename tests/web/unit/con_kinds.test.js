'use strict';
// Constraint kinds as records: each one is complete in every layer, and what a
// record says holds when a constraint of that kind is made, keyed and exported.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { WEB } = require('../lib/load.js');
const { stage, picture, region, slot, bone, plain } = require('./stage_fixture.js');

const PARTS = ['label', 'sight', 'simulated', 'onPiece', 'fields', 'missing', 'held', 'defaults', 'step', 'sort', 'setup', 'timeline', 'rows', 'overlay'];

// How a user makes each kind; a new kind needs a row here.
const MAKE = {
  ik: "addIKFor('fore')",
  transform: "addTransformFor('fore')",
  path: "addPathFor('upper')",
  physics: "addPhysicsFor('fore')",
};

function arm() {
  const c = stage({
    bones: [bone('root', null), bone('upper', 'root', 0, 0, -30, 60), bone('fore', 'upper', 60, 0, 40, 50)],
    slots: [slot('hand', 'fore', { h: region('h', 10, 5) })],
  });
  picture(c, 'h', 40, 20);
  return c;
}

const kindOf = (c, k) => `CON_KINDS[${JSON.stringify(k)}]`;

test('every constraint kind holds each part, from every layer, and nothing else', () => {
  const c = arm();
  assert.deepEqual(plain(c.$('Object.keys(CON_KINDS)')), Object.keys(MAKE), 'a way to make each kind');
  for (const k of Object.keys(MAKE)) {
    const K = kindOf(c, k);
    assert.deepEqual(plain(c.$(`Object.keys(${K}).sort()`)), [...PARTS].sort(), k);
    assert.equal(c.$(`typeof ${K}.label`), 'string', k);
    assert.ok(c.$(`EN.has(${K}.label)`), `${k}: an English label`);
    for (const flag of ['sight', 'simulated', 'onPiece']) assert.equal(c.$(`typeof ${K}.${flag}`), 'boolean', `${k}.${flag}`);
    for (const fn of ['step', 'sort', 'setup', 'rows']) assert.equal(c.$(`typeof ${K}.${fn}`), 'function', `${k}.${fn}`);
    for (const fn of ['overlay']) assert.ok(c.$(`${K}.${fn} === null || typeof ${K}.${fn} === 'function'`), `${k}.${fn}`);
    assert.ok(c.$(`${K}.timeline === null || ['frames', 'eased', 'write'].every((f) => typeof ${K}.timeline[f] === 'function')`), `${k}.timeline`);
    const missing = plain(c.$(`${K}.fields.filter((f) => typeof ${K}.defaults[f] !== 'number')`));
    assert.deepEqual(missing, [], `${k}: every keyed field has a creation default`);
    assert.deepEqual(plain(c.$(`Object.keys(${K}.missing)`)), plain(c.$(`${K}.fields`)), `${k}: a missing value for each keyed field, in their order`);
    assert.ok(c.$(`Object.values(${K}.missing).every((v) => typeof v === 'number')`), `${k}: missing values are numbers`);
    assert.ok(c.$(`${K}.held.every((f) => ${K}.fields.includes(f))`), `${k}: held fields are keyed fields`);
  }
});

test('a new constraint of each kind gets its defaults, its inspector rows and its Spine entries', () => {
  for (const [k, make] of Object.entries(MAKE)) {
    const c = arm();
    const K = kindOf(c, k);
    const con = plain(c.$(make));
    assert.equal(con.type, k);
    for (const [f, v] of Object.entries(plain(c.$(`${K}.defaults`)))) assert.equal(con[f], v, `${k}.${f}`);

    // Rows without a page: each keyed one goes through conSetter.
    c.$(`keyedRows = []; rowCount = 0;
      const realSetter = conSetter;
      conSetter = (con, f, store) => { keyedRows.push(f); return realSetter(con, f, store); };
      field = () => { rowCount++; }; nameEl = () => ({});
      inspConFields(conById(${JSON.stringify(con.id)}), conValues(conById(${JSON.stringify(con.id)})), { appendChild() {} });`);
    assert.ok(c.$('rowCount') > 0, `${k}: inspector rows`);
    const keyed = c.$(`${K}.timeline !== null`);
    if (keyed) assert.deepEqual(plain(c.$('keyedRows')).sort(), plain(c.$(`${K}.fields`)).sort(), `${k}: a row per keyed field`);

    c.$(`V.mode = 'anim'; const kc = conById(${JSON.stringify(con.id)});
      for (const t of [0, 0.5]) { V.time = t; keyConNow(kc, {}); }`);
    const sk = plain(c.$('buildSpine().sk'));
    assert.deepEqual(sk[k].map((e) => e.name), [con.name], `${k}: skeleton entry`);
    const timelines = Object.values(sk.animations)[0][k];
    if (keyed) assert.deepEqual(Object.keys(timelines), [con.name], `${k}: timeline`);
    else assert.equal(timelines, undefined, `${k}: no timeline`);
  }
});

// What a kind does is read from its record: a script that tests a constraint's type
// against a kind's name is one more place a new kind must be added to.
test('no editor script compares a type with a constraint kind\'s name', () => {
  const kinds = Object.keys(MAKE).join('|');
  const compares = new RegExp(`\\.type\\s*[!=]==?\\s*'(${kinds})'|'(${kinds})'\\s*[!=]==?\\s*\\w+\\.type\\b`);
  const found = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith('.js')) fs.readFileSync(p, 'utf8').split('\n').forEach((line, i) => { if (compares.test(line)) found.push(`${path.relative(WEB, p)}:${i + 1}`); });
    }
  };
  walk(path.join(WEB, 'editor'));
  assert.deepEqual(found, []);
});
