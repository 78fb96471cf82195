// The header's file buttons: open and save a project, export to Spine.
'use strict';

// True when nothing would be lost, or when the user agrees to lose it; keeping the
// work is the default answer.
async function mayReplaceProject() {
  return !hasUnsavedChanges() || askUser(LG(
    'Le projet a des modifications qui ne sont pas enregistrées dans un fichier. Ouvrir un autre projet les remplacera.',
    'The project has changes that are not saved to a file. Opening another project will replace them.'),
  [{ value: false, label: LG('Annuler', 'Cancel') }, { value: true, label: LG('Remplacer le projet', 'Replace the project') }],
  LG('Ouvrir un projet', 'Open a project'));
}

async function openProjectFile(file) {
  if (!file) return;
  try {
    const { obj, counted } = await readProjectFile(file);
    const staged = await stageProject(obj, counted);
    if (await mayReplaceProject()) commitProject(staged);
  } catch (e) {
    toast(e && e.message ? e.message : String(e));
  }
}

COMMANDS.saveProject = { label: 'Enregistrer le projet', buttons: ['bSave'], run: () => saveProject() };

COMMANDS.exportSpine = {
  label: 'Exporter Spine (.zip)', buttons: ['bExport'],
  run: () => exportSpine().catch((e) => toast('Export impossible : ' + (e && e.message ? e.message : e))),
};

function bindFiles() {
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
  // In turns: at the key bound, skeleton, text and zip hold the page for seconds at once.
  const { sk, used, ctx } = await runStepsOnOneModel(spineSteps);
  const pack = packAtlas(used);
  const atlas = atlasText(pack);
  const png = await atlasPNG(pack.canvas);
  const zip = await makeZipInTurns(await runStepsInTurns(spineEntrySteps(sk, ctx, atlas, png)));
  return saveFile(SPINE_ZIP, zip);
}

// An opened project is framed once its panels are built.
ON_REPLACE.push((how) => { if (how.reason === 'open') fit(); });
