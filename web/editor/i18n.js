// Language layer: the page is written in French; English is laid over it by an
// exact table, an ordered list of patterns, a walk over the page and an
// observer that translates what the code adds while English is on.
'use strict';

var I18N = { lang: 'fr' };
const EN_SHELL = [
  ["Tarnwick", "Tarnwick"],
  ["✊ Fermer la main", "✊ Close the hand"],
  ["✋ Ouvrir la main", "✋ Open the hand"],
  ["Construction", "Setup"],
  ["Animation", "Animation"],
  ["Mode", "Mode"],
  ["↶ Annuler", "↶ Undo"],
  ["Annuler (Ctrl+Z)", "Undo (Ctrl+Z)"],
  ["Rétablir (Ctrl+Y)", "Redo (Ctrl+Y)"],
  ["Aide", "Help"],
  ["Ouvrir un projet", "Open a project"],
  ["Enregistrer le projet", "Save the project"],
  ["Exporter Spine (.zip)", "Export Spine (.zip)"],
  ["Vidéo / PNG", "Video / PNG"],
  ["Exporter en vidéo ou en images PNG", "Export as video or PNG images"],
  ["Hiérarchie", "Hierarchy"],
  ["+ Os", "+ Bone"],
  ["Ajouter un os enfant", "Add a child bone"],
  ["Suppr.", "Del."],
  ["Supprimer (Suppr)", "Delete (Del)"],
  ["Devant ↑", "Front ↑"],
  ["Derrière ↓", "Back ↓"],
  ["Passer devant", "Bring forward"],
  ["Passer derrière", "Send backward"],
  ["Images", "Images"],
  ["+ Ajouter", "+ Add"],
  ["Glisse tes PNG ou ton PSD sur la scène, ou clique sur « + Ajouter ». Chaque image ou calque devient une pièce.", "Drop your PNGs or your PSD on the stage, or click “+ Add”. Each image or layer becomes a piece."],
  ["Image de référence", "Reference image"],
  ["Choisir…", "Choose…"],
  ["Retirer", "Remove"],
  ["Opacité", "Opacity"],
  ["Échelle", "Scale"],
  ["Elle sert de modèle pour placer les pièces. Elle n'est pas exportée.", "It is a model for placing the pieces. It is not exported."],
  ["Scène", "Stage"],
  ["Déplacer (V)", "Move (V)"],
  ["Tourner (R)", "Rotate (R)"],
  ["Échelle (S)", "Scale (S)"],
  ["Créer un os (B)", "Create a bone (B)"],
  ["Déformer un maillage (D)", "Deform a mesh (D)"],
  ["IK : tirer le bout d'un membre (I)", "IK: pull the end of a limb (I)"],
  ["Main (H)", "Pan (H)"],
  ["Déplacer", "Move"],
  ["Tourner", "Rotate"],
  ["Créer un os", "Create bone"],
  ["Déformer", "Deform"],
  ["Main", "Pan"],
  ["IK", "IK"],
  ["Recentrer", "Fit view"],
  ["Os : visibles", "Bones: shown"],
  ["Os : cachés", "Bones: hidden"],
  ["Dépose tes images ici", "Drop your images here"],
  ["Animer par IA", "Animate with AI"],
  ["Décris ce que tu veux. L'IA crée le squelette ou l'animation, puis regarde des images du résultat pour se corriger.", "Describe what you want. The AI builds the skeleton or the animation, then looks at pictures of the result to correct itself."],
  ["Ex. : respiration lente, la queue se balance doucement de gauche à droite, les yeux clignent une fois. Les pieds ne bougent pas.", "E.g.: slow breathing, the tail sways gently from left to right, the eyes blink once. The feet don't move."],
  ["Créer l'animation", "Create animation"],
  ["Créer le squelette", "Create skeleton"],
  ["Arrêter", "Stop"],
  ["Vérifs", "Checks"],
  ["Qualité", "Quality"],
  ["Rapide", "Fast"],
  ["Normale", "Normal"],
  ["Maximale", "Maximum"],
  ["▶ Lire", "▶ Play"],
  ["❚❚ Pause", "❚❚ Pause"],
  ["Lecture (Espace)", "Play (Space)"],
  ["+ Nouvelle", "+ New"],
  ["Renommer", "Rename"],
  ["Supprimer", "Delete"],
  ["Confirmer ?", "Confirm?"],
  ["Durée", "Duration"],
  ["Boucle", "Loop"],
  ["◆ Clé", "◆ Key"],
  ["Poser une clé (K)", "Set a key (K)"],
  ["Courbe", "Curve"],
  ["Supprimer la clé", "Delete key"],
  ["Boucler proprement", "Loop cleanly"],
  ["Copie les clés du début à la fin", "Copies the keys from the start to the end"],
  ["Ligne de temps", "Timeline"],
  ["Linéaire", "Linear"],
  ["Douce", "Smooth"],
  ["Palier", "Stepped"],
  ["Entrée douce", "Ease in"],
  ["Sortie douce", "Ease out"],
  ["Dépassement (rebond)", "Overshoot (bounce)"],
  ["Anticipation", "Anticipation"],
  ["Personnalisée…", "Custom…"],
  ["Courbe…", "Curve…"],
  ["Éditeur de courbe", "Curve editor"],
  ["Tire les deux poignées jaunes pour régler la douceur du mouvement entre cette clé et la suivante.", "Drag the two yellow handles to set how smoothly the motion goes from this key to the next."],
  ["Fermer", "Close"],
  ["Pelure d'oignon", "Onion skin"],
  ["images", "frames"],
  ["écart", "spacing"],
  ["Images avant et après, en transparence (rouge = avant, vert = après)", "Frames before and after, see-through (red = before, green = after)"],
  ["Comment ça marche", "How it works"],
  ["C'est parti", "Let's go"],
  ["Raccourcis :", "Shortcuts:"],
  ["Espace", "Space"],
  ["Suppr", "Del"],
  ["Ajoute tes pièces", "Add your pieces"],
  ["(PNG détourés) : glisse-les sur la scène. Ajoute ton personnage complet comme", "(cut-out PNGs): drag them onto the stage. Add your whole character as a"],
  ["image de référence", "reference image"],
  ["pour t'aider à les placer.", "to help you place them."],
  ["Tu as un PSD avec des calques ?", "Got a PSD with layers?"],
  ["Glisse-le sur la scène : chaque calque devient une pièce, déjà à sa place.", "Drag it onto the stage: each layer becomes a piece, already in place."],
  ["Assemble", "Assemble"],
  ["en mode Construction : outil", "in Setup mode: tool"],
  ["pour déplacer,", "to move,"],
  ["pour tourner,", "to rotate,"],
  ["pour l'échelle. « Devant / Derrière » règle l'ordre des pièces.", "to scale. “Front / Back” sets the order of the pieces."],
  ["Crée le squelette", "Create the skeleton"],
  [": bouton « Créer le squelette » (IA), ou à la main avec", ": the “Create skeleton” button (AI), or by hand with"],
  ["(clique-glisse depuis l'os sélectionné). Rattache chaque pièce à un os dans le panneau de droite.", "(click and drag from the selected bone). Attach each piece to a bone in the right panel."],
  ["Personnage d'un seul bloc ?", "Character drawn in one piece?"],
  ["Ajoute juste l'image entière, crée les os dessus, puis sélectionne l'image et clique « Découper cette image » : les pièces sont créées toutes seules, déjà bien placées. Avec l'IA, « Créer le squelette » le fait automatiquement.", "Just add the whole image, create the bones on it, then select the image and click “Cut this image”: the pieces are made by themselves, already in place. With the AI, “Create skeleton” does it automatically."],
  ["Pièces souples", "Soft pieces"],
  ["(queue, torse) : sélectionne la pièce, « Convertir en maillage », puis « Lier aux os » pour qu'elle se plie.", "(tail, torso): select the piece, “Convert to mesh”, then “Bind to bones” so that it bends."],
  ["Anime", "Animate"],
  [": écris ton souhait et clique « Créer l'animation ». Ou passe en mode Animation, déplace la tête de lecture, tourne les os : une clé est posée automatiquement.", ": write your wish and click “Create animation”. Or switch to Animation mode, move the playhead and turn the bones: a key is set automatically."],
  ["Outil IK", "IK tool"],
  [") : tire le bout d'un bras ou d'une jambe, les os parents suivent. Le bouton « Chaîne IK » choisit combien d'os bougent.", "): pull the end of an arm or a leg and the parent bones follow. The “IK chain” button chooses how many bones move."],
  ["Exporte", "Export"],
  [": « Exporter Spine » donne un zip avec skeleton.json, skeleton.atlas et skeleton.png (Spine 4.2). « Vidéo / PNG » crée une vidéo MP4 ou WebM, ou une suite d'images PNG.", ": “Export Spine” gives a zip with skeleton.json, skeleton.atlas and skeleton.png (Spine 4.2). “Video / PNG” makes an MP4 or WebM video, or a PNG image sequence."],
  ["lecture,", "play,"],
  ["clé,", "key,"],
  ["supprimer,", "delete,"],
  ["annuler, molette pour zoomer, clic-molette ou", "undo, mouse wheel to zoom, middle-click or"],
  ["pour déplacer la vue.", "to pan the view."],
  ["Exporter en vidéo ou en images", "Export as video or images"],
  ["Format", "Format"],
  ["MP4 (vidéo)", "MP4 (video)"],
  ["WebM (vidéo)", "WebM (video)"],
  ["Suite d'images PNG (zip)", "PNG image sequence (zip)"],
  ["Taille", "Size"],
  ["Images/s", "Frames/s"],
  ["Fond", "Background"],
  ["Transparent (PNG) / blanc (vidéo)", "Transparent (PNG) / white (video)"],
  ["Blanc", "White"],
  ["Noir", "Black"],
  ["Vert (incrustation)", "Green (chroma key)"],
  ["Gris", "Gray"],
  ["Répétitions", "Repeats"],
  ["Exporter", "Export"],
  ["Le fond transparent ne marche qu'avec les images PNG.", "A transparent background only works with PNG images."],
  ["La vidéo s'enregistre en temps réel : attends la fin de l'animation.", "The video records in real time: wait for the animation to finish."],
  ["Propriétés", "Properties"],
  ["Os", "Bone"],
  ["Pièce", "Piece"],
  ["Nom", "Name"],
  ["Parent", "Parent"],
  ["Longueur", "Length"],
  ["Échelle X", "Scale X"],
  ["Échelle Y", "Scale Y"],
  ["Rotation +", "Rotation +"],
  ["Décal. X", "Offset X"],
  ["Décal. Y", "Offset Y"],
  ["Échelle ×", "Scale ×"],
  ["Visible", "Visible"],
  ["(aucune)", "(none)"],
  ["Chevauch.", "Overlap"],
  ["Colonnes", "Columns"],
  ["Lignes", "Rows"],
  ["Sélectionne une pièce ou un os sur la scène ou dans la hiérarchie.", "Select a piece or a bone on the stage or in the hierarchy."],
  ["Commence par ajouter les PNG de ton personnage (glisser-déposer sur la scène).", "Start by adding your character's PNGs or PSD (drag and drop on the stage)."],
  ["Aucune pièce rattachée.", "No piece attached."],
  ["Découper selon les os", "Cut along the bones"],
  ["Pour un personnage dessiné d'un seul bloc : place les os dessus, puis découpe. Chaque partie va à l'os le plus proche, avec un chevauchement aux articulations.", "For a character drawn in one piece: place the bones on it, then cut. Each part goes to the nearest bone, with an overlap at the joints."],
  ["Découper cette image", "Cut this image"],
  ["Découpage en cours…", "Cutting…"],
  ["Aucune pièce assez grande : rien n'a été découpé.", "No part is large enough: nothing was cut."],
  ["La pièce a changé pendant le découpage : rien n'a été découpé.", "The piece changed during the cut: nothing was cut."],
  ["Pièce souple (maillage)", "Soft piece (mesh)"],
  ["Convertir en maillage", "Convert to mesh"],
  ["Un maillage permet à la pièce de se plier (queue, torse qui respire).", "A mesh lets the piece bend (a tail, a breathing torso)."],
  ["Lier aux os cochés", "Bind to checked bones"],
  ["Délier", "Unbind"],
  ["Revenir en image", "Back to image"],
  ["Non lié (déformable avec l'outil D).", "Not bound (deformable with the D tool)."],
  ["Clique une pièce ou un os puis glisse. En mode Animation, une clé est posée à la tête de lecture.", "Click a piece or a bone and drag. In Animate mode, a key is set at the playhead."],
  ["Glisse autour de l'os (ou de la pièce) pour le tourner.", "Drag around the bone (or the piece) to rotate it."],
  ["Glisse pour agrandir ou réduire. Maj : hauteur seule. Alt : largeur seule.", "Drag to grow or shrink. Shift: height only. Alt: width only."],
  ["Sélectionne l'os parent, puis clique-glisse pour dessiner un nouvel os.", "Select the parent bone, then click and drag to draw a new bone."],
  ["Mode Animation : glisse sur un maillage non lié pour le déformer (pinceau).", "Animate mode: drag over an unbound mesh to deform it (brush)."],
  ["Glisse pour déplacer la vue. Molette pour zoomer.", "Drag to pan the view. Mouse wheel to zoom."],
  ["Attrape le bout d'un bras ou d'une jambe et tire : les os parents suivent. Près du départ d'un os, c'est l'articulation qui est tirée.", "Grab the end of an arm or a leg and pull: the parent bones follow. Near the start of a bone, the joint is pulled."],
  ["Aucune clé. Passe en mode Animation et bouge un os, ou demande une animation à l'IA.", "No keys. Switch to Animation mode and move a bone, or ask the AI for an animation."],
  ["Ajoute d'abord des pièces.", "Add some pieces first."],
  ["Ajoute et assemble d'abord tes pièces.", "Add and assemble your pieces first."],
  ["Arrêté.", "Stopped."],
  ["Ce fichier n'est pas un projet Tarnwick.", "This file is not a Tarnwick project."],
  ["Ce maillage est lié aux os : anime plutôt les os.", "This mesh is bound to the bones: animate the bones instead."],
  ["Cette image est déjà une variante de la pièce.", "This image is already a variant of the piece."],
  ["Choisis une image simple (pas un maillage).", "Choose a plain image (not a mesh)."],
  ["Coche au moins un os.", "Check at least one bone."],
  ["Crée d'abord les os (à la main ou avec l'IA).", "Create the bones first (by hand or with the AI)."],
  ["Crée d'abord un squelette (bouton « Créer le squelette »).", "Create a skeleton first (“Create skeleton” button)."],
  ["Envoi d'images impossible ici.", "Sending images is not possible here."],
  ["Il faut garder au moins une animation.", "At least one animation must be kept."],
  ["Je découpe l'image selon les os…", "Cutting the image along the bones…"],
  ["Je prépare une image du personnage assemblé…", "Preparing a picture of the assembled character…"],
  ["Je prépare une image du personnage…", "Preparing a picture of the character…"],
  ["L'IA a refusé cette demande.", "The AI refused this request."],
  ["L'IA construit le squelette…", "The AI is building the skeleton…"],
  ["L'IA fonctionne, mais sans voir les images ici : la vérification visuelle est désactivée.", "The AI works, but without seeing the pictures here: the visual check is off."],
  ["L'IA imagine l'animation… (cela peut prendre une minute)", "The AI is imagining the animation… (this can take a minute)"],
  ["L'IA marche quand Tarnwick est ouvert dans Claude. Tout le reste fonctionne ici.", "The AI works when Tarnwick is opened in Claude. Everything else works here."],
  ["L'IA n'est pas disponible dans cette vue. Tout le reste fonctionne.", "The AI is not available in this view. Everything else works."],
  ["L'IA n'est pas disponible pour ce compte.", "The AI is not available for this account."],
  ["L'os racine ne peut pas être supprimé.", "The root bone cannot be deleted."],
  ["La déformation se fait en mode Animation.", "Deforming is done in Animation mode."],
  ["La fin reprend maintenant le début : la boucle est propre.", "The end now matches the start: the loop is clean."],
  ["La réponse de l'IA n'était pas lisible. Réessaie.", "The AI's answer could not be read. Try again."],
  ["La vérification n'a rien renvoyé d'utilisable.", "The check returned nothing usable."],
  ["Maillage créé. Lie-le aux os pour qu'il se plie.", "Mesh created. Bind it to the bones so that it bends."],
  ["Maillage lié : il suit maintenant les os.", "Mesh bound: it now follows the bones."],
  ["Parent impossible (boucle).", "Impossible parent (loop)."],
  ["Pièce liée aux os : déplace plutôt les os, ou « Délier ».", "Piece bound to the bones: move the bones instead, or “Unbind”."],
  ["Problème de connexion avec l'IA. Réessaie.", "Connection problem with the AI. Try again."],
  ["Projet ouvert.", "Project opened."],
  ["Projet trop gros pour l'IA.", "Project too big for the AI."],
  ["Reconnecte-toi à Claude.", "Sign in to Claude again."],
  ["Réponse vide", "Empty answer"],
  ["Squelette absent de la réponse", "No skeleton in the answer"],
  ["Sélectionne un os ou une pièce.", "Select a bone or a piece."],
  ["Sélectionne une pièce en maillage pour la déformer.", "Select a mesh piece to deform it."],
  ["Sélectionne une pièce puis clique une image pour l'ajouter comme variante (ex. yeux fermés).", "Select a piece, then click an image to add it as a variant (e.g. closed eyes)."],
  ["Sélectionne une pièce.", "Select a piece."],
  ["Terminé. Appuie sur ▶ Lire pour voir le résultat.", "Done. Press ▶ Play to see the result."],
  ["Terminé. Vérifie les os, puis demande une animation.", "Done. Check the bones, then ask for an animation."],
  ["Trop de demandes ou limite d'utilisation atteinte. Réessaie plus tard.", "Too many requests or usage limit reached. Try again later."],
  ["Tu n'as pas autorisé l'IA pour cette page.", "You haven't allowed the AI for this page."],
  ["Écris d'abord ce que tu veux.", "Write what you want first."],
  ["c'est propre.", "it's clean."],
  ["squelette correct.", "skeleton OK."],
  ["Sélectionne d'abord une clé dans la ligne de temps.", "Select a key in the timeline first."],
  ["Ce fichier n'est pas un PSD.", "This file is not a PSD."],
  ["Les fichiers PSB (très grands) ne sont pas pris en charge : enregistre en PSD.", "PSB files (very large) are not supported: save as PSD."],
  ["Seuls les PSD en RVB 8 bits sont pris en charge.", "Only 8-bit RGB PSDs are supported."],
  ["Ce PSD n'a pas de calques.", "This PSD has no layers."],
  ["Aucun calque d'image trouvé dans ce PSD.", "No image layer found in this PSD."],
  ["Ce navigateur ne sait pas enregistrer de vidéo.", "This browser can't record video."],
  ["Création du zip…", "Building the zip…"],
  ["Terminé.", "Done."],
  ["Langue", "Language"],
];
const EN_EFFECTS = [
  ["Contraintes et effets", "Constraints and effects"],
  ["(panneau de gauche) :", "(left panel):"],
  ["(le membre suit une cible),", "(the limb follows a target),"],
  ["(un os copie un autre),", "(a bone copies another),"],
  ["(une chaîne d'os suit une courbe),", "(a bone chain follows a curve),"],
  ["(oreilles, queue, cape qui rebondissent toutes seules),", "(ears, tail, cape that bounce by themselves),"],
  ["Masque", "Clipping"],
  ["Skins", "Skins"],
  ["(plusieurs apparences) et", "(several looks) and"],
  ["(un son à un moment précis). Outil", "(a sound at a precise moment)."],
  ["pour copier-coller à la tête de lecture,", "to copy and paste at the playhead,"],
  [": peindre les poids d'un maillage.", "tool: paint mesh weights."],
  [": Maj + clic pour choisir plusieurs clés,", ": Shift + click to pick several keys,"],
  ["pour tout sélectionner. En mode Animation, « Devant / Derrière » anime l'ordre d'affichage, et la couleur et l'opacité d'une pièce s'animent aussi. « Aperçu du mélange » montre le passage en douceur d'une animation à l'autre.", "to select all. In Animation mode, “Front / Back” animates the draw order, and a piece's color and opacity animate too. “Blend preview” shows the smooth passage from one animation to another."],
  ["+ IK", "+ IK"],
  ["+ Transformation", "+ Transform"],
  ["+ Chemin", "+ Path"],
  ["+ Physique", "+ Physics"],
  ["+ Masque", "+ Clipping"],
  ["Crée une contrainte IK sur l'os sélectionné", "Creates an IK constraint on the selected bone"],
  ["Fait copier un autre os à l'os sélectionné", "Makes the selected bone copy another bone"],
  ["Fait suivre une courbe à la chaîne d'os sélectionnée", "Makes the selected bone chain follow a curve"],
  ["Fait bouger l'os tout seul (rebond)", "Makes the bone move by itself (bounce)"],
  ["Masque la pièce sélectionnée", "Clips the selected piece"],
  ["+ Skin", "+ Skin"],
  ["Événements", "Events"],
  ["+ Événement", "+ Event"],
  ["Poser à la tête de lecture", "Set at the playhead"],
  ["Skin active", "Active skin"],
  ["Mélange depuis", "Blend from"],
  ["Aperçu du mélange", "Blend preview"],
  ["Joue l'animation choisie puis passe en douceur à l'animation actuelle", "Plays the chosen animation, then blends smoothly into the current one"],
  ["Poids (W)", "Weights (W)"],
  ["Poids", "Weights"],
  ["Peindre les poids du maillage (W)", "Paint the mesh weights (W)"],
  ["Glisse sur un maillage lié pour peindre l'influence de l'os choisi (mode Construction). Alt : retirer.", "Drag over a bound mesh to paint the chosen bone's influence (Setup mode). Alt: remove."],
  ["Contrainte", "Constraint"],
  ["Transformation", "Transform"],
  ["Chemin", "Path"],
  ["Physique", "Physics"],
  ["Cible", "Target"],
  ["Mélange", "Mix"],
  ["Pli", "Bend"],
  ["Position X", "Position X"],
  ["Position Y", "Position Y"],
  ["Décalage rot.", "Rotation offset"],
  ["Position", "Position"],
  ["Espacement", "Spacing"],
  ["Inertie", "Inertia"],
  ["Force", "Strength"],
  ["Amortissement", "Damping"],
  ["Masse", "Mass"],
  ["Vent", "Wind"],
  ["Gravité", "Gravity"],
  ["Monter", "Move up"],
  ["Descendre", "Move down"],
  ["Supprimer la contrainte", "Delete the constraint"],
  ["L'ordre des contraintes compte : celle du haut est appliquée en premier.", "The order of the constraints matters: the top one is applied first."],
  ["La physique bouge toute seule pendant la lecture (▶ Lire), et dans le jeu après l'export Spine 4.2.", "Physics moves by itself during playback (▶ Play), and in the game after the Spine 4.2 export."],
  ["Événement", "Event"],
  ["Entier", "Int"],
  ["Décimal", "Float"],
  ["Volume", "Volume"],
  ["Balance", "Balance"],
  ["Texte", "Text"],
  ["Ajouter un son", "Add a sound"],
  ["Changer le son", "Change the sound"],
  ["▶ Écouter", "▶ Listen"],
  ["Retirer cet événement", "Remove this event"],
  ["Un événement déclenche un son ou un effet à un moment précis de l'animation. Le son est joué pendant la lecture et exporté dans le zip Spine (dossier audio).", "An event triggers a sound or an effect at a precise moment of the animation. The sound plays during playback and is exported in the Spine zip (audio folder)."],
  ["Couleur", "Color"],
  ["Mode de fusion", "Blend mode"],
  ["Normal", "Normal"],
  ["Addition (lumière)", "Additive (light)"],
  ["Produit (ombre)", "Multiply (shadow)"],
  ["Écran", "Screen"],
  ["Masque (clipping)", "Clipping mask"],
  ["Fin du masque", "End of clipping"],
  ["+ Coin", "+ Corner"],
  ["− Coin", "− Corner"],
  ["Fermé", "Closed"],
  ["Non", "No"],
  ["Oui", "Yes"],
  ["+ Point", "+ Point"],
  ["− Point", "− Point"],
  ["Seules les parties des pièces entre ce masque et la pièce « fin » qui sont DANS la forme restent visibles. En mode Construction, outil V : déplace les coins violets.", "Only the parts of the pieces between this mask and the “end” piece that lie INSIDE the shape stay visible. In Setup mode, V tool: move the purple corners."],
  ["Peinture des poids", "Weight painting"],
  ["Os à peindre", "Bone to paint"],
  ["Glisse sur le maillage pour donner plus de poids à cet os (rouge = 100 %, bleu = 0 %). Alt + glisser : en retirer.", "Drag over the mesh to give this bone more weight (red = 100 %, blue = 0 %). Alt + drag: take it away."],
  ["Ordre d'affichage", "Draw order"],
  ["En mode Animation, « Devant / Derrière » pose une clé d'ordre d'affichage à la tête de lecture.", "In Animation mode, “Front / Back” sets a draw-order key at the playhead."],
  ["Retirer les remplacements de cette skin", "Remove this skin's replacements"],
  ["Contrainte IK", "IK constraint"],
  ["Physique (rebond)", "Physics (bounce)"],
  ["Sélectionne l'os du bout du membre (avant-bras, tibia…).", "Select the bone at the end of the limb (forearm, shin…)."],
  ["Sélectionne d'abord l'os qui doit copier un autre os.", "First select the bone that must copy another bone."],
  ["Sélectionne le premier os de la chaîne qui doit suivre le chemin.", "Select the first bone of the chain that must follow the path."],
  ["Sélectionne l'os qui doit bouger tout seul (oreille, queue, cape…).", "Select the bone that must move by itself (ear, tail, cape…)."],
  ["Sélectionne la pièce à masquer.", "Select the piece to clip."],
  ["Sélectionne une pièce avec une image.", "Select a piece with an image."],
  ["Physique ajoutée : lis l'animation pour voir l'os rebondir.", "Physics added: play the animation to see the bone bounce."],
  ["Masque créé : déplace ses coins (outil V) pour choisir la partie visible.", "Mask created: move its corners (V tool) to choose the visible part."],
  ["Nouvelle skin : sélectionne une pièce puis clique une image de la bibliothèque pour la remplacer dans cette skin.", "New skin: select a piece, then click a library image to replace it in this skin."],
  ["La skin « default » ne peut pas être renommée.", "The “default” skin cannot be renamed."],
  ["La skin « default » ne peut pas être supprimée.", "The “default” skin cannot be deleted."],
  ["Choisis une autre animation de départ.", "Choose another starting animation."],
  ["Rien à coller : copie d'abord des clés (Ctrl+C).", "Nothing to paste: copy some keys first (Ctrl+C)."],
  ["Sélectionne des clés (Maj + clic pour en choisir plusieurs).", "Select keys (Shift + click to pick several)."],
  ["La peinture des poids se fait en mode Construction.", "Weight painting is done in Setup mode."],
  ["Sélectionne une pièce en maillage lié aux os.", "Select a mesh piece bound to the bones."],
  ["Images trop grandes pour un seul atlas (4096 px).", "Images too big for a single atlas (4096 px)."],
  ["Maj + clic : sélectionner plusieurs clés · Ctrl+C / Ctrl+V : copier / coller à la tête de lecture · Ctrl+A : tout sélectionner", "Shift + click: select several keys · Ctrl+C / Ctrl+V: copy / paste at the playhead · Ctrl+A: select all"],
  ["Contraintes", "Constraints"],
  ["Mode Animation : les valeurs de la contrainte peuvent être animées (une clé est posée quand tu les changes).", "Animate mode: the constraint's values can be animated (a key is set when you change them)."],
];
const EN_ENGINE = [
  ["Clé fal.ai", "fal.ai key"],
  ["Clé Claude", "Claude key"],
  ["Retirer la clé Claude", "Remove the Claude key"],
  ["Facultatif. Avec ta propre clé Claude, l'IA Claude (prompts, squelette, animations) passe directement par Anthropic et se paie sur ton compte Claude. Sans clé Claude, elle passe par fal.ai.", "Optional. With your own Claude key, the Claude AI (prompts, skeleton, animations) goes straight through Anthropic and is billed to your Claude account. Without a Claude key, it goes through fal.ai."],
  ["Pour en obtenir une : ouvre console.anthropic.com, crée un compte, ajoute du crédit dans Billing, puis API Keys → Create Key. La clé commence par sk-ant-. Elle est gardée seulement sur ton ordinateur.", "To get one: open console.anthropic.com, create an account, add credit under Billing, then API Keys → Create Key. The key starts with sk-ant-. It is only kept on your computer."],
  ["Génération Son", "Sound generation"],
  ["Ouvre l'outil de création de sons et de musiques", "Opens the sound and music creation tool"],
  ["Crée une clé sur fal.ai (Dashboard → API Keys), puis colle-la ici. Elle est gardée seulement sur ton ordinateur.", "Create a key on fal.ai (Dashboard → API Keys), then paste it here. It is only kept on your computer."],
  ["Enregistrer", "Save"],
  ["Compléter la pièce avec l'IA (fal.ai)", "Complete the piece with AI (fal.ai)"],
  ["Peins en rouge les zones à dessiner (parties cachées ou manquantes). Alt ou clic droit : effacer. Le cadre bleu montre la pièce actuelle.", "Paint in red the areas to draw (hidden or missing parts). Alt or right-click: erase. The blue frame shows the current piece."],
  ["Marge autour", "Margin around"],
  ["Aucune", "None"],
  ["Pinceau", "Brush"],
  ["Prolonger les bords", "Extend the edges"],
  ["Effacer le masque", "Clear the mask"],
  ["Consigne (en anglais)", "Prompt (in English)"],
  ["Lancer (≈ 0,05 $)", "Run (≈ $0.05)"],
  ["Garder", "Keep"],
  ["Compléter avec l'IA (fal.ai)", "Complete with AI (fal.ai)"],
  ["Dessine les parties cachées ou manquantes de la pièce", "Draws the hidden or missing parts of the piece"],
  ["Clé fal.ai enregistrée sur ton ordinateur.", "fal.ai key saved on your computer."],
  ["Ajoute d'abord ta clé fal.ai (bouton « Clé fal.ai »).", "Add your fal.ai key first (“fal.ai key” button)."],
  ["Peins d'abord les zones à dessiner.", "Paint the areas to draw first."],
  ["L'IA dessine… (environ 10 à 30 secondes)", "The AI is drawing… (about 10 to 30 seconds)"],
  ["Regarde le résultat : « Garder » l'ajoute comme variante de la pièce.", "Look at the result: “Keep” adds it as a variant of the piece."],
  ["Choisis une pièce simple (pas un maillage).", "Choose a plain piece (not a mesh)."],
];

