// The editor's engine access and AI layer, over a small fake page.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadScripts, editorScripts, plain } = require('../lib/load.js');

function fakeElement(id) {
  const classes = new Set();
  const el = {
    id, hidden: false, disabled: false, value: '', textContent: '', className: '', dataset: {},
    children: [], scrollTop: 0, scrollHeight: 0, listeners: {},
    classList: {
      toggle: (c, on) => (on ? classes.add(c) : classes.delete(c)),
      remove: (c) => classes.delete(c),
      contains: (c) => classes.has(c),
    },
    appendChild(child) { this.children.push(child); this.scrollHeight += 10; },
    addEventListener(type, fn) { this.listeners[type] = fn; },
    // Bound buttons run their command as the page's one click listener does.
    click() { return this.listeners.click ? this.listeners.click() : doc.ctx.clickCommand(this); },
    closest(sel) { return sel === '#' + id ? this : null; },
    focus() { doc.focused = id; },
    showModal() { this.open = true; },
    close() { this.open = false; },
  };
  return el;
}
let doc;

const HIDDEN_AT_LOAD = ['bFalKey', 'bClaudeKey', 'aSon', 'keyModal', 'claudeKeyModal', 'aiLog', 'bAiStop', 'bClaudeKeyDel'];

// Loads ai.js with a fake page; `api` answers engine calls and records them.
function page({ api = async () => ({}), desktop = false, host = 'file', lang = 'fr', stored = {}, claude } = {}) {
  const els = {};
  doc = {
    focused: null,
    getElementById: (id) => (els[id] ||= Object.assign(fakeElement(id), { hidden: HIDDEN_AT_LOAD.includes(id) })),
    createElement: (tag) => fakeElement(tag),
  };
  doc.getElementById('aiTier').value = 'default';
  doc.getElementById('aiPasses').value = '2';
  const calls = [], toasts = [], counts = { refreshAll: 0 };
  const [protocol, hostname] = host === 'file' ? ['file:', ''] : ['http:', host];
  const ctx = loadScripts(editorScripts(['core', 'io', 'ui', 'ai']), {
    document: doc,
    location: { protocol, hostname },
    localStorage: { getItem: (k) => { if (stored === 'broken') throw new Error('denied'); return stored[k] ?? null; } },
    TW_DESKTOP: desktop,
    TW_API: async (path, body) => { calls.push(plain({ path, body })); return api(path, body); },
    AbortController, Blob, btoa,
  });
  doc.ctx = ctx;
  ctx.I18N.lang = lang;
  ctx.toast = (m) => toasts.push(m);
  ctx.refreshAll = () => { counts.refreshAll++; };
  ctx.window = claude ? { claude } : {};
  ctx.bindEngineUI();
  return { ctx, els: doc.getElementById, calls, toasts, counts };
}

async function failure(p) {
  try { await p; } catch (e) { return e; }
  assert.fail('expected a failure');
}

test('looseJSON reads fenced, wrapped and bare answers', () => {
  const { ctx } = page();
  const cases = [
    ['```json\n{"a":1}\n```', { a: 1 }],
    ['Voici :\n```\n[1,2]\n```\nBon courage', [1, 2]],
    ['Here is the rig {"bones":[{"n":"a"}]} as asked.', { bones: [{ n: 'a' }] }],
    ['  [1, {"b": 2}]  ', [1, { b: 2 }]],
    ['"texte"', 'texte'],
    ['```json {"first":1}``` then ```json {"second":2}```', { first: 1 }],
    ['{"outer":{"inner":{}}}', { outer: { inner: {} } }],
  ];
  for (const [txt, want] of cases) assert.deepEqual(plain(ctx.looseJSON(txt)), want, txt);
});

