// The engine words a service's failure in French and follows it with the start of
// the service's body ("Claude a répondu 500 : {…}", the HTML of a proxy's 502).
// Reworded here as one sentence in the page's language: the service, why, the
// status and the service's own message when its reply carries one, and what to try.
'use strict';

// The engine's sentences, each giving the service, the status when it is known,
// the kind of failure, and what follows it (the body, or a transport detail).
var SERVICE_FAILURES = [
  [/^(Claude|fal\.ai) a répondu (\d{3}) : ([\s\S]*)$/, (m) => ({ service: m[1], status: +m[2], body: m[3] })],
  [/^Anthropic refuse la clé Claude \([^)]*\)\. ?([\s\S]*)$/, (m) => ({ service: 'Claude', kind: 'key', body: m[1] })],
  [/^Plus de crédit sur ton compte Claude \([^)]*\)\. ?([\s\S]*)$/, (m) => ({ service: 'Claude', status: 402, body: m[1] })],
  [/^Claude est trop sollicité ou ta limite est atteinte : réessaie dans une minute\. ?([\s\S]*)$/, (m) => ({ service: 'Claude', status: 429, body: m[1] })],
  [/^fal\.ai refuse la clé \([^)]*\)\. ?([\s\S]*)$/, (m) => ({ service: 'fal.ai', kind: 'key', body: m[1] })],
  [/^Impossible de joindre (Claude|fal\.ai) : ([\s\S]*)$/, (m) => ({ service: m[1], kind: 'unreachable', detail: m[2] })],
  [/^Réponse illisible de (Claude|fal\.ai) : ([\s\S]*)$/, (m) => ({ service: m[1], kind: 'unreadable' })],
  // The engine itself, when its reply carried no text of its own.
  [/^Erreur (\d{3})$/, (m) => ({ service: 'engine', status: +m[1] })],
];

var SERVICE_MESSAGE_CHARS = 200;

function serviceKind(status) {
  if (status === 401 || status === 403) return 'key';
  if (status === 402) return 'credit';
  if (status === 429) return 'busy';
  if (status === 529) return 'overloaded';
  if (status === 413) return 'too_large';
  return status >= 500 ? 'down' : 'refused';
}

// Why, then what to try, per kind: [fr, en] each.
var SERVICE_TEXTS = {
  key: { why: ['clé refusée', 'key refused'], fal: ['vérifie ta clé fal.ai (bouton « Clé fal.ai ») et ton crédit sur fal.ai', 'check your fal.ai key ("fal.ai key" button) and your fal.ai credit'],
    claude: ['vérifie ta clé Claude (bouton « Clé Claude ») sur console.anthropic.com', 'check your Claude key ("Claude key" button) on console.anthropic.com'] },
  credit: { why: ['plus de crédit', 'no credit left'], all: ['ajoute du crédit sur console.anthropic.com (Billing), puis réessaie', 'add credit on console.anthropic.com (Billing), then try again'] },
  busy: { why: ['trop de demandes ou limite atteinte', 'too many requests or limit reached'], all: ['réessaie dans une minute', 'try again in a minute'] },
  overloaded: { why: ['service surchargé', 'service overloaded'], all: ['réessaie dans quelques minutes', 'try again in a few minutes'] },
  too_large: { why: ['demande trop grosse', 'request too large'], all: ['envoie moins d\'images ou un projet plus petit', 'send fewer pictures or a smaller project'] },
  down: { why: ['panne du service', 'service failure'], all: ['réessaie dans un moment', 'try again in a moment'] },
  refused: { why: ['demande refusée', 'request refused'], all: ['change la demande ou réessaie', 'change the request or try again'] },
  unreachable: { why: ['service injoignable', 'service unreachable'], all: ['vérifie ta connexion à Internet, puis réessaie', 'check your Internet connection, then try again'] },
  unreadable: { why: ['réponse illisible', 'unreadable reply'], all: ['réessaie', 'try again'] },
};

function oneLine(text) {
  const t = String(text).replace(/\s+/g, ' ').trim();
  return t.length > SERVICE_MESSAGE_CHARS ? t.slice(0, SERVICE_MESSAGE_CHARS - 1) + '…' : t;
}

