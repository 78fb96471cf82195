'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { loadScripts, editorScripts, WEB } = require('../lib/load.js');

function lang(l) {
  const ctx = loadScripts(editorScripts(['core', 'ui', 'ai']));
  ctx.I18N.lang = l;
  return ctx;
}

test('the exact table and its reverse', () => {
  const ctx = lang('en');
  const EN = ctx.$('EN');
  const FR = ctx.$('FR');
  assert.equal(EN.size - FR.size, 2, 'two English texts are shared');
  for (const [fr, en] of EN) assert.ok(en && en.trim() === en, `English of ${fr}`);
  assert.deepEqual([FR.get('Normal'), FR.get('Export')], ['Normale', 'Exporte']);
});

// Every French text of the table stands in the pages' or the engine's sources (the
// engine's sentences reach the pages as they are), so no row is left over.
test('no English row for a text the program no longer says', () => {
  const EN = lang('en').$('EN');
  // the tables themselves left out: the engine's sentences must stand in the engine
  const said = [...sources(WEB, /^(?!lang_en|engine_sentences).*\.(js|html)$/), ...sources(path.join(WEB, '..', 'src'), /\.(cpp|h)$/)];
  const text = flat(said.join('\n'));
  assert.deepEqual([...EN.keys()].filter((fr) => !text.includes(flat(fr))), []);
});

test('T translates the whole text, keeping its spaces', () => {
  const ctx = lang('en');
  const cases = [
    ['  Aide ', '  Help '],
    ['\u00a0Construction\n', '\u00a0Setup\n'],
    ['Retirer la clé Claude', 'Remove the Claude key'],
    ['Retirer bras', 'Remove bras'],
    ['Export impossible : Ce navigateur ne sait pas enregistrer de vidéo.', "Export failed: This browser can't record video."],
    ['✓ Squelette créé : 7 os. squelette correct.', '✓ Skeleton created: 7 bones. squelette correct.'],
    ['Pelure : oui', 'Onion: on'],
    ['Pelure : non', 'Onion: off'],
    ['12 calques importés depuis le PSD.', '12 layers imported from the PSD.'],
    ['12 calques importés depuis le PSD, dont 3 cachés.', '12 layers imported from the PSD, 3 of them hidden.'],
    ['4×3 cases, 20 points. Non lié (déformable avec l\'outil D).', '4×3 cells, 20 points. Not bound (deformable with the D tool).'],
    ['✓ Vérification 2 : c\'est propre.', '✓ Check 2: it\'s clean.'],
    ['queue · Physique', 'queue · Physics'],
    ['bras · IK', 'bras · IK'],
    ['Skin « rouge » : aucun remplacement. Clique une image de la bibliothèque pour remplacer « tete » dans cette skin.',
      'Skin “rouge”: no replacement. Click a library image to replace “tete” in this skin.'],
    ['Chaîne IK : 3 os', 'IK chain: 3 bones'],
    ['Un texte inconnu', 'Un texte inconnu'],
    ['   ', '   '],
    ['', ''],
  ];
  for (const [fr, en] of cases) assert.equal(ctx.T(fr), en, fr);
  assert.equal(ctx.T(null), null);
  assert.equal(ctx.T(42), 42);
});

test("the engine's download and disk sentences, whole or built from parts", () => {
  const ctx = lang('en');
  const cases = [
    ["Téléchargement du fichier impossible : https://v3.fal.media/a.png a répondu 404 (redirigé depuis https://fal.media/b). Relance la génération.",
      'File download failed: https://v3.fal.media/a.png answered 404 (redirected from https://fal.media/b). Run the generation again.'],
    ['Téléchargement du fichier interrompu : connexion coupée avant la fin de la réponse : réessaie.',
      'File download interrupted: connection cut before the end of the reply: try again.'],
    ["Téléchargement refusé : le fichier n'est pas sur une adresse publique en https (http://127.0.0.1:8080/x). Relance la génération ; si cela se répète, le service renvoie une adresse douteuse.",
      'Download refused: the file is not at a public https address (http://127.0.0.1:8080/x). Run the generation again; if this happens again, the service is sending back a dubious address.'],
    ['Dessin non enregistré dans « /home/a/Documents/Tarnwick/Dessins » : Disque plein (os error 28) : libère de la place, puis réessaie.',
      'Drawing not saved in “/home/a/Documents/Tarnwick/Dessins”: Disk full (os error 28): free some space, then try again.'],
    ['Un dossier porte le nom du fichier (os error 21) : renomme ou déplace ce dossier, puis réessaie.',
      "A folder has the file's name (os error 21): rename or move that folder, then try again."],
  ];
  for (const [fr, en] of cases) assert.equal(ctx.T(fr), en, fr);
});

