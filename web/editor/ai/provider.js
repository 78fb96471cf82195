// The AI layer every AI workflow goes through: provider choice, ask, answer
// parsing, errors, log, stop.
'use strict';

var sampleNS = null;    // AI provider: { json(prompt, options), limits() }
var aiCtl = null;       // abort controller of the latest ask made outside a run

var AI_MODELS = {
  quick: 'anthropic/claude-sonnet-5.5',
  default: 'anthropic/claude-sonnet-5.5',
  complex: 'anthropic/claude-opus-5.5',
};
var AI_MAX_IMAGES = 6;

var ERR = {
  not_granted: "Tu n'as pas autorisé l'IA pour cette page.",
  rate_limited: "Trop de demandes ou limite d'utilisation atteinte. Réessaie plus tard.",
  invalid_json: "La réponse de l'IA n'était pas lisible. Réessaie.",
  refused: "L'IA a refusé cette demande.",
  session_expired: 'Reconnecte-toi à Claude.',
  sampling_disabled: "L'IA n'est pas disponible pour ce compte.",
  images_unavailable: "Envoi d'images impossible ici.",
  prompt_too_large: "Projet trop gros pour l'IA.",
  upstream_error: "Problème de connexion avec l'IA. Réessaie.",
};

function setAiDisabled() {
  $id('bAiAnim').disabled = true;
  $id('bAiRig').disabled = true;
}

// Where the requests go and who pays: the engine sends them to Anthropic with a
// stored Claude key, else through fal.ai.
function desktopAiState() {
  $id('aiState').textContent = CLAUDEKEY
    ? LG("L'IA (Claude) passe directement par Anthropic avec ta clé Claude : chaque demande se paie sur ton compte Claude (Anthropic). Écris ton souhait ou clique « Générer le prompt parfait ».",
      'The AI (Claude) goes straight to Anthropic with your Claude key: each request is billed to your Claude (Anthropic) account. Write your wish or click "Generate the perfect prompt".')
    : LG("L'IA (Claude) passe par ta clé fal.ai : chaque demande coûte quelques centimes sur ton compte fal.ai. Écris ton souhait ou clique « Générer le prompt parfait ».",
      'The AI (Claude) runs through your fal.ai key: each request costs a few cents on your fal.ai account. Write your wish or click "Generate the perfect prompt".');
}

// Boot's provider step: the chat assistant's own model access, the engine inside the
// desktop window, or no AI. Returns a promise only the chat case needs.
function chooseAI() {
  var chat = window.claude;
  if (chat && typeof chat.use === 'function') return useChatAI(chat);
  if (TW_DESKTOP) {
    sampleNS = makeFalSample();
    desktopAiState();
    RELABEL.push(desktopAiState);
    ON_ENGINE.push(desktopAiState);
    return Promise.resolve();
  }
  $id('aiState').textContent = "L'IA marche quand Tarnwick est ouvert dans Claude. Tout le reste fonctionne ici.";
  setAiDisabled();
  return Promise.resolve();
}

function chatUse(chat, name) {
  return Promise.resolve().then(function () { return chat.use(name); });
}

function useChatAI(chat) {
  chatUse(chat, 'downloads').then(useDownloads, function () {});
  return chatUse(chat, 'sample').then(function (ns) {
    sampleNS = ns || null;
    if (!ns) {
      $id('aiState').textContent = "L'IA n'est pas disponible dans cette vue. Tout le reste fonctionne.";
      setAiDisabled();
      return;
    }
    return Promise.resolve().then(function () { return ns.limits(); }).catch(function () { return null; })
      .then(function (lim) {
        if (lim && lim.images) return;
        $id('aiState').textContent = "L'IA fonctionne, mais sans voir les images ici : la vérification visuelle est désactivée.";
        $id('aiPasses').value = '0';
        $id('aiPasses').dataset.noimg = '1';
      });
  }, function () {});
}

// A stored model id (set by hand for trials) wins over the tier's model.
function aiModel(tier) {
  var model = Object.prototype.hasOwnProperty.call(AI_MODELS, tier) ? AI_MODELS[tier] : AI_MODELS.default;
  try {
    var forced = localStorage.getItem('tw_ia_model');
    if (typeof forced === 'string' && forced.indexOf('anthropic/') === 0) model = forced;
  } catch (e) { /* storage unavailable: keep the tier's model */ }
  return model;
}

