// The one script that touches the page at load: binds the shell's controls and
// runs the start-up sequence.
'use strict';

function bindShell() {
  bindCommands({ bHelp: 'showHelp', bHelpClose: 'hideHelp' });
  document.querySelectorAll('#langSeg [data-l]').forEach((b) => b.addEventListener('click', () => runCommand('setLang', b.dataset.l)));
}

function boot() {
  ensureModel();
  setTool('move');
  refreshAll();
  setTimeout(fit, 50);
  detectLocal();
  i18nObserve(document.body);
  startLang();
  firstRunHelp();
  chooseAI();
  window.addEventListener('resize', req);
  new ResizeObserver(req).observe($id('stageWrap'));
  window.tarnwick = Object.assign(window.tarnwick || {}, { refreshAll, solveIK, ikChain });
  req();
}

bindShell();
bindFiles();
bindEngineUI();
bindTimeline();
bindPlayback();
bindStage();
bindPanels();
bindOnion();
bindAIWorkflows();
boot();