test('names in patterns stay as typed', () => {
  const ctx = lang('en');
  const cases = [
    ['« $& » ajoutée comme variante de « $1 ».', '“$&” added as a variant of “$1”.'],
    ["Son ajouté à l'événement « $` ».", "Sound added to the “$`” event."],
    ['« a » remplacée par « $$ » dans la skin « $2 ».', '“a” replaced by “$$” in the “$2” skin.'],
    ["Skin « $& » : aucun remplacement. Clique une image de la bibliothèque pour remplacer « $' » dans cette skin.",
      "Skin “$&”: no replacement. Click a library image to replace “$'” in this skin."],
  ];
  for (const [fr, en] of cases) assert.equal(ctx.T(fr), en, fr);
});

test('English results are fixed points', () => {
  const ctx = lang('en');
  for (const [, en] of ctx.$('EN')) assert.equal(ctx.T(en), en, en);
  const samples = [
    '3 image(s) ajoutée(s). Place-les pour assembler ton personnage.', '« a » ajoutée comme variante de « b ».',
    '5 pièces créées et rattachées à leurs os.', '✓ 5 pièces créées.', 'Valeurs ajoutées à la pose de base, à 1.5 s. Changer une valeur pose une clé.',
    'Pièces : a, b', 'Variantes : x. Pour en ajouter, clique une image dans la bibliothèque.', 'Image à 0.5s', 'Clé : bras à 1.2 s',
    'Lié à : root', '✓ Animation « saut » créée. ok', "Vérification 1 : l'IA regarde 8 images de l'animation…",
    "Vérification 1 : l'IA regarde le squelette posé sur le personnage…", '↻ Correction : pieds', 'Erreur : Demande vide.',
    'Fichier prêt : a.zip', 'Téléchargement impossible ici (bloqué).', 'Image illisible : a.png', 'Image 3 / 40…',
    'Enregistrement : 40 %', 'Encodage : 40 %', "Retour à l'étape : 40 %", 'Copie des clés : 40 %', 'Collage des clés : 40 %',
    "Vidéo incomplète : 26 images sur 61 (0.87 s au lieu de 2.03 s). L'enregistrement en temps réel perd des images quand la machine est occupée : ferme d'autres applications et recommence, ou exporte une suite d'images PNG.",
    "Contrainte IK créée : déplace l'os « main » et le membre suit.",
    'Chemin créé : sélectionne la pièce « chemin_queue » pour déplacer ses points.', '3 clé(s) copiée(s).', '3 clé(s) collée(s).',
    '3 clé(s) sélectionnée(s).', 'Mode Animation : changer une valeur pose une clé à 0.5 s.', 'Os : bras',
    '8 points. En mode Construction, outil V : déplace les carrés (points) et les ronds (poignées de courbe).',
    'Événement · 0.3 s', "Nouvelle image « x » ajoutée et affichée. L'ancienne reste dans les variantes.", 'ik1 · Transformation', 'p · Chemin',
    "Téléchargement refusé : le fichier n'est pas sur une adresse publique en https (http://x). Relance la génération ; si cela se répète, le service renvoie une adresse douteuse.",
    'Téléchargement du fichier impossible : https://x a répondu 500. Relance la génération.',
    'Téléchargement du fichier impossible : trop de redirections : l\'adresse tourne en rond, réessaie plus tard.',
    'Téléchargement du fichier interrompu : délai dépassé (réseau lent ou service surchargé) : réessaie dans un moment.',
    'Dessin non enregistré dans « d » : Accès refusé (os error 13) : vérifie les droits sur le dossier, puis réessaie.',
    'Disque en lecture seule (os error 30) : rends-le inscriptible ou choisis un autre dossier.',
    'Liaison impossible : l’os « bras » est aplati par une échelle 0 (la sienne ou celle d’un os au-dessus) ; rends-lui une échelle avant de lier.',
  ];
  for (const fr of samples) {
    const en = ctx.T(fr);
    assert.notEqual(en, fr, fr);
    assert.equal(ctx.T(en), en, en);
  }
  assert.equal(ctx.$('RX.length'), 60);
});

test('TB reverses through the table in either language; LG picks inline texts', () => {
  for (const l of ['fr', 'en']) {
    const ctx = lang(l);
    assert.equal(ctx.TB(' Help '), ' Aide ');
    assert.equal(ctx.TB('Setup'), 'Construction');
    assert.equal(ctx.TB('Remove bras'), 'Remove bras', 'patterns have no reverse');
    assert.equal(ctx.LG('oui', 'yes'), l === 'en' ? 'yes' : 'oui');
  }
  const fr = lang('fr');
  assert.equal(fr.T('Aide'), 'Aide', 'French leaves texts alone');
});

