// Language layer of both pages, without the DOM: the French → English table, the
// patterns, T, TB and LG. The pages are written in French; each area adds its own
// English slice with addEnglish and addPatterns when its file loads.
'use strict';

var I18N = { lang: 'fr' };
// French → English, in the order slices are added; a French text given twice keeps the later English.
const EN = new Map();
// English → French: the first French text, in table order, that has that English.
const FR = new Map();
// Replacements are functions: a name holding "$&" or "$1" stays as typed.
const RX = [];

function addEnglish(pairs) {
  for (const [fr, en] of pairs) EN.set(fr, en);
  FR.clear();
  for (const [fr, en] of EN) if (!FR.has(en)) FR.set(en, fr);
}

function addPatterns(list) {
  RX.push(...list);
}

function splitSpace(text) { return /^(\s*)([\s\S]*?)(\s*)$/.exec(text); }

// English sets ":" (and ";", "!", "?") against the word before it: a text of its
// own that begins with one (the rest of "<b>Anime</b> : …") drops the French space.
function englishLead(lead, en) {
  return /^[:;!?]/.test(en) ? lead.replace(/[ \u00a0\u202f]+$/, '') : lead;
}

function T(text) {
  if (I18N.lang !== 'en' || typeof text !== 'string' || !text) return text;
  const [, lead, core, trail] = splitSpace(text);
  if (!core) return text;
  let en = EN.get(core);
  if (en === undefined) {
    for (const [rx, rep] of RX) {
      const m = rx.exec(core);
      if (m) { en = rep(m); break; }
    }
  }
  return en === undefined ? text : englishLead(lead, en) + en + trail;
}

function TB(text) {
  if (typeof text !== 'string' || !text) return text;
  const [, lead, core, trail] = splitSpace(text);
  const fr = core ? FR.get(core) : undefined;
  return fr === undefined ? text : lead + fr + trail;
}

function LG(fr, en) { return I18N.lang === 'en' ? en : fr; }

// The language the user chose (common/storage.js), else the system's: French on a French system.
function chosenLang() {
  const stored = lsGet('tw_lang');
  if (stored === 'fr' || stored === 'en') return stored;
  return /^fr/i.test(navigator.language || '') ? 'fr' : 'en';
}
