// The character generator dialog genModal: a description, Claude's drawing
// prompt, four drawings from the engine, saved in the drawings folder, one picked.
'use strict';

const GEN_POSES = [
  ['tq_d', 'Trois-quarts, regarde vers la droite (conseillé : bras du fond derrière le corps)', 'Three-quarter, looking right (recommended: far arm behind the body)'],
  ['tq_g', 'Trois-quarts, regarde vers la gauche', 'Three-quarter, looking left'],
  ['face', 'De face (les deux bras devant)', 'Front view (both arms in front)'],
];

// Their texts follow the language (genLabels).
Object.assign(COMMANDS, {
  openGenerator: { buttons: ['bGenOpen'], run: () => genOpen() },
  closeGenerator: { buttons: ['bGenClose'], run: () => hideModal('genModal') },
  drawCharacter: { buttons: ['bGenGo'], run: () => genDraw() },
  chooseDrawing: { buttons: ['bGenFile'], run: () => $id('genFile').click() },
});

// Called once the engine answers; the buttons and the dialog's wiring are made once.
function genSetup() {
  symSetup();
  if ($id('bGenOpen')) return;
  const open = document.createElement('button');
  open.type = 'button';
  open.className = 'btn';
  open.id = 'bGenOpen';
  $id('bAiRig').parentNode.appendChild(open);
  genLabels();
  RELABEL.push(genLabels);
  $id('genFile').addEventListener('change', (e) => {
    const file = e.target.files && e.target.files[0];
    e.target.value = '';
    if (!file) return;
    fileToDataURL(file).then(genRig, (err) => toast(errText(err)));
  });
}
ON_ENGINE.push(genSetup);

function genLabels() {
  const open = $id('bGenOpen');
  open.textContent = '🧩 ' + LG('Générer un personnage', 'Generate a character');
  open.title = LG('Dessine un personnage (ou prend le tien) et le rend prêt à animer, sans coupure',
    'Draws a character (or takes yours) and makes it ready to animate, with no cuts');
  $id('genTitle').textContent = LG('Générer un personnage', 'Generate a character');
  $id('genIntro').textContent = LG(
    "1) Décris seulement ton personnage (son look, ses vêtements). La « Pose » ajoute toute seule les consignes de dessin : en trois-quarts, l'IA le dessine tourné vers la slot, le bras de devant un peu écarté du corps, et le bras du fond dessiné à part, à côté. Elle fait 4 versions et tu choisis la meilleure (ou importe ton propre dessin). 2) Claude pose le squelette, puis l'application monte le personnage : bras du fond derrière, corps souple, bras de devant devant. Ça remplace la scène actuelle (Ctrl+Z pour revenir).",
    '1) Only describe your character (look, clothes). The "Pose" adds the drawing instructions by itself: in three-quarter view, the AI draws it turned towards the slot, the near arm slightly away from the body, and the far arm drawn separately, next to it. It makes 4 versions and you pick the best (or import your own drawing). 2) Claude places the skeleton, then the app assembles the character: far arm behind, soft body, near arm in front. It replaces the current scene (Ctrl+Z to go back).');
  $id('genDescL').textContent = LG('Ton personnage (en anglais de préférence)', 'Your character (in English preferably)');
  $id('genDesc').placeholder = 'a cheerful pirate captain with a long red coat, a big black tricorn hat and brown boots';
  $id('genPoseL').textContent = 'Pose ';
  const opts = $id('genPose').options;
  GEN_POSES.forEach(([value, fr, en], i) => { opts[i].value = value; opts[i].textContent = LG(fr, en); });
  $id('bGenGo').textContent = '🎨 ' + LG('Dessiner 4 versions', 'Draw 4 versions');
  $id('bGenFile').textContent = '📂 ' + LG('Utiliser mon dessin', 'Use my drawing');
  $id('bGenClose').textContent = LG('Fermer', 'Close');
  const shown = $id('genPromptShow');
  if (shown && shown.firstChild) shown.firstChild.textContent = genPromptSummary();
  if (!$id('genModal').hidden) $id('genCost').textContent = genCostText();
}