// English sets ":" against the word before it; a French space left there reads as a fault.
test('English texts keep no space before ":", in every table and through T', () => {
  const ctx = lang('en');
  const sound = loadScripts(['common/lang.js', 'sound/lang_en.js']);
  const tables = [['editor', [...ctx.$('EN')]], ['sound page', [...sound.$('EN')]],
    ['quality messages', Object.entries(ctx.$('QA_MSG')).map(([k, m]) => [k, m[2]])]];
  for (const [name, rows] of tables) {
    assert.ok(rows.length > 10, name);
    for (const [fr, en] of rows) assert.doesNotMatch(en, /\s:/, `${name}: English of ${fr}`);
  }
  // "<b>Anime</b> : écris…" of the help: the text after the word is a node of its own
  assert.equal(ctx.T(' : écris ton souhait et clique « Créer l\'animation ». Ou passe en mode Animation, déplace la tête de lecture, tourne les os : une clé est posée automatiquement.'),
    ': write your wish and click “Create animation”. Or switch to Animation mode, move the playhead and turn the bones: a key is set automatically.');
  assert.equal(ctx.T('\n  Aide '), '\n  Help ', 'other leading spaces stay');
  // the editor's markup, its texts and tooltips, as the English page shows them
  const html = fs.readFileSync(path.join(WEB, 'index.html'), 'utf8').replace(/<(script|style)[\s\S]*?<\/\1>/g, '');
  for (const line of html.split(/<[^>]+>/).map((t) => ctx.T(t)).join('').split('\n')) assert.doesNotMatch(line, /\S\s+:/);
  for (const [, text] of html.matchAll(/(?:title|placeholder|aria-label)="([^"]*)"/g)) assert.doesNotMatch(ctx.T(text), /\s:/);
});

const HOLE = /\{T?\}/g;
const flat = (s) => s.replace(/"\s*\+?\s*\n?\s*"/g, '').replace(/\\(['"])/g, '$1').replace(/&nbsp;/g, '\u00a0')
  .replace(/&amp;/g, '&').replace(/\s+/g, ' ');

function sources(dir, keep, out = []) {
  for (const f of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, f.name);
    if (f.isDirectory()) sources(p, keep, out);
    else if (keep.test(f.name)) out.push(fs.readFileSync(p, 'utf8'));
  }
  return out;
}

// One table holds the engine's sentences: a rewording in the engine without its row fails here.
test("every French text of the engine's table is written by the engine", () => {
  const engine = flat([...sources(path.join(WEB, '..', 'src'), /\.(cpp|h)$/), fs.readFileSync(path.join(WEB, 'backend.js'), 'utf8')].join('\n'));
  const rows = lang('fr').$('ENGINE_SENTENCES');
  assert.ok(rows.length > 50);
  // each part between holes, without the punctuation the engine writes around what it fills in
  const parts = rows.flatMap(([fr]) => fr.split(HOLE)).map((p) => p.replace(/^[\s().,:;«»]+|[\s().,:;«»]+$/g, '')).filter(Boolean);
  assert.deepEqual([...parts.filter((part) => !engine.includes(flat(part)))], []);
});

test("the engine's sentences in the page's language, each row as the engine fills it in", () => {
  const fr = lang('fr'), en = lang('en');
  for (const [french, english] of fr.$('ENGINE_SENTENCES')) {
    let i = 0, j = 0;
    const text = french.replace(HOLE, () => `«v${i++}»`);
    assert.equal(fr.errText(new Error(text)), text);
    assert.equal(en.errText(new Error(text)), english.replace(HOLE, () => `«v${j++}»`), text);
  }
  // sentences made of sentences: each part in turn, the system's and the user's words kept
  const cases = [
    ["La clé n'a pas été enregistrée, car le trousseau du système est verrouillé : déverrouille-le (dans « Mots de passe et clés », ou en rouvrant ta session), puis réessaie.",
      'The key was not saved, because the system keyring is locked: unlock it (in “Passwords and Keys”, or by logging in again), then try again.'],
    ["La clé Claude n'a pas pu être lue, car il n'y a pas de bus de session D-Bus, donc pas de trousseau du système : lance Tarnwick depuis ta session de bureau, ou mets la clé dans l'environnement (FAL_KEY, ANTHROPIC_API_KEY).",
      'The Claude key could not be read, because there is no D-Bus session bus, so no system keyring: start Tarnwick from your desktop session, or put the key in the environment (FAL_KEY, ANTHROPIC_API_KEY).'],
    ['Son introuvable : « Aide »', 'Sound not found: « Aide »'],
    ["Réglage FAL_BASE inutilisable : « http://127.0.0.1:8080 » ne finit pas par « / », et le chemin du modèle s'y colle (http://127.0.0.1:8080fal-ai/flux/schnell). Ajoute le « / » final à FAL_BASE, puis relance Tarnwick.",
      'Unusable FAL_BASE setting: “http://127.0.0.1:8080” does not end with “/”, and the model path is glued to it (http://127.0.0.1:8080fal-ai/flux/schnell). Add the final “/” to FAL_BASE, then restart Tarnwick.'],
    ['Téléchargement du fichier interrompu : Failure when receiving data from the peer', 'File download interrupted: Failure when receiving data from the peer'],
  ];
  for (const [text, english] of cases) {
    assert.equal(fr.errText(new Error(text)), text);
    assert.equal(en.errText(new Error(text)), english);
  }
  assert.equal(en.errText(new Error('Une phrase inconnue.')), 'Une phrase inconnue.', 'any other text as it stands');
});
