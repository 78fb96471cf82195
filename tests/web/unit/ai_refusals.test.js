// AI answers that must change nothing: answers that apply nothing, and answers
// past the project file's bounds. Each is refused with a sentence for the user,
// before any undo step.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { aiPage, plain } = require('./ai_fixture.js');

// The project as a whole and the undo depth: what a refused answer must leave as it was.
const state = (c) => JSON.stringify(plain(c.$('({ S, undo: undoS.length, anim: V.anim })')));

function refusal(c, expr) {
  const before = state(c);
  let err = null;
  try { c.$(expr); } catch (e) { err = e; }
  assert.ok(err, 'refused: ' + expr.slice(0, 80));
  assert.equal(state(c), before, 'nothing changed');
  return err;
}

const applyAnim = (answer, ix) => `applyAnimJSON(${JSON.stringify(answer)}${ix === undefined ? '' : ', ' + ix})`;

test('an animation answer that applies nothing says what it named and gave, and changes nothing', () => {
  const cases = [
    [{ name: 'x', duration: 'abc', bones: { nope: { rotate: [[0, 'a']] } } }, 'fr', undefined,
      "Rien d'applicable dans la réponse de l'IA (os inconnu(s) : « nope » ; valeur(s) inutilisable(s) : « abc » (durée), « a » (rotate de « nope »)) : aucune animation créée ni changée."],
    [{ name: 'x', duration: 'abc', bones: { nope: { rotate: [[0, 'a']] } } }, 'en', undefined,
      "Nothing to apply in the AI's answer (unknown bone(s): “nope”; unusable value(s): “abc” (duration), “a” (rotate of “nope”)): no animation created or changed."],
    [{ name: 'idle', loop: true }, 'fr', undefined, "Rien d'applicable dans la réponse de l'IA (aucune piste) : aucune animation créée ni changée."],
    [{ drawOrder: [[0, ['cape', 'bouclier']], [1, ['cape']]] }, 'fr', undefined,
      "Rien d'applicable dans la réponse de l'IA (pièce(s) inconnue(s) : « cape », « bouclier ») : aucune animation créée ni changée."],
    [{ bones: { tete: { rotate: [[0, 'a'], [1]], scale: [['t', null, 'x']] } } }, 'fr', 0,
      "Rien d'applicable dans la réponse de l'IA (valeur(s) inutilisable(s) : « a » (rotate de « tete »), « t » (scale de « tete »), « x » (scale de « tete »)) : aucune animation créée ni changée."],
    [{ slots: { yeux: [[0, 'fermes'], [1, 3]], bouche: [[0, null]] } }, 'fr', undefined,
      "Rien d'applicable dans la réponse de l'IA (pièce(s) inconnue(s) : « bouche » ; variante(s) inconnue(s) : « fermes » ; valeur(s) inutilisable(s) : « 3 » (pièce de « yeux »)) : aucune animation créée ni changée."],
    [{ bones: Object.fromEntries(['a', 'b', 'c', 'd', 'e', 'f', 'g'].map((n) => [n + 'x'.repeat(50), {}])) }, 'fr', undefined,
      "Rien d'applicable dans la réponse de l'IA (os inconnu(s) : « " + 'a' + 'x'.repeat(38) + "… », « b" + 'x'.repeat(38) + "… », « c" + 'x'.repeat(38) +
      "… », « d" + 'x'.repeat(38) + "… », « e" + 'x'.repeat(38) + "… », … (+2)) : aucune animation créée ni changée."],
  ];
  for (const [answer, lang, ix, want] of cases) {
    const c = aiPage();
    c.$(`I18N.lang = '${lang}'`);
    const e = refusal(c, applyAnim(answer, ix));
    assert.equal(e.message, want);
    assert.equal(c.$('errMsg')(e), want, 'shown as it stands');
  }
});

test('a rig answer with no usable bone keeps the rig and says so', () => {
  for (const bones of [[], [[{ name: 'bras', x: 0, y: 0 }]], [{ name: 'root' }, { name: '  ' }, null, 'os', 3]]) {
    const c = aiPage();
    const e = refusal(c, `applyRig(${JSON.stringify({ bones })})`);
    assert.equal(e.message, "La réponse de l'IA ne contient aucun os utilisable : le squelette reste tel quel.", JSON.stringify(bones));
  }
});

// A chain of n bones, each on the one before.
const chain = (n) => Array.from({ length: n }, (_, i) => ({ name: 'b' + i, parent: i ? 'b' + (i - 1) : 'root', x: 0, y: i, tipX: 0, tipY: i + 1 }));
const keys = (n) => Array.from({ length: n }, (_, i) => [i / 30, 1]);

test('answers past the project file\'s bounds are refused before anything changes', () => {
  const cases = [
    [`applyRig(${JSON.stringify({ bones: chain(200000) })})`, "Réponse de l'IA refusée : plus de 2000 os (200001). Rien n'a changé."],
    [`applyRig(${JSON.stringify({ bones: chain(1), meshes: Array(7).fill({ slot: 'torse', bones: ['b0'] }) })})`,
      "Réponse de l'IA refusée : plus de maillages (7) que de pièces (6). Rien n'a changé."],
    [applyAnim({ bones: Object.fromEntries(chain(2001).map((b) => [b.name, { rotate: [[0, 1]] }])) }),
      "Réponse de l'IA refusée : plus de 2000 os animés (2001). Rien n'a changé."],
    [applyAnim({ bones: { tete: { translate: keys(902).map((k) => [k[0], 1, 1]) } } }),
      "Réponse de l'IA refusée : plus de 901 clés translate pour « tete » (902). Rien n'a changé."],
    [applyAnim({ bones: { tete: { rotate: [[0, 1]] } }, drawOrder: keys(902).map((k) => [k[0], ['tete']]) }),
      "Réponse de l'IA refusée : plus de 901 clés d’ordre d’affichage (902). Rien n'a changé."],
    // Names past the bound would make a project that no longer opens.
    [`applyRig(${JSON.stringify({ bones: [{ name: 'o'.repeat(300), x: 0, y: 0, tipX: 0, tipY: 10 }] })})`,
      "Réponse de l'IA refusée : nom d’os de plus de 256 caractères (« " + 'o'.repeat(39) + "… »). Rien n'a changé."],
  ];
  for (const [expr, want] of cases) {
    const c = aiPage();
    assert.equal(refusal(c, expr).message, want);
  }
  const en = aiPage();
  en.$("I18N.lang = 'en'");
  assert.equal(refusal(en, `applyRig(${JSON.stringify({ bones: chain(2000) })})`).message, 'AI answer refused: more than 2000 bones (2001). Nothing changed.');
});

test('answers at the bounds still apply', () => {
  const c = aiPage();
  assert.equal(c.$(`applyRig(${JSON.stringify({ bones: chain(1999) })})`), 1999);
  assert.equal(c.$('S.bones.length'), 2000);
  const i = c.$(applyAnim({ bones: { b5: { rotate: keys(901) } }, drawOrder: keys(901).map((k) => [k[0], ['tete']]) }));
  assert.equal(c.$(`S.anims[${i}].drawOrder.length`), 901);
});
