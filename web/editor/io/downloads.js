// Downloads: every file the editor hands to the user leaves through saveFile.
'use strict';

var downloadsNS = null;
// The host's downloads, when it lends them (else the browser's).
function useDownloads(ns) { downloadsNS = ns || null; }

// In the window the host tells when each download it was handed started (the event
// "tarnwick-download-started", its detail the url) and how it ended (the event
// "tarnwick-download", its detail {url, saved, file, folder, fault, detail}): a file
// counts as saved only once it is on disk. The browser tells nothing.
var downloadWaits = new Map();  // url → { started(), settle(outcome) }

// WebKit drops a download clicked before the one before it started: each waits its
// turn, and one that has not started within this is told as not saved.
var DOWNLOAD_START_MS = 30000;
var downloadTurn = Promise.resolve();

function onHostDownload(e) {
  let outcome;
  try { outcome = JSON.parse(e.detail); } catch (err) { return; }
  const wait = outcome && downloadWaits.get(outcome.url);
  if (!wait) return;
  downloadWaits.delete(outcome.url);
  wait.started();
  wait.settle(outcome);
}

function onHostDownloadStarted(e) {
  const wait = downloadWaits.get(e.detail);
  if (wait) wait.started();
}

function listenToHostDownloads() {
  if (listenToHostDownloads.done) return;
  document.addEventListener('tarnwick-download', onHostDownload);
  document.addEventListener('tarnwick-download-started', onHostDownloadStarted);
  listenToHostDownloads.done = true;
}

// Whether `started` comes within `ms`.
function startsWithin(started, ms) {
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve(false), ms); });
  return Promise.race([started.then(() => true), late]).finally(() => clearTimeout(timer));
}

// Clicks `a` (its href `url`) in its turn; resolves with the host's outcome, or with
// {fault: 'not_started'} when the download did not start in time.
function hostDownload(a, url) {
  listenToHostDownloads();
  return new Promise((settle) => {
    let started;
    const start = new Promise((resolve) => { started = resolve; });
    downloadWaits.set(url, { started, settle });
    downloadTurn = downloadTurn.then(() => {
      document.body.appendChild(a);
      a.click();
      return startsWithin(start, DOWNLOAD_START_MS);
    }).then((inTime) => {
      if (inTime || !downloadWaits.has(url)) return;
      downloadWaits.delete(url);
      settle({ url, saved: false, fault: 'not_started' });
    });
  });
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
  if (o.fault === 'not_started') {
    return LG('« ' + filename + ' » n\'a pas été enregistré : la fenêtre n\'a pas pris le fichier. Réessaie.',
      '“' + filename + '” was not saved: the window did not take the file. Try again.');
  }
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
  if (!TW_DESKTOP) {
    document.body.appendChild(a);
    a.click();
    setTimeout(() => { URL.revokeObjectURL(url); a.remove(); }, 2000);
    return null;
  }
  // The host reads the blob while it writes the file: kept until then.
  const o = await hostDownload(a, url);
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