test('looseJSON throws invalid_json when nothing reads', () => {
  const { ctx } = page();
  // two separate objects: the outer braces do not make one value
  for (const txt of ['pas de JSON ici', '', null, undefined, '{"a":1} puis {"b":2}', '} avant {', '```json\nnope\n```']) {
    assert.deepEqual(plain(failSync(() => ctx.looseJSON(txt))), { code: 'invalid_json', message: 'invalid_json' }, String(txt));
  }
});
function failSync(fn) {
  try { fn(); } catch (e) { return e; }
  assert.fail('expected a throw');
}

test('errMsg gives one line for each kind of failure', () => {
  const { ctx } = page();
  const cases = [
    [{ code: 'cancelled' }, 'Arrêté.'],
    [{ code: 'invalid_json', message: 'invalid_json' }, "La réponse de l'IA n'était pas lisible. Réessaie."],
    [{ code: 'not_granted' }, "Tu n'as pas autorisé l'IA pour cette page."],
    [{ code: 'rate_limited' }, "Trop de demandes ou limite d'utilisation atteinte. Réessaie plus tard."],
    [{ code: 'refused' }, "L'IA a refusé cette demande."],
    [{ code: 'session_expired' }, 'Reconnecte-toi à Claude.'],
    [{ code: 'sampling_disabled' }, "L'IA n'est pas disponible pour ce compte."],
    [{ code: 'images_unavailable' }, "Envoi d'images impossible ici."],
    [{ code: 'prompt_too_large' }, "Projet trop gros pour l'IA."],
    [{ code: 'upstream_error' }, "Problème de connexion avec l'IA. Réessaie."],
    [{ code: 'weird', message: 'x' }, 'Erreur : weird'],
    [{ code: 'toString' }, 'Erreur : toString'],
    [new Error('Verrou indisponible'), 'Erreur : Verrou indisponible'],
    ['texte brut', 'Erreur : texte brut'],
  ];
  for (const [e, want] of cases) assert.equal(ctx.errMsg(e), want, JSON.stringify(e));
});

test('a text already written for the user is shown without a second "Erreur : "', () => {
  const { ctx } = page();
  const cases = [
    ['Erreur 5', 'Erreur 5'],
    ['Erreur : Demande vide.', 'Erreur : Demande vide.'],
    ['Demande vide.', 'Demande vide.'],
    ["Clé fal.ai manquante : clique sur « Clé fal.ai » et colle ta clé.", "Clé fal.ai manquante : clique sur « Clé fal.ai » et colle ta clé."],
    ['« bras » introuvable.', '« bras » introuvable.'],
    ["fal.ai n'a pas renvoyé d'image.", "fal.ai n'a pas renvoyé d'image."],
    ['Image illisible.', 'Image illisible.'],
    ['invalid_json.', 'Erreur : invalid_json.'],
    ['fal.ai down', 'Erreur : fal.ai down'],
    ['prompt trop court', 'Erreur : prompt trop court'],
  ];
  for (const [text, want] of cases) assert.equal(ctx.errMsg(new Error(text)), want, text);
});

