// The engine's own sentences, as it writes them in French, with their English: the one
// table the pages translate them from (a test finds each French text in the engine's
// sources). In a row, "{}" stands for what the engine fills in (a name, an address, a
// number), kept as it comes; "{T}" for a sentence or part of its own, translated in turn.
'use strict';

var ENGINE_SENTENCES = [
  // keys and the keyring: what could not be done, ", car ", then why and what to do
  ['Cette clé paraît incomplète.', 'This key looks incomplete.'],
  ['Cette clé contient des caractères invalides.', 'This key holds characters that are not allowed.'],
  ["Ce n'est pas une clé Claude : elle commence par « {} ».", 'This is not a Claude key: one starts with “{}”.'],
  ['Clé fal.ai manquante : clique sur « Clé fal.ai » et colle ta clé.', 'No fal.ai key: click “fal.ai key” and paste your key.'],
  ["La clé n'a pas été enregistrée", 'The key was not saved'],
  ["La clé n'a pas été retirée", 'The key was not removed'],
  ["La clé fal.ai n'a pas pu être lue", 'The fal.ai key could not be read'],
  ["La clé Claude n'a pas pu être lue", 'The Claude key could not be read'],
  ['le trousseau du système ne répond pas : redémarre-le (gnome-keyring ou KWallet) ou rouvre ta session, puis réessaie.',
    'the system keyring is not answering: restart it (gnome-keyring or KWallet) or log in again, then try again.'],
  ['le trousseau du système est verrouillé : déverrouille-le (dans « Mots de passe et clés », ou en rouvrant ta session), puis réessaie.',
    'the system keyring is locked: unlock it (in “Passwords and Keys”, or by logging in again), then try again.'],
  ["il n'y a pas de bus de session D-Bus, donc pas de trousseau du système : lance Tarnwick depuis ta session de bureau, ou mets la clé dans l'environnement (FAL_KEY, ANTHROPIC_API_KEY).",
    'there is no D-Bus session bus, so no system keyring: start Tarnwick from your desktop session, or put the key in the environment (FAL_KEY, ANTHROPIC_API_KEY).'],
  ['aucun trousseau du système ne tourne dans ta session : démarre-le (gnome-keyring ou KWallet), puis réessaie.',
    'no system keyring is running in your session: start it (gnome-keyring or KWallet), then try again.'],
  ["le trousseau du système a refusé la demande : vérifie qu'il est démarré et déverrouillé, puis réessaie.",
    'the system keyring refused the request: check that it is running and unlocked, then try again.'],
  ['{T}, car {T}', '{T}, because {T}'],
  // the AI services
  ['Demande vide.', 'Empty request.'],
  ['Réponse vide de Claude.', 'Claude gave an empty answer.'],
  ["Réponse vide de l'IA (fal.ai).", 'The AI gave an empty answer (fal.ai).'],
  ['Claude a refusé cette demande. Change la description et réessaie.', 'Claude refused this request. Change the description and try again.'],
  ['Erreur inattendue.', 'Unexpected error.'],
  ["Réglage FAL_BASE inutilisable : « {} » ne finit pas par « / », et le chemin du modèle s'y colle ({}). Ajoute le « / » final à FAL_BASE, puis relance Tarnwick.",
    'Unusable FAL_BASE setting: “{}” does not end with “/”, and the model path is glued to it ({}). Add the final “/” to FAL_BASE, then restart Tarnwick.'],
  // the sound library
  ['Ce nom existe déjà.', 'This name is already taken.'],
  ['Son introuvable : {}', 'Sound not found: {}'],
  ['Écris une description du bruitage.', 'Write a description of the sound effect.'],
  ['Écris une description de la musique.', 'Write a description of the music.'],
  ["fal.ai n'a pas renvoyé de son.", 'fal.ai sent back no sound.'],
  ["fal.ai n'a pas renvoyé de musique.", 'fal.ai sent back no music.'],
  ['La corbeille « sons/_corbeille » est un lien et non un dossier de la bibliothèque : {}', 'The trash “sons/_corbeille” is a link, not a folder of the library: {}'],
  ["L'avis de l'écoute est trop long ou trop imbriqué pour être gardé : rien n'a été changé. Relance l'écoute.",
    'The listening verdict is too long or too deeply nested to keep: nothing was changed. Run the listening again.'],
  ["Le modèle d'écoute n'a pas rendu d'avis (sa réponse ne contient pas de texte) : rien n'a été changé. Relance l'écoute.",
    'The listening model gave no verdict (its reply holds no text): nothing was changed. Run the listening again.'],
  ["L'index des sons deviendrait trop gros (plus de 32 Mo ou trop imbriqué) : rien n'a été enregistré. Supprime des sons de la bibliothèque, puis réessaie.",
    'The sound index would grow too large (over 32 MB or too deeply nested): nothing was saved. Delete sounds from the library, then try again.'],
  ["La bibliothèque de sons est occupée par une autre opération depuis trop longtemps : rien n'a été fait. Réessaie dans un moment.",
    'The sound library has been busy with another operation for too long: nothing was done. Try again in a moment.'],
  // downloads and replies
  ["Le service a renvoyé autre chose qu'une image (PNG, JPEG, WebP ou GIF) : réessaie ; si cela se répète, le service a peut-être un problème.",
    'The service sent back something that is not a picture (PNG, JPEG, WebP or GIF): try again; if this happens again, the service may have a problem.'],
  ["Le service a renvoyé autre chose qu'un son (MP3, WAV ou OGG) : réessaie ; si cela se répète, le service a peut-être un problème.",
    'The service sent back something that is not a sound (MP3, WAV or OGG): try again; if this happens again, the service may have a problem.'],
  ["Mémoire réservée pleine : d'autres demandes tiennent déjà de gros fichiers. Réessaie dans un instant.",
    'Reserved memory full: other requests already hold large files. Try again in a moment.'],
  ['Fichier trop volumineux : le téléchargement dépasse 300 Mo.', 'File too large: the download is over 300 MB.'],
  ["Téléchargement refusé : le fichier n'est pas sur une adresse publique en https ({}). Relance la génération ; si cela se répète, le service renvoie une adresse douteuse.",
    'Download refused: the file is not at a public https address ({}). Run the generation again; if this happens again, the service is sending back a dubious address.'],
  ['Téléchargement du fichier impossible : {} a répondu {} (redirigé depuis {}). Relance la génération.',
    'File download failed: {} answered {} (redirected from {}). Run the generation again.'],
  ['Téléchargement du fichier impossible : {} a répondu {}. Relance la génération.', 'File download failed: {} answered {}. Run the generation again.'],
  ['Téléchargement du fichier impossible : {T}', 'File download failed: {T}'],
  ['Téléchargement du fichier interrompu : {T}', 'File download interrupted: {T}'],
  ['adresse introuvable (pas de réseau, ou nom inconnu) : vérifie ta connexion à Internet, puis réessaie.', 'address not found (no network, or unknown name): check your Internet connection, then try again.'],
  ['connexion impossible (le serveur ne répond pas) : vérifie ta connexion à Internet, puis réessaie.', 'cannot connect (the server does not answer): check your Internet connection, then try again.'],
  ['délai dépassé (réseau lent ou service surchargé) : réessaie dans un moment.', 'timed out (slow network or overloaded service): try again in a moment.'],
  ['connexion coupée avant la fin de la réponse : réessaie.', 'connection cut before the end of the reply: try again.'],
  ["connexion sécurisée refusée (certificat non valable) : vérifie la date de l'ordinateur et le réseau (un proxy qui intercepte ?), puis réessaie.",
    "secure connection refused (invalid certificate): check the computer's date and the network (an intercepting proxy?), then try again."],
  ["trop de redirections : l'adresse tourne en rond, réessaie plus tard.", 'too many redirects: the address goes round in circles, try again later.'],
  ['réponse compressée illisible : réessaie.', 'unreadable compressed reply: try again.'],
  ['adresse mal formée : le service a renvoyé une adresse inutilisable.', 'malformed address: the service sent back an unusable address.'],
  ["mémoire insuffisante pour la réponse : ferme d'autres applications, puis réessaie.", 'not enough memory for the reply: close other applications, then try again.'],
  // the disk: what failed, its code, what to do
  ['Dessin non enregistré dans « {} » : {T}', 'Drawing not saved in “{}”: {T}'],
  ['{T} (os error {}) : {T}', '{T} (os error {}): {T}'],
  ['Disque plein', 'Disk full'],
  ['Quota de disque atteint', 'Disk quota reached'],
  ['libère de la place, puis réessaie.', 'free some space, then try again.'],
  ['Un dossier porte le nom du fichier', "A folder has the file's name"],
  ['renomme ou déplace ce dossier, puis réessaie.', 'rename or move that folder, then try again.'],
  ["Un fichier est à la place d'un dossier du chemin", 'A file stands where a folder of the path should be'],
  ['renomme ou déplace ce fichier, puis réessaie.', 'rename or move that file, then try again.'],
  ['Accès refusé', 'Access denied'],
  ['vérifie les droits sur le dossier, puis réessaie.', 'check the rights on the folder, then try again.'],
  ['Disque en lecture seule', 'Read-only disk'],
  ['rends-le inscriptible ou choisis un autre dossier.', 'make it writable or choose another folder.'],
  ['Fichier ou dossier introuvable', 'File or folder not found'],
  ['il a peut-être été déplacé ou supprimé.', 'it may have been moved or deleted.'],
  ['Un fichier de ce nom existe déjà', 'A file of that name already exists'],
  ['choisis un autre nom.', 'choose another name.'],
  ['Trop de fichiers ouverts', 'Too many open files'],
  ["ferme d'autres applications, puis réessaie.", 'close other applications, then try again.'],
  ['Erreur du disque en lecture ou en écriture', 'Disk read or write error'],
  ['vérifie le disque, puis réessaie.', 'check the disk, then try again.'],
  ['Nom de fichier trop long', 'File name too long'],
  ['choisis un nom plus court.', 'choose a shorter name.'],
  ['Liens symboliques en boucle dans le chemin', 'Symbolic links loop in the path'],
  ['corrige ces liens.', 'fix those links.'],
  ['Fichier occupé par une autre application', 'File busy in another application'],
  ['réessaie dans un instant.', 'try again in a moment.'],
  ['Mémoire insuffisante', 'Not enough memory'],
  ['Fichier trop gros pour ce disque', 'File too large for this disk'],
  ['choisis un autre disque.', 'choose another disk.'],
  ['Erreur du système', 'System error'],
  ["réessaie ; si cela se répète, redémarre l'ordinateur.", 'try again; if this happens again, restart the computer.'],
  // the pages' engine access (backend.js)
  ['Réponse illisible du moteur.', "The engine's reply could not be read."],
];

const ENGINE_HOLE = /\{T?\}/g;
const hasHoles = ([fr]) => fr.includes('{}') || fr.includes('{T}');

// A row with holes as a pattern: each hole's text goes into the English as it came, or
// translated for "{T}".
function enginePattern([fr, en]) {
  const holes = fr.match(ENGINE_HOLE);
  const rx = new RegExp('^' + fr.split(ENGINE_HOLE).map((p) => p.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('([\\s\\S]*?)') + '$');
  return [rx, (m) => {
    let i = 0;
    return en.replace(ENGINE_HOLE, () => { const text = m[++i]; return holes[i - 1] === '{T}' ? T(text) : text; });
  }];
}

addEnglish(ENGINE_SENTENCES.filter((row) => !hasHoles(row)));
addPatterns(ENGINE_SENTENCES.filter(hasHoles).map(enginePattern));
