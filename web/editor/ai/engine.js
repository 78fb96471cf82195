// Engine access from the editor: detection and the two key dialogs.
'use strict';

var LOCAL = false;      // the engine answered /api/status
var FALKEY = false;     // a fal.ai key is stored (or set in the environment)
var CLAUDEKEY = false;  // a Claude key is stored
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
  runHooks(ON_ENGINE, st);
  refreshAll();
}

// ---- key dialogs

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
    if (TW_DESKTOP) desktopAiState();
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

Object.assign(COMMANDS, {
  openFalKey: { buttons: ['bFalKey'], run: () => openDialog('keyModal', 'keyIn') },
  closeFalKey: { label: 'Fermer', buttons: ['bKeyClose'], run: () => closeDialog('keyModal', 'keyIn') },
  saveFalKey: { label: 'Enregistrer', buttons: ['bKeySave'], run: () => falKeySave() },
  openClaudeKey: { buttons: ['bClaudeKey'], run: () => { claudeKeyUI(); openDialog('claudeKeyModal', 'claudeKeyIn'); } },
  closeClaudeKey: { label: 'Fermer', buttons: ['bClaudeKeyClose'], run: () => closeDialog('claudeKeyModal', 'claudeKeyIn') },
  saveClaudeKey: { label: 'Enregistrer', buttons: ['bClaudeKeySave'], run: () => claudeKeySave() },
  removeClaudeKey: { label: 'Retirer la clé Claude', buttons: ['bClaudeKeyDel'], run: () => claudeKeySet('') },
  stopAI: { label: 'Arrêter', buttons: ['bAiStop'], run: () => aiStopRun() },
});

// Called once by boot: Enter in a key field.
function bindEngineUI() {
  // Enter in a key field saves, as its dialog's main button does.
  [['keyIn', falKeySave], ['claudeKeyIn', claudeKeySave]].forEach(function (pair) {
    $id(pair[0]).addEventListener('keydown', function (ev) { if (ev.key === 'Enter') return pair[1](); });
  });
}