// The engine's sentences about a service, as its clients word them, then the
// start of the service's body.
const ANTHROPIC_500 = 'Claude a répondu 500 : {"type": "error", "error": {"type": "api_error", "message": "Internal server error"}}';
const SERVICE_CASES = [
  [ANTHROPIC_500,
    "Claude a échoué : panne du service (500, « Internal server error ») ; réessaie dans un moment.",
    'Claude failed: service failure (500, “Internal server error”); try again in a moment.'],
  ['fal.ai a répondu 502 : <html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad Gateway</h1></center></body></html>',
    'fal.ai a échoué : panne du service (502) ; réessaie dans un moment.',
    'fal.ai failed: service failure (502); try again in a moment.'],
  ['Claude a répondu 529 : {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}',
    'Claude a échoué : service surchargé (529, « Overloaded ») ; réessaie dans quelques minutes.',
    'Claude failed: service overloaded (529, “Overloaded”); try again in a few minutes.'],
  // cut short by the engine: the message is still read, never the body
  ['Claude a répondu 400 : {"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long: 300000 tokens"},"request_id":"req_' + 'x'.repeat(600),
    'Claude a échoué : demande refusée (400, « prompt is too long: 300000 tokens ») ; change la demande ou réessaie.',
    'Claude failed: request refused (400, “prompt is too long: 300000 tokens”); change the request or try again.'],
  ['fal.ai a répondu 422 : {"detail": [{"loc": ["body", "prompt"], "msg": "field required", "type": "value_error.missing"}]}',
    'fal.ai a échoué : demande refusée (422, « field required ») ; change la demande ou réessaie.',
    'fal.ai failed: request refused (422, “field required”); change the request or try again.'],
  ['fal.ai a répondu 500 : panne',
    'fal.ai a échoué : panne du service (500) ; réessaie dans un moment.',
    'fal.ai failed: service failure (500); try again in a moment.'],
  ['Anthropic refuse la clé Claude (vérifie-la sur https://console.anthropic.com). {"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}}',
    'Claude a échoué : clé refusée (« invalid x-api-key ») ; vérifie ta clé Claude (bouton « Clé Claude ») sur console.anthropic.com.',
    'Claude failed: key refused (“invalid x-api-key”); check your Claude key ("Claude key" button) on console.anthropic.com.'],
  ['Plus de crédit sur ton compte Claude (https://console.anthropic.com → Billing). ',
    'Claude a échoué : plus de crédit (402) ; ajoute du crédit sur console.anthropic.com (Billing), puis réessaie.',
    'Claude failed: no credit left (402); add credit on console.anthropic.com (Billing), then try again.'],
  ['Claude est trop sollicité ou ta limite est atteinte : réessaie dans une minute. {"error":{"message":"rate limited"}}',
    'Claude a échoué : trop de demandes ou limite atteinte (429, « rate limited ») ; réessaie dans une minute.',
    'Claude failed: too many requests or limit reached (429, “rate limited”); try again in a minute.'],
  ['fal.ai refuse la clé (vérifie-la, ou ton crédit sur fal.ai). {"detail": "Invalid <b>key</b>"}',
    'fal.ai a échoué : clé refusée ; vérifie ta clé fal.ai (bouton « Clé fal.ai ») et ton crédit sur fal.ai.',
    'fal.ai failed: key refused; check your fal.ai key ("fal.ai key" button) and your fal.ai credit.'],
  ['Impossible de joindre Claude : Could not resolve host: api.anthropic.com',
    'Claude a échoué : service injoignable ; vérifie ta connexion à Internet, puis réessaie.',
    'Claude failed: service unreachable; check your Internet connection, then try again.'],
  ['Réponse illisible de fal.ai : Failed to read JSON: syntax error',
    'fal.ai a échoué : réponse illisible ; réessaie.',
    'fal.ai failed: unreadable reply; try again.'],
  // the loopback server's reply without a text of its own
  ['Erreur 502',
    'Le moteur Tarnwick a échoué : panne du service (502) ; réessaie dans un moment.',
    'The Tarnwick engine failed: service failure (502); try again in a moment.'],
];

test('a service failure reads as one sentence in the page\'s language, never its raw body', () => {
  for (const lang of ['fr', 'en']) {
    const { ctx } = page({ lang });
    for (const [engine, fr, en] of SERVICE_CASES) {
      const want = lang === 'fr' ? fr : en;
      assert.equal(ctx.errMsg(new Error(engine)), want, engine);
      assert.equal(ctx.errText(new Error(engine)), want, 'the key dialogs and piece completion too');
    }
  }
  const { ctx } = page();
  // the engine's own sentences are in English on the English page
  const en = page({ lang: 'en' }).ctx;
  assert.equal(en.errMsg(new Error('Clé fal.ai manquante : clique sur « Clé fal.ai » et colle ta clé.')), 'No fal.ai key: click “fal.ai key” and paste your key.');
  const long = ctx.errMsg(new Error('Claude a répondu 500 : {"error":{"message":"' + 'm'.repeat(500) + '"}}'));
  assert.ok(long.length < 300 && long.includes('m…'), 'a long message is cut');
});

