// Shell helpers: element lookups, first-run help.
'use strict';

function $id(id) { return document.getElementById(id); }
function setText(id, text) {
  const el = $id(id);
  if (el) el.textContent = text;
}
function setTip(id, text) {
  const el = $id(id);
  if (el) el.title = text;
}

// Shown once, at the first start; a storage failure skips it.
function firstRunHelp() {
  if (lsGet('tw_help_seen') === '1') return;
  if (lsSet('tw_help_seen', '1')) showModal('help');
}

COMMANDS.showHelp = { label: 'Aide', buttons: ['bHelp'], run: () => showModal('help') };
COMMANDS.hideHelp = { label: "C'est parti", buttons: ['bHelpClose'], run: () => hideModal('help') };
COMMANDS.setLang = { buttons: [['#langSeg [data-l]', (b) => b.dataset.l]], run: (l) => setLang(l) };

// A control that a bar shortens shows its whole text in a tooltip; controls with a
// tooltip of their own keep it.
function tipShortened(bar) {
  bar.addEventListener('pointerover', (e) => {
    const el = e.target.closest('.btn, label > span');
    if (!el || (el.title && !el.dataset.tip)) return;
    el.title = el.scrollWidth > el.clientWidth ? el.textContent : '';
    el.dataset.tip = '1';
  });
}