// French → English, in table order; a French text given twice keeps the later English.
const EN = new Map([...EN_SHELL, ...EN_EFFECTS, ...EN_ENGINE]);
// English → French: the first key in table order that has that English.
const FR = new Map();
for (const [fr, en] of EN) if (!FR.has(en)) FR.set(en, fr);

// Replacements are functions: a name holding "$&" or "$1" stays as typed.
const RX = [
  [/^(\d+) image\(s\) ajoutée\(s\)\. Place-les pour assembler ton personnage\.$/, (m) => `${m[1]} image(s) added. Arrange them to assemble your character.`],
  [/^(\d+) calques importés depuis le PSD(?:, dont (\d+) cachés)?\.$/, (m) => `${m[1]} layers imported from the PSD${m[2] ? `, ${m[2]} of them hidden` : ''}.`],
  [/^« (.+) » ajoutée comme variante de « (.+) »\.$/, (m) => `“${m[1]}” added as a variant of “${m[2]}”.`],
  [/^(\d+) pièces créées et rattachées à leurs os\.$/, (m) => `${m[1]} pieces created and attached to their bones.`],
  [/^✓ (\d+) pièces créées\.$/, (m) => `✓ ${m[1]} pieces created.`],
  [/^Valeurs ajoutées à la pose de base, à ([\d.]+) s\. Changer une valeur pose une clé\.$/, (m) => `Values added to the base pose, at ${m[1]} s. Changing a value sets a key.`],
  [/^Pièces : (.*)$/, (m) => `Pieces: ${m[1]}`],
  [/^Variantes : (.*)\. Pour en ajouter, clique une image dans la bibliothèque\.$/, (m) => `Variants: ${m[1]}. To add one, click an image in the library.`],
  [/^Retirer (.+)$/, (m) => `Remove ${m[1]}`],
  [/^Image à ([\d.]+)s$/, (m) => `Image at ${m[1]}s`],
  [/^Clé : (.+) à ([\d.]+) s$/, (m) => `Key: ${m[1]} at ${m[2]} s`],
  [/^(\d+)×(\d+) cases, (\d+) points\. (.*)$/, (m) => `${m[1]}×${m[2]} cells, ${m[3]} points. ${T(m[4])}`],
  [/^Lié à : (.*)$/, (m) => `Bound to: ${m[1]}`],
  [/^✓ Animation « (.+) » créée\.(.*)$/, (m) => `✓ Animation “${m[1]}” created.${m[2]}`],
  [/^Vérification (\d+) : l'IA regarde 8 images de l'animation…$/, (m) => `Check ${m[1]}: the AI looks at 8 frames of the animation…`],
  [/^Vérification (\d+) : l'IA regarde le squelette posé sur le personnage…$/, (m) => `Check ${m[1]}: the AI looks at the skeleton on the character…`],
  [/^✓ Vérification (\d+) : (.*)$/, (m) => `✓ Check ${m[1]}: ${T(m[2])}`],
  [/^✓ Squelette créé : (\d+) os\.(.*)$/, (m) => `✓ Skeleton created: ${m[1]} bones.${m[2]}`],
  [/^↻ Correction : (.*)$/, (m) => `↻ Fix: ${m[1]}`],
  [/^Erreur : (.*)$/, (m) => `Error: ${m[1]}`],
  [/^Export impossible : (.*)$/, (m) => `Export failed: ${T(m[1])}`],
  [/^Fichier prêt : (.*)$/, (m) => `File ready: ${m[1]}`],
  [/^Téléchargement impossible ici \((.*)\)\.$/, (m) => `Download not possible here (${m[1]}).`],
  [/^Image illisible : (.*)$/, (m) => `Unreadable image: ${m[1]}`],
  [/^Chaîne IK : (\d) os$/, (m) => `IK chain: ${m[1]} bones`],
  [/^Image (\d+) \/ (\d+)…$/, (m) => `Frame ${m[1]} / ${m[2]}…`],
  [/^Enregistrement : (\d+) %$/, (m) => `Recording: ${m[1]} %`],
  [/^Pelure : (oui|non)$/, (m) => `Onion: ${m[1] === 'oui' ? 'on' : 'off'}`],
  [/^Contrainte IK créée : déplace l'os « (.+) » et le membre suit\.$/, (m) => `IK constraint created: move the “${m[1]}” bone and the limb follows.`],
  [/^Chemin créé : sélectionne la pièce « (.+) » pour déplacer ses points\.$/, (m) => `Path created: select the “${m[1]}” piece to move its points.`],
  [/^Son ajouté à l'événement « (.+) »\.$/, (m) => `Sound added to the “${m[1]}” event.`],
  [/^(\d+) clé\(s\) copiée\(s\)\.$/, (m) => `${m[1]} key(s) copied.`],
  [/^(\d+) clé\(s\) collée\(s\)\.$/, (m) => `${m[1]} key(s) pasted.`],
  [/^(\d+) clé\(s\) sélectionnée\(s\)\.$/, (m) => `${m[1]} key(s) selected.`],
  [/^Mode Animation : changer une valeur pose une clé à ([\d.]+) s\.$/, (m) => `Animate mode: changing a value sets a key at ${m[1]} s.`],
  [/^Os : (.*)$/, (m) => `Bones: ${m[1]}`],
  [/^(\d+) points\. En mode Construction, outil V : déplace les carrés \(points\) et les ronds \(poignées de courbe\)\.$/, (m) => `${m[1]} points. In Setup mode, V tool: move the squares (points) and the circles (curve handles).`],
  [/^Skin « (.+) » : (.*)$/, (m) => `Skin “${m[1]}”: ${m[2].replace(
    /aucun remplacement\. Clique une image de la bibliothèque pour remplacer « (.+) » dans cette skin\./,
    (_, piece) => `no replacement. Click a library image to replace “${piece}” in this skin.`)}`],
  [/^« (.+) » remplacée par « (.+) » dans la skin « (.+) »\.$/, (m) => `“${m[1]}” replaced by “${m[2]}” in the “${m[3]}” skin.`],
  [/^(.+) · (IK|Transformation|Chemin|Physique)$/, (m) => `${m[1]} · ${{ IK: 'IK', Transformation: 'Transform', Chemin: 'Path', Physique: 'Physics' }[m[2]]}`],
  [/^Événement · ([\d.]+) s$/, (m) => `Event · ${m[1]} s`],
  [/^Nouvelle image « (.+) » ajoutée et affichée\. L'ancienne reste dans les variantes\.$/, (m) => `New image “${m[1]}” added and shown. The old one stays in the variants.`],
];

const TATTR = ['title', 'placeholder', 'aria-label'];
var RELABEL = [];
var i18nObs = null;

function splitSpace(text) { return /^(\s*)([\s\S]*?)(\s*)$/.exec(text); }

function T(text) {
  if (I18N.lang !== 'en' || typeof text !== 'string' || !text) return text;
  const [, lead, core, trail] = splitSpace(text);
  if (!core) return text;
  const exact = EN.get(core);
  if (exact !== undefined) return lead + exact + trail;
  for (const [rx, rep] of RX) {
    const m = rx.exec(core);
    if (m) return lead + rep(m) + trail;
  }
  return text;
}

function TB(text) {
  if (typeof text !== 'string' || !text) return text;
  const [, lead, core, trail] = splitSpace(text);
  const fr = core ? FR.get(core) : undefined;
  return fr === undefined ? text : lead + fr + trail;
}

function LG(fr, en) { return I18N.lang === 'en' ? en : fr; }

// What each text looked like before it was translated: switching back gives the
// very French it had (two French texts share "Normal" and "Export"; patterns have no reverse).
const trMemo = new WeakMap();

function trValue(node, slot, value, f) {
  let memo = trMemo.get(node);
  const before = memo && memo.get(slot);
  if (before && before[1] === value) return f === TB ? before[0] : value;
  const out = f(value);
  if (f === T) {
    if (!memo) trMemo.set(node, (memo = new Map()));
    memo.set(slot, [value, out]);
  }
  return out;
}

// Names the user gave sit under translate="no" and are never translated.
function keptAsTyped(el) { return !!(el && el.closest && el.closest('[translate="no"]')); }

function trNode(node, f) {
  if (node.nodeType === 3) {
    const p = node.parentElement;
    if (p && (p.tagName === 'SCRIPT' || p.tagName === 'STYLE' || p.tagName === 'TEXTAREA' || keptAsTyped(p))) return;
    const out = trValue(node, '', node.nodeValue, f);
    if (out !== node.nodeValue) node.nodeValue = out;
    return;
  }
  if (node.nodeType !== 1 || node.tagName === 'SCRIPT' || node.tagName === 'STYLE') return;
  if (node.getAttribute('translate') === 'no' || keptAsTyped(node)) return;
  for (const a of TATTR) {
    const v = node.getAttribute(a);
    if (!v) continue;
    const out = trValue(node, a, v, f);
    if (out !== v) node.setAttribute(a, out);
  }
  for (let c = node.firstChild; c; c = c.nextSibling) trNode(c, f);
}

function onMutations(records) {
  if (I18N.lang !== 'en') return;
  for (const r of records) {
    if (r.type === 'childList') r.addedNodes.forEach((n) => trNode(n, T));
    else trNode(r.target, T);
  }
}

function i18nObserve(root) {
  if (!i18nObs) i18nObs = new MutationObserver(onMutations);
  i18nObs.observe(root, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: TATTR });
}

function setLang(l) {
  I18N.lang = l;
  document.documentElement.lang = l;
  lsSet('tw_lang', l);
  document.querySelectorAll('#langSeg [data-l]').forEach((b) => b.classList.toggle('on', b.dataset.l === l));
  trNode(document.body, l === 'en' ? T : TB);
  for (const fn of RELABEL) {
    try { fn(); } catch (e) { console.warn('relabel', e); }
  }
}

// The stored choice, else the system's language.
function startLang() {
  const stored = lsGet('tw_lang');
  const lang = stored || (/^fr/i.test(navigator.language || '') ? 'fr' : 'en');
  if (lang === 'en') setLang('en');
}
