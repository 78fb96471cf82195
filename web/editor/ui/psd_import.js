// PSD import: every image layer of a file becomes one piece on the root bone, at its
// place in the document; and the file router that sends PSD files here.
'use strict';

function isPSDFile(file) {
  return /\.psd$/i.test(String(file && file.name));
}

// PSD files one after the other, after the pictures; a refusal stops the PSD files after it.
FILE_IMPORTERS.push({
  accepts: isPSDFile,
  add: async (files) => { for (const f of files) await importPSD(f); },
});

function psdNotice(count, hidden, unread) {
  let msg = T(count + ' calques importés depuis le PSD' + (hidden ? ', dont ' + hidden + ' cachés' : '') + '.');
  if (unread.length) {
    msg += LG(' Pixels illisibles (laissés vides) dans : ', ' Unreadable pixels (left empty) in: ') + unread.join(', ') + '.';
  }
  return msg;
}

// Resolves to the number of layers imported.
async function importPSD(file) {
  argCheck(file && typeof file.arrayBuffer === 'function', 'importPSD', 'un fichier est attendu', 'a file is expected');
  return runCommand('importPSD', file);
}

// The file is read and its layers decoded before the project is touched.
COMMANDS.importPSD = {
  undo: true,
  prepare: (file) => psdPictures(file),
  can: ({ pictures }) => roomOrRefuse('slots', pictures.length),
  run: ({ psd, pictures, unread }) => placeLayers(psd, pictures, unread),
};

function placeLayers(psd, pictures, unread) {
  const names = new Set(S.slots.map((s) => s.name));
  for (const { L, key, entry } of pictures) {
    images[key] = entry;
    keptPictures.add(key);
    const at = psdPlacement(psd, L);
    const region = ATT_KINDS.region.make(key, { x: at.x, y: at.y });
    const name = freeName(key, names);
    names.add(name);
    S.slots.push(newSlot(name, rootId(), { [key]: region }, L.hidden ? null : key));
  }
  refreshAll();
  fit();
  toast(psdNotice(pictures.length, pictures.filter((p) => p.L.hidden).length, unread));
  return pictures.length;
}
