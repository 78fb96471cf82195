// Downloads: every file the editor hands to the user leaves through saveFile.
'use strict';

var downloadsNS = null;
// The host's downloads, when it lends them (else the browser's).
function useDownloads(ns) { downloadsNS = ns || null; }

async function saveFile(filename, data) {
  if (downloadsNS) {
    try {
      await downloadsNS.save({ filename, data });
      toast('Fichier prêt : ' + filename);
      return true;
    } catch (e) {
      if (e && e.code === 'declined') return false;
      toast('Téléchargement impossible ici (' + ((e && e.code) || 'erreur') + ').');
      return false;
    }
  }
  const blob = data instanceof Blob ? data : new Blob([data]);
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = filename;
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  setTimeout(() => { URL.revokeObjectURL(url); a.remove(); }, 2000);
  return true;
}