function messageOf(v) {
  if (!v || typeof v !== 'object') return '';
  const e = v.error;
  if (e && typeof e === 'object' && typeof e.message === 'string') return e.message;
  for (const k of ['message', 'detail', 'error']) if (typeof v[k] === 'string') return v[k];
  const first = Array.isArray(v.detail) ? v.detail[0] : null;
  return first && typeof first.msg === 'string' ? first.msg : '';
}

// The message a JSON body gives, also from a body the engine cut short; never
// the body itself, never markup.
function serviceMessage(body) {
  const text = String(body || '').trim();
  if (!text.startsWith('{')) return '';
  let msg = '';
  try {
    msg = messageOf(JSON.parse(text));
  } catch (e) {
    const m = /"message"\s*:\s*"((?:[^"\\]|\\.)*)"/.exec(text);
    try { msg = m ? JSON.parse('"' + m[1] + '"') : ''; } catch (e2) { msg = ''; }
  }
  return /<[a-z!/]/i.test(msg) ? '' : oneLine(msg);
}

// The failure an engine text reports about a service, or null.
function serviceFailure(text) {
  for (const [rx, read] of SERVICE_FAILURES) {
    const m = rx.exec(String(text));
    if (!m) continue;
    const f = read(m);
    return { service: f.service, status: f.status || null, kind: f.kind || serviceKind(f.status), message: serviceMessage(f.body) };
  }
  return null;
}

function serviceSentence(f) {
  const t = SERVICE_TEXTS[f.kind];
  const advice = t.all || (f.service === 'Claude' ? t.claude : t.fal);
  const fr = I18N.lang !== 'en';
  const pick = (pair) => pair[fr ? 0 : 1];
  const facts = [f.status, f.message && (fr ? '« ' + f.message + ' »' : '“' + f.message + '”')].filter(Boolean).join(', ');
  const who = f.service === 'engine' ? pick(['Le moteur Tarnwick', 'The Tarnwick engine']) : f.service;
  return who + (fr ? ' a échoué : ' : ' failed: ') + pick(t.why) + (facts ? ' (' + facts + ')' : '') +
    (fr ? ' ; ' : '; ') + pick(advice) + '.';
}

// The user's sentence for an engine text about a service, or null for any other text.
function serviceErrorText(text) {
  const f = serviceFailure(text);
  return f ? serviceSentence(f) : null;
}

// A keyring failure is what could not be done, ", car ", then why and what to do.
var KEYRING_FAILURES = {
  "La clé n'a pas été enregistrée": 'The key was not saved',
  "La clé n'a pas été retirée": 'The key was not removed',
  "La clé fal.ai n'a pas pu être lue": 'The fal.ai key could not be read',
  "La clé Claude n'a pas pu être lue": 'The Claude key could not be read',
};
var KEYRING_REASONS = {
  'le trousseau du système ne répond pas : redémarre-le (gnome-keyring ou KWallet) ou rouvre ta session, puis réessaie.':
    'the system keyring is not answering: restart it (gnome-keyring or KWallet) or log in again, then try again.',
  'le trousseau du système est verrouillé : déverrouille-le (dans « Mots de passe et clés », ou en rouvrant ta session), puis réessaie.':
    'the system keyring is locked: unlock it (in “Passwords and Keys”, or by logging in again), then try again.',
  "il n'y a pas de bus de session D-Bus, donc pas de trousseau du système : lance Tarnwick depuis ta session de bureau, ou mets la clé dans l'environnement (FAL_KEY, ANTHROPIC_API_KEY).":
    'there is no D-Bus session bus, so no system keyring: start Tarnwick from your desktop session, or put the key in the environment (FAL_KEY, ANTHROPIC_API_KEY).',
  'aucun trousseau du système ne tourne dans ta session : démarre-le (gnome-keyring ou KWallet), puis réessaie.':
    'no system keyring is running in your session: start it (gnome-keyring or KWallet), then try again.',
  "le trousseau du système a refusé la demande : vérifie qu'il est démarré et déverrouillé, puis réessaie.":
    'the system keyring refused the request: check that it is running and unlocked, then try again.',
};

