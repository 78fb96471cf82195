// The header's file buttons: open and save a project, export to Spine.
'use strict';

async function openProjectFile(file) {
  if (!file) return;
  try {
    await loadProject(JSON.parse(await file.text()));
  } catch (e) {
    toast(e && e.message ? e.message : String(e));
  }
}

function bindFiles() {
  $id('bSave').addEventListener('click', () => saveProject());
  $id('bOpen').addEventListener('click', () => $id('fProject').click());
  $id('fProject').addEventListener('change', (e) => {
    const file = e.target.files && e.target.files[0];
    e.target.value = '';
    openProjectFile(file);
  });
}

async function exportSpine() {
  if (!S.slots.length) {
    toast('Ajoute d\'abord des pièces.');
    return false;
  }
  const { sk, used, ctx } = buildSpine();
  const pack = packAtlas(used);
  const atlas = atlasText(pack);
  const png = await canvasPNG(pack.canvas);
  const zip = makeZip(spineEntries(sk, ctx, atlas, png));
  window.__lastExport = { sk, atlas, W: pack.W, H: pack.H };
  return saveFile(SPINE_ZIP, zip);
}

function bindSpine() {
  $id('bExport').addEventListener('click', async () => {
    try {
      await exportSpine();
    } catch (e) {
      toast('Export impossible : ' + (e && e.message ? e.message : e));
    }
  });
}
