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

// What the user reads for any failure, in the page's language: a service's
// reworded, the engine's own sentences (common/engine_sentences.js), any other as it stands.
function errText(e) {
  var text = e && e.message ? String(e.message) : String(e);
  return serviceErrorText(text) || T(text);
}
