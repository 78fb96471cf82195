// Downloads: every file the editor hands to the user leaves through saveFile.
'use strict';

var downloadsNS = null;
// The host's downloads, when it lends them (else the browser's).
function useDownloads(ns) { downloadsNS = ns || null; }

// In the window the host tells how each download it was handed ended (the event
// "tarnwick-download", its detail {url, saved, file, folder, fault, detail}): a file
// counts as saved only once it is on disk. The browser tells nothing.
var downloadWaits = new Map();

function onHostDownload(e) {
  let outcome;
  try { outcome = JSON.parse(e.detail); } catch (err) { return; }
  const settle = outcome && downloadWaits.get(outcome.url);
  if (!settle) return;
  downloadWaits.delete(outcome.url);
  settle(outcome);
}

function hostDownloadOutcome(url) {
  if (!onHostDownload.listening) {
    document.addEventListener('tarnwick-download', onHostDownload);
    onHostDownload.listening = true;
  }
  return new Promise((resolve) => downloadWaits.set(url, resolve));
}

function downloadFaultText(o) {
  switch (o.fault) {
    case 'disk_full': return LG('le disque est plein', 'the disk is full');
    case 'read_only': return LG('le dossier est en lecture seule', 'the folder is read-only');
    case 'name_refused': return LG('le système de fichiers refuse son nom', 'the file system refuses its name');
    case 'no_folder': return LG('le dossier n\'existe pas', 'the folder does not exist');
    default: return String(o.detail || LG('erreur inconnue', 'unknown error'));
  }
}

// Why the host could not save `filename`, in the page's language; '' when the
// download was cancelled (nothing to say).
function downloadFailureText(filename, o) {
  if (o.fault === 'cancelled') return '';
  return LG('« ' + filename + ' » n\'a pas été enregistré dans ' + o.folder + ' : ',
    '“' + filename + '” was not saved in ' + o.folder + ': ') + downloadFaultText(o) + '.';
}

// Hands the file over: resolves with null when it was handed (in the window: once it
// is on disk), else with the failure's text, '' when the user turned it down.
async function saveFileFailure(filename, data) {
  if (downloadsNS) {
    try {
      await downloadsNS.save({ filename, data });
      toast('Fichier prêt : ' + filename);
      return null;
    } catch (e) {
      if (e && e.code === 'declined') return '';
      return 'Téléchargement impossible ici (' + ((e && e.code) || 'erreur') + ').';
    }
  }
  const blob = data instanceof Blob ? data : new Blob([data]);
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = filename;
  a.hidden = true;
  const outcome = TW_DESKTOP ? hostDownloadOutcome(url) : null;
  document.body.appendChild(a);
  a.click();
  if (!outcome) {
    setTimeout(() => { URL.revokeObjectURL(url); a.remove(); }, 2000);
    return null;
  }
  // The host reads the blob while it writes the file: kept until then.
  const o = await outcome;
  URL.revokeObjectURL(url);
  a.remove();
  return o.saved ? null : downloadFailureText(filename, o);
}

// Resolves to true when the file was handed over; a failure is told in a notice.
async function saveFile(filename, data) {
  const failure = await saveFileFailure(filename, data);
  if (failure) toast(failure);
  return failure === null;
}