test('detectLocal stays silent where no engine can answer', async () => {
  for (const opts of [{ host: 'file' }, { host: 'example.com' }, { host: '127.0.0.2' }]) {
    const { ctx, calls, els } = page(opts);
    await ctx.detectLocal();
    assert.deepEqual(calls, [], opts.host);
    assert.equal(els('bFalKey').hidden, true);
  }
});

test('detectLocal asks /api/status on loopback and in the desktop window', async () => {
  for (const opts of [{ host: 'localhost' }, { host: '127.0.0.1' }, { host: '[::1]' }, { desktop: true }]) {
    const { ctx, calls, els, counts } = page({ ...opts, api: async () => ({ ok: true, key: false, claude_key: true }) });
    await ctx.detectLocal();
    assert.deepEqual(calls, [{ path: '/api/status' }], JSON.stringify(opts));
    assert.deepEqual([ctx.LOCAL, ctx.FALKEY, ctx.CLAUDEKEY], [true, false, true]);
    for (const id of ['bFalKey', 'bClaudeKey', 'aSon']) assert.equal(els(id).hidden, false, id);
    assert.equal(els('bFalKey').classList.contains('primary'), true);
    assert.equal(counts.refreshAll, 1);
    assert.equal(ctx.$('RELABEL.length'), 1);
  }
});

test('a status that fails or lacks ok shows nothing', async () => {
  const replies = [async () => { throw new Error('Erreur 500'); }, async () => ({}), async () => ({ ok: false, key: true }), async () => null];
  for (const api of replies) {
    const { ctx, els } = page({ host: '127.0.0.1', api });
    await ctx.detectLocal();
    assert.equal(ctx.LOCAL, false);
    assert.equal(els('bFalKey').hidden, true);
  }
});

test('a failing generator setup does not stop detection', async () => {
  const { ctx, els, counts } = page({ desktop: true, api: async () => ({ ok: true, key: true }) });
  const errors = [];
  ctx.$('ON_ENGINE').push(() => { throw new Error('boom'); });
  ctx.console = { error: (e) => errors.push(e.message) };
  await ctx.detectLocal();
  assert.deepEqual(errors, ['boom']);
  assert.equal(els('bFalKey').classList.contains('primary'), false);
  assert.equal(counts.refreshAll, 1);
});

test('fal.ai key dialog: saved key leaves the field, refused key stays', async () => {
  let refuse = true;
  const { ctx, els, calls, toasts } = page({
    desktop: true,
    api: async (path) => {
      if (path === '/api/status') return { ok: true, key: false };
      if (refuse) throw new Error('Cette clé paraît incomplète.');
      return { ok: true };
    },
  });
  await ctx.detectLocal();
  els('bFalKey').click();
  assert.equal(els('keyModal').hidden, false);
  assert.equal(doc.focused, 'keyIn');
  els('keyIn').value = ' court ';
  await els('bKeySave').click();
  assert.deepEqual(calls.at(-1), { path: '/api/key', body: { key: ' court ' } });
  assert.deepEqual([toasts.at(-1), els('keyModal').hidden, els('keyIn').value, ctx.FALKEY], ['Cette clé paraît incomplète.', false, ' court ', false]);
  refuse = false;
  els('keyIn').value = 'a-long-enough-key';
  els('keyIn').listeners.keydown({ key: 'a' });
  assert.equal(calls.at(-1).body.key, ' court ', 'only Enter saves');
  await els('keyIn').listeners.keydown({ key: 'Enter' });
  assert.deepEqual([toasts.at(-1), els('keyModal').hidden, els('keyIn').value, ctx.FALKEY],
    ['Clé fal.ai enregistrée sur ton ordinateur.', true, '', true]);
  assert.equal(els('bFalKey').classList.contains('primary'), false);
});

