// The one script that touches the page at load: binds the shell's controls and
// runs the start-up sequence.
'use strict';

function bindShell() {
  $id('bHelp').addEventListener('click', () => showModal('help'));
  $id('bHelpClose').addEventListener('click', () => hideModal('help'));
  document.querySelectorAll('#langSeg [data-l]').forEach((b) => b.addEventListener('click', () => setLang(b.dataset.l)));
}

function boot() {
  ensureModel();
  detectLocal();
  i18nObserve(document.body);
  startLang();
  firstRunHelp();
  chooseAI();
  window.addEventListener('resize', req);
  req();
}

bindShell();
bindFiles();
bindSpine();
bindEngineUI();
bindTimeline();
bindPlayback();
boot();
