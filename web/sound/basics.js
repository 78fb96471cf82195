// The sound page's lists, state and small helpers: elements, the engine call, the
// language switch and the engine check (storage, texts and notices are common/'s).
// Every text from outside (names, prompts, verdicts, engine errors) goes in as text.
'use strict';

const NO_ENGINE = 'Serveur local introuvable : lance « tarnwick --serve » puis ouvre la page à l\'adresse qu\'il affiche.';

const INST = ['piano', 'strings', 'pizzicato strings', 'brass', 'saxophone', 'electric guitar', 'acoustic guitar', 'synth',
  'marimba', 'harp', 'choir', 'orchestral percussion', 'drums', 'bass', 'flute', 'bells'];
const MOOD = ['mysterious', 'playful', 'epic', 'tense', 'joyful', 'elegant', 'dark', 'dreamy', 'festive', 'cinematic', 'jazzy', 'sneaky'];

const PACK = [
  ['lancement_rouleaux', 'bruitage', 1.2, false, 'Lancement des rouleaux', 'Reels start', 'slot machine reels start spinning, quick mechanical whoosh'],
  ['rouleaux_boucle', 'bruitage', 3, true, 'Rouleaux qui tournent (boucle)', 'Reels spinning (loop)', 'soft continuous slot reel spinning texture, light ticking, seamless loop'],
  ['arret_rouleau_1', 'bruitage', 0.6, false, 'Arrêt de rouleau (variante 1)', 'Reel stop (variant 1)', 'single slot reel stopping, short soft thud with a tiny click'],
  ['arret_rouleau_2', 'bruitage', 0.6, false, 'Arrêt de rouleau (variante 2)', 'Reel stop (variant 2)', 'single slot reel stopping, short muted wooden knock, slightly higher pitch'],
  ['arret_rouleau_3', 'bruitage', 0.6, false, 'Arrêt de rouleau (variante 3)', 'Reel stop (variant 3)', 'single slot reel stopping, short soft thump with a light metallic tick'],
  ['clic_bouton', 'bruitage', 0.5, false, 'Clic de bouton', 'Button click', 'clean short UI button click, soft and satisfying'],
  ['anticipation', 'bruitage', 3, false, 'Anticipation (bonus proche)', 'Anticipation (bonus close)', 'rising suspense build-up, tension riser with shimmering sparkle, for a slot bonus about to land'],
  ['symbole_bonus', 'bruitage', 1.2, false, "Apparition d'un symbole bonus", 'Bonus symbol lands', 'magical sparkle impact as a special bonus symbol lands, bright and rewarding'],
  ['petit_gain', 'bruitage', 1.2, false, 'Petit gain', 'Small win', 'small win chime, short cheerful coins jingle'],
  ['gain_moyen', 'bruitage', 2.2, false, 'Gain moyen', 'Medium win', 'medium win fanfare, coins cascading, happy and bright'],
  ['gros_gain', 'bruitage', 4, false, 'Gros gain', 'Big win', 'big win celebration, triumphant brass hit, coin shower'],
  ['mega_gain', 'bruitage', 6, false, 'Méga gain', 'Mega win', 'epic mega win celebration, huge orchestral fanfare, explosion of coins and cheers'],
  ['compteur_gain', 'bruitage', 3, true, 'Compteur de gain qui monte (boucle)', 'Win counter rolling up (loop)', 'fast coin counter ticking up, rolling tally sound, seamless loop'],
  ['declenchement_bonus', 'bruitage', 3, false, 'Déclenchement du bonus', 'Bonus triggered', 'bonus feature triggered, magical whoosh into a big exciting stinger'],
  ['tours_gratuits_ajoutes', 'bruitage', 1.5, false, 'Tours gratuits ajoutés', 'Free spins added', 'extra free spins awarded, bright magical ding with sparkles'],
  ['musique_jeu_base', 'musique', 60, true, 'Musique du jeu de base (boucle)', 'Base game music (loop)', 'main slot game background music, catchy but not tiring, instrumental, seamless loop'],
  ['musique_bonus', 'musique', 45, true, 'Musique du bonus (boucle)', 'Bonus music (loop)', 'exciting bonus round slot music, faster and more intense than the base game, instrumental, seamless loop'],
].map(([name, kind, dur, loop, fr, en, prompt]) => ({ name, kind, dur, loop, fr, en, prompt, el: null }));

const TARGET = 8;
const MAX = 3;
const ARM_MS = 3000;

var ITEMS = [];
var packStop = false;

function $(id) { return document.getElementById(id); }

// An element with its class and a text, never markup.
function el(tag, cls, text) {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text != null) e.textContent = String(text);
  return e;
}

async function api(path, body) { return TW_API(path, body); }

// French puts a space before ":", English none.
function colon() { return I18N.lang === 'en' ? ': ' : ' : '; }

// ---- language

function setLang(l) {
  I18N.lang = l;
  lsSet('tw_lang', l);
  applyLang();
}

function packLabel(p) { return LG(p.fr, p.en) + (p.kind === 'musique' ? ' ♫' : ''); }

function applyLang() {
  checkEngine();
  document.documentElement.lang = I18N.lang;
  document.querySelectorAll('[data-t]').forEach((e) => { e.textContent = T(e.dataset.t); });
  document.querySelectorAll('#lang [data-l]').forEach((b) => b.classList.toggle('on', b.dataset.l === I18N.lang));
  renderLib();
  updCost();
  for (const p of PACK) if (p.el) p.el.textContent = packLabel(p);
}

// ---- engine check

async function checkEngine() {
  const s = $('status');
  try {
    const r = await api('/api/status');
    const ready = !!(r && r.key);
    s.textContent = T(ready ? 'clé fal.ai prête' : 'clé fal.ai manquante');
    s.style.color = ready ? 'var(--ok)' : 'var(--warn)';
  } catch (e) {
    s.textContent = T(NO_ENGINE);
    s.style.color = 'var(--warn)';
  }
}