test('closing a key dialog empties its field', () => {
  const { els } = page({ desktop: true });
  for (const [open, close, modal, input] of [['bFalKey', 'bKeyClose', 'keyModal', 'keyIn'], ['bClaudeKey', 'bClaudeKeyClose', 'claudeKeyModal', 'claudeKeyIn']]) {
    els(open).click();
    els(input).value = 'secret-typed';
    els(close).click();
    assert.deepEqual([els(modal).hidden, els(input).value], [true, ''], modal);
  }
});

test('Claude key dialog: state line, save, refusal, removal', async () => {
  const { ctx, els, calls, toasts } = page({
    desktop: true, lang: 'en',
    api: async (path, body) => {
      if (body.key && body.key.length < 20) throw new Error("Ce n'est pas une clé Claude.");
      return { ok: true, claude_key: body.key !== '' };
    },
  });
  els('bClaudeKey').click();
  assert.equal(els('claudeKeyState').textContent, 'No Claude key: Claude goes through fal.ai.');
  assert.equal(els('bClaudeKeyDel').hidden, true);
  assert.equal(doc.focused, 'claudeKeyIn');

  els('claudeKeyIn').value = '   ';
  await els('bClaudeKeySave').click();
  assert.deepEqual([calls.length, toasts.at(-1)], [0, 'Paste your Claude key first.']);

  els('claudeKeyIn').value = 'sk-ant-short';
  await els('bClaudeKeySave').click();
  assert.deepEqual([toasts.at(-1), els('claudeKeyModal').hidden, els('claudeKeyIn').value, ctx.CLAUDEKEY],
    ["Ce n'est pas une clé Claude.", false, 'sk-ant-short', false]);

  els('claudeKeyIn').value = '  sk-ant-0123456789abcdefghij  ';
  await els('bClaudeKeySave').click();
  assert.deepEqual(calls.at(-1), { path: '/api/claude/key', body: { key: 'sk-ant-0123456789abcdefghij' } });
  assert.deepEqual([toasts.at(-1), els('claudeKeyModal').hidden, els('claudeKeyIn').value, ctx.CLAUDEKEY],
    ['Claude key saved on your computer.', true, '', true]);

  els('bClaudeKey').click();
  assert.equal(els('claudeKeyState').textContent, '✓ A Claude key is saved: Claude goes directly through Anthropic.');
  assert.equal(els('bClaudeKeyDel').hidden, false);
  ctx.I18N.lang = 'fr';
  await els('bClaudeKeyDel').click();
  assert.deepEqual(calls.at(-1), { path: '/api/claude/key', body: { key: '' } });
  assert.deepEqual([toasts.at(-1), ctx.CLAUDEKEY], ['Clé Claude retirée : Claude repasse par fal.ai.', false]);
  els('bClaudeKey').click();
  assert.equal(els('claudeKeyState').textContent, 'Aucune clé Claude : Claude passe par fal.ai.');
  assert.equal(els('bClaudeKeyDel').hidden, true);
});

