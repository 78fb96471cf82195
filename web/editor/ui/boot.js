// The one script that touches the page at load: binds the shell's controls and
// runs the start-up sequence.
'use strict';

function bindShell() {
  document.querySelectorAll('header.top, .tbar').forEach(tipShortened);
}

// The editor is hidden until now, so no layout has asked for its fonts: asked
// before the page's load, which waits for them, they come just after the first
// drawing rather than in its way.
// The Latin faces: their range starts at U+0-FF, with or without leading zeros.
function askFonts() {
  document.fonts.forEach((face) => {
    if (face.status === 'unloaded' && /U\+0+-0*FF\b/i.test(face.unicodeRange)) face.load().catch(() => { /* the fallback font stands in */ });
  });
}

function boot() {
  ensureModel();
  i18nObserve(document.body);
  startLang();
  // After the language: on an English start the panel is built once, in English.
  qaInjectUI();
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

$id('app').hidden = false;
askFonts();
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
