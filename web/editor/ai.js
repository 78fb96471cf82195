// Engine access from the editor (detection, key dialogs) and the AI layer every AI
// workflow goes through: provider choice, ask, answer parsing, errors, log, stop.

var LOCAL = false;      // the engine answered /api/status
var FALKEY = false;     // a fal.ai key is stored (or set in the environment)
var CLAUDEKEY = false;  // a Claude key is stored
var sampleNS = null;    // AI provider: { json(prompt, options), limits() }
var aiCtl = null;       // abort controller of the latest ask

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

var LOOPBACK_HOSTS = ['localhost', '127.0.0.1', '[::1]'];

function localApi(path, body) { return TW_API(path, body); }

// The engine is asked only where one can answer: inside the desktop window, or when
// the page comes from a server on this machine.
function engineReachable() {
  if (TW_DESKTOP) return true;
  return /^https?:$/.test(location.protocol) && LOOPBACK_HOSTS.indexOf(location.hostname) >= 0;
}

function detectLocal() {
  if (!engineReachable()) return Promise.resolve();
  return localApi('/api/status').then(engineFound, function () {});
}

function engineFound(st) {
  if (!st || !st.ok) return;
  LOCAL = true;
  FALKEY = !!st.key;
  CLAUDEKEY = !!st.claude_key;
  if (RELABEL.indexOf(claudeKeyUI) < 0) RELABEL.push(claudeKeyUI);
  ['bFalKey', 'bClaudeKey', 'aSon'].forEach(function (id) { $id(id).hidden = false; });
  $id('bFalKey').classList.toggle('primary', !FALKEY);
  // The generator, symbol and panel areas may not be in this page.
  if (typeof genSetup === 'function') {
    try { genSetup(); } catch (e) { console.error(e); }
  }
  if (typeof refreshAll === 'function') refreshAll();
}

// ---- key dialogs

function errText(e) { return e && e.message ? String(e.message) : String(e); }

function openDialog(id, inputId) {
  showModal(id);
  $id(inputId).focus();
}

// A key never stays in a field once its dialog is done with.
function closeDialog(id, inputId) {
  $id(inputId).value = '';
  hideModal(id);
}

function falKeySave() {
  return localApi('/api/key', { key: $id('keyIn').value }).then(function () {
    closeDialog('keyModal', 'keyIn');
    FALKEY = true;
    $id('bFalKey').classList.remove('primary');
    toast('Clé fal.ai enregistrée sur ton ordinateur.');
  }, function (e) { toast(errText(e)); });
}

function claudeKeyUI() {
  $id('claudeKeyState').textContent = CLAUDEKEY
    ? LG('✓ Une clé Claude est enregistrée : Claude passe directement par Anthropic.',
      '✓ A Claude key is saved: Claude goes directly through Anthropic.')
    : LG('Aucune clé Claude : Claude passe par fal.ai.', 'No Claude key: Claude goes through fal.ai.');
  $id('bClaudeKeyDel').hidden = !CLAUDEKEY;
}

function claudeKeySet(k) {
  return localApi('/api/claude/key', { key: k }).then(function (r) {
    CLAUDEKEY = !!(r && r.claude_key);
    closeDialog('claudeKeyModal', 'claudeKeyIn');
    toast(CLAUDEKEY
      ? LG('Clé Claude enregistrée sur ton ordinateur.', 'Claude key saved on your computer.')
      : LG('Clé Claude retirée : Claude repasse par fal.ai.', 'Claude key removed: Claude goes through fal.ai again.'));
  }, function (e) { toast(errText(e)); });
}

function claudeKeySave() {
  var k = $id('claudeKeyIn').value.trim();
  if (!k) {
    toast(LG("Colle d'abord ta clé Claude.", 'Paste your Claude key first.'));
    return Promise.resolve();
  }
  return claudeKeySet(k);
}

// Called once by boot: the header key buttons, both dialogs and the stop button.
function bindEngineUI() {
  var handlers = {
    bFalKey: function () { openDialog('keyModal', 'keyIn'); },
    bKeyClose: function () { closeDialog('keyModal', 'keyIn'); },
    bKeySave: falKeySave,
    bClaudeKey: function () { claudeKeyUI(); openDialog('claudeKeyModal', 'claudeKeyIn'); },
    bClaudeKeyClose: function () { closeDialog('claudeKeyModal', 'claudeKeyIn'); },
    bClaudeKeySave: claudeKeySave,
    bClaudeKeyDel: function () { return claudeKeySet(''); },
    bAiStop: function () { if (aiCtl) aiCtl.abort(); },
  };
  Object.keys(handlers).forEach(function (id) { $id(id).addEventListener('click', handlers[id]); });
  // Enter in a key field saves, as its dialog's main button does.
  [['keyIn', falKeySave], ['claudeKeyIn', claudeKeySave]].forEach(function (pair) {
    $id(pair[0]).addEventListener('keydown', function (ev) { if (ev.key === 'Enter') return pair[1](); });
  });
}

// ---- AI provider

function setAiDisabled() {
  $id('bAiAnim').disabled = true;
  $id('bAiRig').disabled = true;
}

function desktopAiState() {
  $id('aiState').textContent = LG(
    "L'IA (Claude) passe par ta clé fal.ai : chaque demande coûte quelques centimes sur ton compte fal.ai. Écris ton souhait ou clique « Générer le prompt parfait ».",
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
  chatUse(chat, 'downloads').then(function (ns) { downloadsNS = ns || null; }, function () {});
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

// The engine-backed provider. A stop cannot interrupt the engine call: it is noticed
// before sending and when the answer arrives, which is then dropped.
function makeFalSample() {
  async function json(prompt, options) {
    var o = options || {};
    var images = [];
    var blobs = (o.images || []).slice(0, AI_MAX_IMAGES);
    for (var i = 0; i < blobs.length; i++) images.push(await blobToDataURL(blobs[i]));
    var model = aiModel(o.modelTier);
    if (o.signal && o.signal.aborted) throw cancelled();
    var r = await TW_API('/api/ia/claude', { prompt: prompt, images: images, model: model });
    if (o.signal && o.signal.aborted) throw cancelled();
    return looseJSON(r && r.text != null ? r.text : '');
  }
  return { json: json, limits: function () { return Promise.resolve({ images: true }); } };
}

function ask(prompt, imgs) {
  aiCtl = new AbortController();
  var text = String(prompt);
  if (I18N.lang === 'en') text += '\n\nWrite the "notes" text in English.';
  var options = { modelTier: $id('aiTier').value, signal: aiCtl.signal, cache: false };
  if (imgs && imgs.length && $id('aiPasses').dataset.noimg !== '1') options.images = imgs;
  // Only the chat case can leave no provider: the assistant refused its model access.
  if (!sampleNS) return Promise.reject({ code: 'sampling_disabled', message: 'sampling_disabled' });
  return sampleNS.json(text, options);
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

function errMsg(e) {
  var code = e && e.code;
  if (code === 'cancelled') return 'Arrêté.';
  if (code && Object.prototype.hasOwnProperty.call(ERR, code)) return ERR[code];
  return 'Erreur : ' + (code || (e && e.message) || e);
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