function blobToDataURL(blob) {
  return blob.arrayBuffer().then(function (buf) {
    var bytes = new Uint8Array(buf), bin = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return 'data:' + blob.type + ';base64,' + btoa(bin);
  });
}

function cancelled() { return { code: 'cancelled', message: 'cancelled' }; }

// Settles as soon as the signal aborts: a stop never waits for the engine's answer,
// which is dropped when it comes.
function untilAborted(p, signal) {
  if (!signal) return p;
  return new Promise((ok, fail) => {
    const stop = () => fail(cancelled());
    if (signal.aborted) return stop();
    signal.addEventListener('abort', stop, { once: true });
    p.then(ok, fail).finally(() => signal.removeEventListener('abort', stop));
  });
}

// The engine-backed provider. The engine call itself runs to its end: a stop
// before sending sends nothing, a stop meanwhile ends the ask (see ask).
function makeFalSample() {
  async function json(prompt, options) {
    var o = options || {};
    var images = [];
    var blobs = (o.images || []).slice(0, AI_MAX_IMAGES);
    for (var i = 0; i < blobs.length; i++) images.push(await blobToDataURL(blobs[i]));
    var model = aiModel(o.modelTier);
    if (o.signal && o.signal.aborted) throw cancelled();
    var r = await TW_API('/api/ia/claude', { prompt: prompt, images: images, model: model });
    return looseJSON(r && r.text != null ? r.text : '');
  }
  return { json: json, limits: function () { return Promise.resolve({ images: true }); } };
}

// A run's asks share its controller, so that no other request replaces it.
function ask(prompt, imgs, run) {
  var ctl = run ? run.ctl : (aiCtl = new AbortController());
  var text = String(prompt);
  if (I18N.lang === 'en') text += '\n\nWrite the "notes" text in English.';
  var options = { modelTier: $id('aiTier').value, signal: ctl.signal, cache: false };
  if (imgs && imgs.length && $id('aiPasses').dataset.noimg !== '1') options.images = imgs;
  // Only the chat case can leave no provider: the assistant refused its model access.
  if (!sampleNS) return Promise.reject({ code: 'sampling_disabled', message: 'sampling_disabled' });
  return untilAborted(sampleNS.json(text, options), ctl.signal);
}

// Models wrap their JSON in fences or prose: take the first fenced block, else the
// whole text, else its outermost braces.
function looseJSON(txt) {
  var t = String(txt == null ? '' : txt).trim();
  var fence = /```(?:json)?([\s\S]*?)```/.exec(t);
  if (fence) t = fence[1].trim();
  try { return JSON.parse(t); } catch (e) { /* try the braces */ }
  var a = t.indexOf('{'), b = t.lastIndexOf('}');
  if (a >= 0 && b > a) {
    try { return JSON.parse(t.slice(a, b + 1)); } catch (e) { /* unreadable */ }
  }
  throw { code: 'invalid_json', message: 'invalid_json' };
}

// A text already written for the user: a sentence (words ending with its full
// stop), or one that says it is an error.
function userSentence(text) {
  return /^(Erreur|Error)\b/.test(text) || (/\s/.test(text) && /[.!?…]$/.test(text));
}

function errMsg(e) {
  var code = e && e.code;
  if (code === 'cancelled') return T('Arrêté.');
  if (code && Object.prototype.hasOwnProperty.call(ERR, code)) return T(ERR[code]);
  var text = String(code || (e && e.message) || e);
  return serviceErrorText(text) || T(userSentence(text) ? text : 'Erreur : ' + text);
}

// Model answers and engine texts go in as text, never as markup.
function log(msg, cls) {
  var box = $id('aiLog');
  var line = document.createElement('div');
  line.textContent = String(msg);
  if (cls) line.className = cls;
  box.hidden = false;
  box.appendChild(line);
  box.scrollTop = box.scrollHeight;
}

function aiBusy(on) {
  $id('bAiAnim').disabled = !!on;
  $id('bAiRig').disabled = !!on;
  $id('bAiStop').hidden = !on;
}