test('provider choice: desktop, chat assistant, nothing', async () => {
  const desk = page({ desktop: true });
  await desk.ctx.chooseAI();
  assert.ok(desk.ctx.sampleNS && typeof desk.ctx.sampleNS.json === 'function');
  assert.match(desk.els('aiState').textContent, /^L'IA \(Claude\) passe par ta clé fal\.ai/);
  assert.equal(desk.els('bAiAnim').disabled, false);

  for (const opts of [{}, { host: '127.0.0.1' }]) {
    const none = page(opts);
    await none.ctx.chooseAI();
    assert.equal(none.ctx.sampleNS, null);
    assert.equal(none.els('aiState').textContent, "L'IA marche quand Tarnwick est ouvert dans Claude. Tout le reste fonctionne ici.");
    assert.deepEqual([none.els('bAiAnim').disabled, none.els('bAiRig').disabled], [true, true]);
  }
});

test('chat assistant: sampling, missing sampling, no images, refusals', async () => {
  const sample = (limits) => ({ json: async () => ({}), limits });
  const cases = [
    { sample: async () => sample(async () => ({ images: true })), state: 'initial', passes: '2', disabled: false, ns: true },
    { sample: async () => sample(async () => ({ images: false })), state: "L'IA fonctionne, mais sans voir les images ici : la vérification visuelle est désactivée.", passes: '0', noimg: '1', disabled: false, ns: true },
    { sample: async () => sample(async () => { throw new Error('x'); }), state: "L'IA fonctionne, mais sans voir les images ici : la vérification visuelle est désactivée.", passes: '0', noimg: '1', disabled: false, ns: true },
    { sample: async () => null, state: "L'IA n'est pas disponible dans cette vue. Tout le reste fonctionne.", passes: '2', disabled: true, ns: false },
    { sample: async () => { throw { code: 'not_granted' }; }, state: 'initial', passes: '2', disabled: false, ns: false },
  ];
  for (const c of cases) {
    const downloads = { save: async () => true };
    const claude = { use: (name) => (name === 'downloads' ? Promise.resolve(downloads) : c.sample()) };
    const p = page({ desktop: true, claude });
    p.els('aiState').textContent = 'initial';
    await p.ctx.chooseAI();
    assert.equal(p.els('aiState').textContent, c.state);
    assert.equal(p.els('aiPasses').value, c.passes);
    assert.equal(p.els('aiPasses').dataset.noimg, c.noimg);
    assert.equal(p.els('bAiAnim').disabled, c.disabled);
    assert.equal(!!p.ctx.sampleNS, c.ns);
    assert.equal(p.ctx.downloadsNS, downloads);
  }
});

// A PNG-looking blob whose bytes tell which one it is.
const blob = (i) => new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47, i])], { type: 'image/png' });

test('the engine-backed provider sends at most six images and the tier model', async () => {
  const p = page({ desktop: true, api: async () => ({ text: 'Voilà : {"ok":1}' }) });
  p.ctx.chooseAI();
  p.els('aiTier').value = 'complex';
  const imgs = Array.from({ length: 8 }, (_, i) => blob(i));
  assert.deepEqual(plain(await p.ctx.ask('Anime-le', imgs)), { ok: 1 });
  const { path, body } = p.calls[0];
  assert.equal(path, '/api/ia/claude');
  assert.equal(body.prompt, 'Anime-le');
  assert.equal(body.model, 'anthropic/claude-opus-5.5');
  assert.deepEqual(body.images, imgs.slice(0, 6).map((_, i) => 'data:image/png;base64,' + Buffer.from([0x89, 0x50, 0x4e, 0x47, i]).toString('base64')));
});

test('model choice: tier table, unknown tier, stored override', async () => {
  const cases = [
    { tier: 'quick', stored: {}, model: 'anthropic/claude-sonnet-5.5' },
    { tier: 'complex', stored: {}, model: 'anthropic/claude-opus-5.5' },
    { tier: 'bogus', stored: {}, model: 'anthropic/claude-sonnet-5.5' },
    { tier: 'quick', stored: { tw_ia_model: 'anthropic/claude-opus-5.5' }, model: 'anthropic/claude-opus-5.5' },
    { tier: 'quick', stored: { tw_ia_model: 'openai/gpt' }, model: 'anthropic/claude-sonnet-5.5' },
    { tier: 'complex', stored: 'broken', model: 'anthropic/claude-opus-5.5' },
  ];
  for (const c of cases) {
    const p = page({ desktop: true, stored: c.stored, api: async () => ({ text: '{}' }) });
    p.ctx.chooseAI();
    p.els('aiTier').value = c.tier;
    await p.ctx.ask('x');
    assert.equal(p.calls[0].body.model, c.model, JSON.stringify(c));
    assert.deepEqual(p.calls[0].body.images, []);
  }
});

