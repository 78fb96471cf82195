/*
 * Keeps a PageLanguage in step with the lang attribute of the page's root element, and picks the
 * window's texts from it. follow_page_language installs, in the host's world at document end, a
 * script that posts the attribute once and again whenever a MutationObserver sees it change.
 * on_language stores each posted string into the PageLanguage given as data, and texts() maps that
 * string through host_texts to one of the two tables.
 */
#include "host/page_language.h"

#include <jsc/jsc.h>

#include <string>

#include "host/page_bridge.h"

namespace tw {
namespace {

// Must equal the handler name the script posts to, or no message reaches on_language.
constexpr const char* kLanguageHandler = "tarnwickLanguage";

// Reports the root's lang at load and at every change of it.
constexpr const char* kScript = R"JS((() => {
  const root = document.documentElement;
  const tell = () => window.webkit.messageHandlers.tarnwickLanguage.postMessage(String(root.lang || ''));
  new MutationObserver(tell).observe(root, { attributes: true, attributeFilter: ['lang'] });
  tell();
})();
)JS";

// Filled by position in the field order of HostTexts, so a field added or moved there must be
// added or moved the same way in both tables.
constexpr HostTexts kFrench{
    "Fichier enregistré : ", " dans ", "Le fichier n'a pas été enregistré dans ", " : ", "le disque est plein",
    "le dossier est en lecture seule", "le système de fichiers refuse son nom", "le dossier n'existe pas",
    "Afficher le dossier", "Le dossier n'a pas pu être affiché : ", "Fermer",
    "Quitter la page ?",
    "Le projet a des modifications qui ne sont pas enregistrées dans un fichier : elles seront perdues.",
    "Rester", "Quitter",
    "Fermer Tarnwick ?", "Fermer sans enregistrer", "Annuler",
    "L'éditeur s'est arrêté",
    "La page de l'éditeur s'est arrêtée sur une erreur.",
    "La page de l'éditeur s'est arrêtée : elle manquait de mémoire.",
    " Les modifications qui n'étaient pas enregistrées dans un fichier sont perdues.",
    "Recharger l'éditeur", "Quitter Tarnwick"};
constexpr HostTexts kEnglish{
    "File saved: ", " in ", "The file was not saved in ", ": ", "the disk is full", "the folder is read-only",
    "the file system refuses its name", "the folder does not exist", "Show folder",
    "The folder could not be shown: ", "Close", "Leave the page?",
    "The project has changes that are not saved to a file: they will be lost.", "Stay", "Leave",
    "Close Tarnwick?", "Close without saving", "Cancel", "The editor stopped", "The editor's page stopped on an error.",
    "The editor's page stopped: it ran out of memory.",
    " The changes that were not saved to a file are lost.", "Reload the editor", "Quit Tarnwick"};

void on_language(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Anything other than a string is ignored, and the previous language stays.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  static_cast<PageLanguage*>(data)->set(text);
  g_free(text);
}

}  // namespace

const HostTexts& host_texts(std::string_view lang) {
  // Only the exact string "en" gives English: "en-GB", or a page with no lang, gives French.
  return lang == "en" ? kEnglish : kFrench;
}

void follow_page_language(WebKitUserContentManager* manager, PageLanguage* into) {
  listen_in_host_world(manager, kLanguageHandler, kScript, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
                       G_CALLBACK(on_language), into);
}

}  // namespace tw
