// The one script that touches the page at load: binds the shell's controls and
// runs the start-up sequence.
'use strict';

function bindShell() {
  document.querySelectorAll('header.top, .tbar').forEach(tipShortened);
}

// The first fit waits until the stage has a size: before its first layout, or in a
// window not shown yet, it has none and a fit would do nothing.
function fitOnceSized() {
  const seen = new ResizeObserver(() => {
    const b = stageBox();
    if (b.w <= 0 || b.h <= 0) return;
    seen.disconnect();
    fit();
  });
  seen.observe($id('stageWrap'));
}

function boot() {
  ensureModel();
  i18nObserve(document.body);
  startLang();
  // After the language: on an English start the panel is built once, in English.
  qaInjectUI();
  setTool('move');
  refreshAll();
  fitOnceSized();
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

$id('app').hidden = false;
bindShell();
bindCommands();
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
bindFillDialog();
publishScripting();
boot();
