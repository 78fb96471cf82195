/*
 * Turns operating-system error codes into French sentences for the user, each giving a cause and
 * what to do, with the raw code kept in the text. Both the integer and the std::error_code forms
 * go through one switch of known codes. Any other code gets a general sentence.
 */
#include "engine/os_error.h"

#include <cerrno>

namespace tw {
namespace {

// The cause and what to do, for the failures a user can meet and mend; the
// system's own message (English, whatever the desktop's language) never shows.
const char* french_cause(int code) {
  // Every sentence here holds " : " between cause and advice; os_error_text inserts the code at
  // that point.
  switch (code) {
    case ENOSPC:
      return "Disque plein : libère de la place, puis réessaie.";
    case EDQUOT:
      return "Quota de disque atteint : libère de la place, puis réessaie.";
    case EISDIR:
      return "Un dossier porte le nom du fichier : renomme ou déplace ce dossier, puis réessaie.";
    case ENOTDIR:
      return "Un fichier est à la place d'un dossier du chemin : renomme ou déplace ce fichier, puis réessaie.";
    case EACCES:
    case EPERM:
      return "Accès refusé : vérifie les droits sur le dossier, puis réessaie.";
    case EROFS:
      return "Disque en lecture seule : rends-le inscriptible ou choisis un autre dossier.";
    case ENOENT:
      return "Fichier ou dossier introuvable : il a peut-être été déplacé ou supprimé.";
    case EEXIST:
      return "Un fichier de ce nom existe déjà : choisis un autre nom.";
    case EMFILE:
    case ENFILE:
      return "Trop de fichiers ouverts : ferme d'autres applications, puis réessaie.";
    case EIO:
      return "Erreur du disque en lecture ou en écriture : vérifie le disque, puis réessaie.";
    case ENAMETOOLONG:
      return "Nom de fichier trop long : choisis un nom plus court.";
    case ELOOP:
      return "Liens symboliques en boucle dans le chemin : corrige ces liens.";
    case EBUSY:
    case ETXTBSY:
      return "Fichier occupé par une autre application : réessaie dans un instant.";
    case ENOMEM:
      return "Mémoire insuffisante : ferme d'autres applications, puis réessaie.";
    case EFBIG:
      return "Fichier trop gros pour ce disque : choisis un autre disque.";
    default:
      return nullptr;
  }
}

}  // namespace

std::string os_error_text(int code) {
  const std::string number = "(os error " + std::to_string(code) + ")";
  if (const char* cause = french_cause(code)) {
    // The code after the cause, for whoever is asked to help.
    std::string text = cause;
    // For ENOSPC with code N, this gives "Disque plein (os error N) : libère de la place, puis
    // réessaie."
    return text.insert(text.find(" : "), " " + number);
  }
  // An unmapped code still shows its number, before a generic piece of advice.
  return "Erreur du système " + number + " : réessaie ; si cela se répète, redémarre l'ordinateur.";
}

std::string os_error_text(const std::error_code& ec) {
  // Only system and generic categories carry errno values; other categories give their own
  // message, which is not translated.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return os_error_text(ec.value());
  }
  return ec.message();
}

// errno is read here, so this must be called before anything else can change it.
std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace tw
