// Character generator texts and requests: names, poses and their mirror,
// Claude's prompt and its fallback, the drawing request, the pick line.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');

const c = loadScripts(editorScripts('core'));
const DRAW_STYLE = c.$('DRAW_STYLE');

test('drawing names: lower case, runs of other characters as one "-", cut at 30, else "dessin"', () => {
  const rows = [
    ['Capitaine Pirate, manteau rouge!', 'capitaine-pirate-manteau-rouge'],
    ['  --Robot 3000--  ', 'robot-3000'],
    ['éàü çô !!', 'dessin'],
    ['', 'dessin'],
    ['a knight with a very long golden sword', 'a-knight-with-a-very-long-gold'],
    ['x'.repeat(29) + ' tail', 'x'.repeat(29) + '-'],
  ];
  for (const [desc, base] of rows) assert.equal(c.genBaseName(desc), base, desc);
});

test('three-quarter texts place the character and the far arm by the pose; front view has none', () => {
  const rows = [
    ['tq_d', { side: 'right', other: 'left' }, 'droite'],
    ['tq_g', { side: 'left', other: 'right' }, 'gauche'],
  ];
  for (const [pose, sides, towards] of rows) {
    assert.deepEqual(plain(c.genSides(pose)), sides);
    const style = c.drawStyle(pose);
    assert.ok(style.includes(`ELEMENT 1, on the ${sides.other} part of the image:`), pose);
    assert.ok(style.includes(`body and head turned toward the ${sides.side}, looking toward the ${sides.side} with a friendly expression`), pose);
    assert.ok(style.includes(`ELEMENT 2, on the ${sides.side} part of the image, not touching the character:`), pose);
    assert.ok(style.endsWith('nothing cropped, no ground, no shadow, no text'));
    const basic = c.genBasicPrompt('a robot', pose);
    assert.ok(basic.startsWith('The attached image is only a LAYOUT GUIDE (gray mannequin shapes): do NOT copy its gray colors or style. Redraw it completely as this character: a robot. Keep EXACTLY the layout of the guide: on the ' + sides.other + ' the character'), pose);
    assert.ok(basic.includes('; on the ' + sides.side + ', separated by empty space, that other arm'), pose);
    assert.ok(basic.endsWith('BOTH HANDS ARE CLOSED INTO FISTS. ' + style));
    const rules = c.genRules(pose).split('\n');
    assert.equal(rules.length, 7);
    assert.ok(rules.every((l) => l.startsWith('- ')));
    assert.ok(rules[1].includes(`ÉLÉMENT 1 (partie ${sides.other} de l'image)`) && rules[1].includes(`tournés vers la ${towards}`), pose);
    assert.ok(rules[4].includes(`ÉLÉMENT 2 (partie ${sides.side} de l'image)`), pose);
  }
  assert.equal(c.drawStyle('face'), DRAW_STYLE);
  assert.equal(c.genBasicPrompt('a robot', 'face'), 'a robot. ' + DRAW_STYLE);
  assert.deepEqual(c.genRules('face').split('\n').map((l) => l.slice(0, 2)), ['- ', '- ']);
  assert.ok(DRAW_STYLE.startsWith('full body 2D cartoon character for a premium slot machine game, front view'));
});

test("Claude's request carries the description and the pose's rules; its prompt needs 80 characters", () => {
  const text = c.genClaudeRequest('a robot', 'tq_g');
  assert.ok(text.startsWith('Tu es directeur artistique de jeux de machines à sous haut de gamme.'));
  assert.ok(text.includes('« a robot »') && text.includes('(Nano Banana)'));
  assert.ok(text.includes(c.genRules('tq_g')));
  assert.ok(text.includes('Réponds UNIQUEMENT avec ce JSON : '));
  const long = 'x'.repeat(80);
  const rows = [
    [{ prompt: `  ${long}  ` }, long],
    [{ prompt: 'y'.repeat(79) }, null],
    [{ prompt: `   ${'y'.repeat(79)}   ` }, null],
    [{ prompt: 42 }, null],
    [{ notes: 'no prompt' }, null],
    [null, null],
  ];
  for (const [answer, want] of rows) {
    if (want) { assert.equal(c.genClaudePrompt(answer), want); continue; }
    assert.throws(() => c.genClaudePrompt(answer), { message: 'prompt trop court' }, JSON.stringify(answer));
  }
  c.I18N.lang = 'en';
  assert.throws(() => c.genClaudePrompt({}), { message: 'prompt too short' });
  c.I18N.lang = 'fr';
});

test('the drawing request: four forms', () => {
  const rows = [
    [['a robot', 'tq_d', 'CLAUDE', 'GUIDE'], { prompt: 'CLAUDE', n: 4, aspect: '4:3', image: 'GUIDE' }],
    [['a robot', 'face', 'CLAUDE', null], { prompt: 'CLAUDE', n: 4, aspect: '3:4' }],
    [['a robot', 'tq_g', null, 'GUIDE'], { prompt: c.genBasicPrompt('a robot', 'tq_g'), n: 4, aspect: '4:3', image: 'GUIDE' }],
    [['a robot', 'face', null, null], { prompt: 'a robot. ' + DRAW_STYLE, n: 4, aspect: '3:4' }],
  ];
  for (const [args, want] of rows) assert.deepEqual(plain(c.genDrawBody(...args)), want, args.join(' '));
});

test('the pick line shows a cost only when it is a number; the folder of a saved file', () => {
  const rows = [[0.4321, ' (coût : 0.43 $)', ' (cost: $0.43)'], [null, '', ''], [undefined, '', ''], ['0.5', '', ''], [NaN, '', ''], [Infinity, '', '']];
  for (const [cost, fr, en] of rows) {
    c.I18N.lang = 'fr';
    assert.equal(c.genCostSuffix(cost), fr, String(cost));
    c.I18N.lang = 'en';
    assert.equal(c.genCostSuffix(cost), en, String(cost));
  }
  c.I18N.lang = 'fr';
  assert.equal(c.genFolderOf('/home/a/Documents/Tarnwick/Dessins/robot-1_17.png'), '/home/a/Documents/Tarnwick/Dessins');
  assert.equal(c.genFolderOf('C:\\Users\\a\\Dessins\\robot-1_17.png'), 'C:\\Users\\a\\Dessins');
  assert.equal(c.genFolderOf('robot.png'), '');
});

test('a reply must hold a list of drawings; only pictures are kept', () => {
  const page = loadScripts(editorScripts(['core', 'io', 'render', 'ui', 'ai']));
  for (const reply of [null, {}, { images: [] }, { images: ['https://example.com/a.png'] }, { images: 'x' }, { images: { 0: 'data:image/png;base64,AA' } }]) {
    assert.throws(() => page.genDrawings(reply), { message: "fal.ai n'a pas renvoyé d'image." }, JSON.stringify(reply));
  }
  const ok = 'data:image/png;base64,AAAA';
  assert.deepEqual(plain(page.genDrawings({ images: [ok, 'https://example.com/a.png', 42, 'data:text/html;base64,AA'] })), [ok]);
});