function genCostText() {
  return LG(
    "Coût sur ton compte fal.ai : ≈ 0,40 à 0,60 $ pour 4 dessins au choix, puis quelques centimes pour que Claude pose le squelette (selon « Qualité » et « Vérifs » d'« Animer par IA ») et ≈ 0,10 à 0,20 $ pour dessiner les parties cachées (sous les bras, haut du bras du fond). Avec ton propre dessin : seulement ces deux dernières étapes.",
    'Cost on your fal.ai account: ≈ $0.40 to $0.60 for 4 drawings to choose from, then a few cents for Claude to place the skeleton (depending on "Quality" and "Checks" of "Animate with AI") and ≈ $0.10 to draw what is hidden under the arms. With your own drawing: only these last two steps.');
}

function genOpen() {
  if (!FALKEY) { toast(T("Ajoute d'abord ta clé fal.ai (bouton « Clé fal.ai »).")); return; }
  $id('genCost').textContent = genCostText();
  showModal('genModal');
  $id('genDesc').focus();
}

function genPromptSummary() {
  return LG('Voir le prompt écrit par Claude', 'See the prompt written by Claude');
}

function genWritePrompt(desc, pose) {
  return Promise.resolve().then(() => ask(genClaudeRequest(desc, pose))).then(genClaudePrompt);
}

// Claude's prompt under the status line, folded; emptied for every run.
function genShowPrompt(written) {
  let box = $id('genPromptShow');
  if (!box) {
    box = document.createElement('details');
    box.id = 'genPromptShow';
    box.className = 'genPrompt';
    $id('genPickL').after(box);
  }
  box.replaceChildren();
  if (!written) return;
  box.appendChild(el('summary', null, genPromptSummary()));
  box.appendChild(userTextEl('div', 'genPromptText', written));
}

// The drawings of a reply: it must hold a list with pictures; only those are shown.
function genDrawings(reply) {
  const list = reply && Array.isArray(reply.images) ? reply.images.filter(isImageDataURL) : [];
  if (!list.length) throw new Error("fal.ai n'a pas renvoyé d'image.");
  return list;
}

// Each drawing saved as "<base>-<k>", one after the other; a failed save is
// skipped (the drawing is still offered). The folder they went to, or null.
async function saveDrawings(drawings, base) {
  let folder = null;
  for (let k = 0; k < drawings.length; k++) {
    try {
      const r = await localApi('/api/perso/sauver', { image: drawings[k], name: base + '-' + (k + 1) });
      if (r && typeof r.path === 'string') folder = genFolderOf(r.path);
    } catch (e) { /* still offered, and can be picked */ }
  }
  return folder;
}

async function genSave(drawings, base) {
  const folder = await saveDrawings(drawings, base);
  if (folder !== null) log(LG('Dessins enregistrés dans : ', 'Drawings saved in: ') + folder, 'ok');
}

function genShowDrawings(drawings) {
  const grid = $id('genPick');
  for (const src of drawings) {
    const img = document.createElement('img');
    img.className = 'genPickImg';
    img.alt = '';
    img.src = src;
    img.addEventListener('click', () => genRig(src));
    grid.appendChild(img);
  }
}

async function genDraw() {
  const desc = $id('genDesc').value.trim();
  if (!desc) { toast(LG("Décris d'abord ton personnage.", 'Describe your character first.')); return; }
  const go = $id('bGenGo'), pickL = $id('genPickL');
  const drawing = () => LG("L'IA dessine 4 versions… (≈ 30 s à 1 min 30)", 'The AI is drawing 4 versions… (≈ 30 s to 1 min 30)');
  go.disabled = true;
  $id('genPick').replaceChildren();
  pickL.textContent = drawing();
  try {
    const pose = $id('genPose').value;
    pickL.textContent = LG('Claude écrit le prompt de dessin pour ce personnage… (quelques centimes)',
      'Claude writes the drawing prompt for this character… (a few cents)');
    let written = null;
    try {
      written = await genWritePrompt(desc, pose);
    } catch (e) {
      log(LG('Prompt sur mesure non écrit, je prends le prompt de base : ', 'Custom prompt not written, using the basic prompt: ') + errMsg(e), 'bad');
    }
    genShowPrompt(written);
    pickL.textContent = drawing();
    const reply = await localApi('/api/perso/dessins', genDrawBody(desc, pose, written, pose === 'face' ? null : drawSchema(pose)));
    const drawings = genDrawings(reply);
    const base = genBaseName(desc);
    await genSave(drawings, base);
    pickL.textContent = LG('Clique sur le dessin que tu préfères :', 'Click the drawing you like best:') + genCostSuffix(reply.cost);
    genShowDrawings(drawings);
  } catch (e) {
    pickL.textContent = errMsg(e);
  } finally {
    go.disabled = false;
  }
}