// The engine's own sentences (keys, the sound library, backend.js), in English;
// what follows a ":" is the system's or the user's own text and stays as it is.
var ENGINE_SENTENCES = [
  [/^Réponse illisible du moteur\.$/, () => "The engine's reply could not be read."],
  [/^Ce nom existe déjà\.$/, () => 'This name is already taken.'],
  [/^Son introuvable : ([\s\S]*)$/, (m) => 'Sound not found: ' + m[1]],
  [/^Écris une description du bruitage\.$/, () => 'Write a description of the sound effect.'],
  [/^Écris une description de la musique\.$/, () => 'Write a description of the music.'],
  [/^fal\.ai n'a pas renvoyé de (son|musique)\.$/, (m) => 'fal.ai sent back no ' + (m[1] === 'son' ? 'sound.' : 'music.')],
  [/^Cette clé paraît incomplète\.$/, () => 'This key looks incomplete.'],
  [/^Cette clé contient des caractères invalides\.$/, () => 'This key holds characters that are not allowed.'],
  [/^Ce n'est pas une clé Claude : elle commence par « ([^»]*) »\.$/, (m) => 'This is not a Claude key: one starts with “' + m[1] + '”.'],
  [/^Clé fal\.ai manquante : clique sur « Clé fal\.ai » et colle ta clé\.$/, () => 'No fal.ai key: click “fal.ai key” and paste your key.'],
  [/^(La clé n'a pas été enregistrée|La clé n'a pas été retirée|La clé fal\.ai n'a pas pu être lue|La clé Claude n'a pas pu être lue), car ([\s\S]*)$/,
    (m) => KEYRING_FAILURES[m[1]] && KEYRING_REASONS[m[2]] ? KEYRING_FAILURES[m[1]] + ', because ' + KEYRING_REASONS[m[2]] : null],
  [/^Fichier trop volumineux : le téléchargement dépasse 300 Mo\.$/, () => 'File too large: the download is over 300 MB.'],
  [/^Réglage FAL_BASE inutilisable : « ([\s\S]*) » ne finit pas par « \/ », et le chemin du modèle s'y colle \(([\s\S]*)\)\. Ajoute le « \/ » final à FAL_BASE, puis relance Tarnwick\.$/,
    (m) => 'Unusable FAL_BASE setting: “' + m[1] + '” does not end with “/”, and the model path is glued to it (' + m[2] + '). Add the final “/” to FAL_BASE, then restart Tarnwick.'],
  [/^La corbeille « sons\/_corbeille » est un lien et non un dossier de la bibliothèque : ([\s\S]*)$/,
    (m) => 'The trash “sons/_corbeille” is a link, not a folder of the library: ' + m[1]],
  [/^L'avis de l'écoute est trop long ou trop imbriqué pour être gardé : rien n'a été changé\. Relance l'écoute\.$/,
    () => 'The listening verdict is too long or too deeply nested to keep: nothing was changed. Run the listening again.'],
  [/^Le modèle d'écoute n'a pas rendu d'avis \(sa réponse ne contient pas de texte\) : rien n'a été changé\. Relance l'écoute\.$/,
    () => 'The listening model gave no verdict (its reply holds no text): nothing was changed. Run the listening again.'],
  [/^L'index des sons deviendrait trop gros \(plus de 32 Mo ou trop imbriqué\) : rien n'a été enregistré\. Supprime des sons de la bibliothèque, puis réessaie\.$/,
    () => 'The sound index would grow too large (over 32 MB or too deeply nested): nothing was saved. Delete sounds from the library, then try again.'],
  [/^Le service a renvoyé autre chose qu'un son \(MP3, WAV ou OGG\) : réessaie ; si cela se répète, le service a peut-être un problème\.$/,
    () => 'The service sent back something that is not a sound (MP3, WAV or OGG): try again; if this happens again, the service may have a problem.'],
  [/^Mémoire réservée pleine : d'autres demandes tiennent déjà de gros fichiers\. Réessaie dans un instant\.$/,
    () => 'Reserved memory full: other requests already hold large files. Try again in a moment.'],
  [/^La bibliothèque de sons est occupée par une autre opération depuis trop longtemps : rien n'a été fait\. Réessaie dans un moment\.$/,
    () => 'The sound library has been busy with another operation for too long: nothing was done. Try again in a moment.'],
];

function engineSentence(text) {
  if (I18N.lang !== 'en') return null;
  for (const [rx, en] of ENGINE_SENTENCES) {
    const m = rx.exec(text);
    const english = m && en(m);
    if (english) return english;
  }
  return null;
}

// What the user reads for any failure, in the page's language: a service's
// reworded, the engine's own sentences, any other as it stands.
function errText(e) {
  var text = e && e.message ? String(e.message) : String(e);
  return serviceErrorText(text) || engineSentence(text) || text;
}
