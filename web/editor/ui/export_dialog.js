// The video / PNG export dialog (header button "Vidéo / PNG"): its choices, the formats
// the webview can encode or record, and the one run at a time.
'use strict';

var expBusy = false;

// Repetitions only for video, the transparency note only for PNG.
function expUpd() {
  const png = $id('expFmt').value === 'png';
  $id('expLoopsL').hidden = png;
  $id('expTransp').hidden = !png;
}

async function openExportDialog() {
  if (!S.slots.length) {
    toast("Ajoute d'abord des pièces.");
    return;
  }
  const A = curAnim();
  setText('expAnim', A.name + ' (' + A.duration + ' s)');
  const encodable = await encodableFormats();
  setText('expMethod', videoMethodNote(encodable.mp4 || encodable.webm));
  const formats = exportFormats(undefined, encodable);
  const sel = $id('expFmt');
  for (const o of sel.options) o.disabled = !formats[o.value];
  sel.value = exportFormatFor(sel.value, formats);
  expUpd();
  showModal('expModal');
}

function expChoices() {
  return {
    format: $id('expFmt').value, size: $id('expSize').value, fps: $id('expFps').value,
    background: $id('expBg').value, loops: $id('expLoops').value,
  };
}

async function runExportDialog() {
  if (expBusy) return;
  expBusy = true;
  const go = $id('bExpGo');
  go.disabled = true;
  const status = (text) => setText('expState', text);
  try {
    await exportAnimation(expChoices(), status);
  } catch (e) {
    status('Export impossible : ' + (e && e.message ? e.message : String(e)));
  } finally {
    setExportPhysStep(null);
    expBusy = false;
    go.disabled = false;
  }
}

Object.assign(COMMANDS, {
  openExportDialog: { label: 'Vidéo / PNG', tip: 'Exporter en vidéo ou en images PNG', buttons: ['bExportVid'], run: () => openExportDialog() },
  runExportDialog: { label: 'Exporter', buttons: ['bExpGo'], run: () => runExportDialog() },
  // A running export keeps its dialog.
  closeExportDialog: { label: 'Fermer', buttons: ['bExpClose'], run: () => { if (!expBusy) hideModal('expModal'); } },
});

function bindExportDialog() {
  $id('expFmt').addEventListener('change', expUpd);
  $id('expLoops').addEventListener('change', (e) => { e.target.value = exportLoops(e.target.value); });
}
