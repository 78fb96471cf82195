// The one script that touches the page at load: binds the shell's controls and
// runs the start-up sequence.
'use strict';

function bindShell() {
  document.querySelectorAll('header.top, .tbar').forEach(tipShortened);
  bindCommands({ bHelp: 'showHelp', bHelpClose: 'hideHelp' });
  document.querySelectorAll('#langSeg [data-l]').forEach((b) => b.addEventListener('click', () => runCommand('setLang', b.dataset.l)));
}

function boot() {
  ensureModel();
  i18nObserve(document.body);
  startLang();
  setTool('move');
  refreshAll();
  setTimeout(fit, 50);
  detectLocal();
  firstRunHelp();
  chooseAI();
  window.addEventListener('resize', req);
  // The canvases read the theme when they draw: a switch of the system theme redraws them.
  matchMedia('(prefers-color-scheme: dark)').addEventListener('change', req);
  new ResizeObserver(req).observe($id('stageWrap'));
  markSaved();
  req();
}

bindShell();
bindDialogs();
bindFiles();
bindUnsaved();
bindEngineUI();
bindTimeline();
bindPlayback();
bindStage();
bindPanels();
bindCon();
bindOnion();
bindExportDialog();
bindAIWorkflows();
bindFillDialog();
bindFill();
publishScripting();
qaInjectUI();
boot();
