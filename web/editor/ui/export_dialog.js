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

// The opening whose encoder check is awaited: an older answer changes nothing.
var expOpening = 0;
var expChecking = false;

// The dialog opens at once with what the webview records; what it can encode is
// filled in when the check answers: the format chosen before (or meanwhile) is kept
// where offered.
function openExportDialog() {
  if (!S.slots.length) {
    toast("Ajoute d'abord des pièces.");
    return;
  }
  const A = curAnim();
  setText('expAnim', A.name + ' (' + A.duration + ' s)');
  const wanted = $id('expFmt').value, opening = ++expOpening;
  setText('expMethod', 'Recherche des formats vidéo…');
  const shown = offerFormats(exportFormats(), wanted);
  setExportChecking(true);
  showModal('expModal');
  return encodableFormats().catch(() => ({})).then((encodable) => {
    if (opening !== expOpening) return;
    setText('expMethod', videoMethodNote(encodable.mp4 || encodable.webm));
    const now = $id('expFmt').value;
    offerFormats(exportFormats(undefined, encodable), now === shown ? wanted : now);
    setExportChecking(false);
  });
}

function offerFormats(formats, wanted) {
  const sel = $id('expFmt');
  for (const o of sel.options) o.disabled = !formats[o.value];
  sel.value = exportFormatFor(wanted, formats);
  expUpd();
  return sel.value;
}

// « Exporter » waits for the check and for a running export.
function setExportChecking(on) {
  expChecking = on;
  $id('bExpGo').disabled = expChecking || expBusy;
}

function expChoices() {
  return {
    format: $id('expFmt').value, size: $id('expSize').value, fps: $id('expFps').value,
    background: $id('expBg').value, loops: $id('expLoops').value,
  };
}

async function runExportDialog() {
  if (expBusy || expChecking) return;
  expBusy = true;
  const go = $id('bExpGo');
  go.disabled = true;
  const status = (text) => setText('expState', text);
  const choices = expChoices();
  setExportRunning(exportSentence(choices.format, curAnim().name));
  try {
    await exportAnimation(choices, status);
  } catch (e) {
    status('Export impossible : ' + (e && e.message ? e.message : String(e)));
  } finally {
    setExportPhysStep(null);
    setExportRunning('');
    expBusy = false;
    go.disabled = expChecking;
  }
}

const FORMAT_NAMES = { mp4: 'MP4', webm: 'WebM', png: 'PNG' };

function exportSentence(format, anim) {
  const what = FORMAT_NAMES[format] || format, name = shownName(anim);
  return LG("L'export " + what + ' de « ' + name + " » est en cours : fermer l'arrête, sans fichier.",
    'The ' + what + ' export of “' + name + '” is running: closing stops it, with no file.');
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