test('ask: English line, images withheld by the noimg flag, options', async () => {
  let seen;
  const p = page({ lang: 'en' });
  p.ctx.sampleNS = { json: async (prompt, o) => { seen = { prompt, o }; return 1; } };
  p.els('aiPasses').dataset.noimg = '1';
  await p.ctx.ask('Animate', [blob(1)]);
  assert.equal(seen.prompt, 'Animate\n\nWrite the "notes" text in English.');
  assert.deepEqual(Object.keys(seen.o).sort(), ['cache', 'modelTier', 'signal']);
  assert.deepEqual([seen.o.modelTier, seen.o.cache, seen.o.signal === p.ctx.aiCtl.signal], ['default', false, true]);
  delete p.els('aiPasses').dataset.noimg;
  await p.ctx.ask('Animate', [blob(1)]);
  assert.equal(seen.o.images.length, 1);
  await p.ctx.ask('Animate', []);
  assert.equal('images' in seen.o, false);
});

test('ask without a provider fails through errMsg', async () => {
  const p = page();
  const e = await failure(p.ctx.ask('x'));
  assert.equal(p.ctx.errMsg(e), "L'IA n'est pas disponible pour ce compte.");
});

test('stop before the call sends nothing; stop during the call drops the answer', async () => {
  const before = page({ desktop: true, api: async () => ({ text: '{}' }) });
  before.ctx.chooseAI();
  // the images are converted first, then the signal is looked at
  const p1 = before.ctx.ask('x', [blob(1)]);
  before.els('bAiStop').click();
  assert.equal(before.ctx.errMsg(await failure(p1)), 'Arrêté.');
  assert.deepEqual(before.calls, []);

  let release;
  const during = page({ desktop: true, api: () => new Promise((r) => { release = r; }) });
  during.ctx.chooseAI();
  const p2 = during.ctx.ask('x');
  await new Promise((r) => setImmediate(r));
  assert.equal(during.calls.length, 1);
  during.els('bAiStop').click();
  release({ text: '{"late":true}' });
  assert.deepEqual(plain(await failure(p2)), { code: 'cancelled', message: 'cancelled' });

  // the stop button aims at the latest request only
  const latest = page({ desktop: true, api: async () => ({ text: '{"n":2}' }) });
  latest.ctx.chooseAI();
  latest.ctx.ask('one');
  const firstCtl = latest.ctx.aiCtl;
  const second = latest.ctx.ask('two');
  latest.els('bAiStop').click();
  assert.equal(firstCtl.signal.aborted, false);
  await failure(second);
});

test('an empty or missing answer text is invalid JSON', async () => {
  for (const reply of [{}, { text: '' }, null]) {
    const p = page({ desktop: true, api: async () => reply });
    p.ctx.chooseAI();
    assert.equal(p.ctx.errMsg(await failure(p.ctx.ask('x'))), "La réponse de l'IA n'était pas lisible. Réessaie.");
  }
});

test('log writes text lines, never markup, and aiBusy swaps the buttons', () => {
  const { ctx, els } = page();
  ctx.log('<img src=x onerror=alert(1)>', 'bad');
  ctx.log('Squelette prêt');
  const box = els('aiLog');
  assert.equal(box.hidden, false);
  assert.deepEqual(box.children.map((l) => [l.textContent, l.className]), [['<img src=x onerror=alert(1)>', 'bad'], ['Squelette prêt', '']]);
  assert.equal(box.scrollTop, box.scrollHeight);
  ctx.aiBusy(true);
  assert.deepEqual([els('bAiAnim').disabled, els('bAiRig').disabled, els('bAiStop').hidden], [true, true, false]);
  ctx.aiBusy(false);
  assert.deepEqual([els('bAiAnim').disabled, els('bAiRig').disabled, els('bAiStop').hidden], [false, false, true]);
});
