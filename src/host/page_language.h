// The window's own texts (download bar, its questions) follow the language the
// page shows, which the page writes on its root element's lang attribute.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace tw {

struct HostTexts {
  const char* saved;        // "…: <name> …<folder>" with the file's name and folder
  const char* saved_in;
  const char* not_saved;    // "…<folder>…<why>" with the folder and the failure's cause
  const char* not_saved_why;
  const char* disk_full;    // the causes of a failure; any other is the system's own text
  const char* read_only;
  const char* name_refused;
  const char* no_folder;
  const char* show_folder;
  const char* folder_not_shown;  // followed by the folder's path
  const char* close_bar;         // the bar's close button, as read aloud
  const char* leave_title;
  const char* unsaved_body;  // both questions over work not saved to a file
  const char* stay;
  const char* leave;
  const char* close_title;  // closing the window over that work
  const char* close_anyway;
  const char* cancel;
  const char* stopped_title;  // the page's process ended
  const char* stopped_crashed;
  const char* stopped_memory;
  const char* stopped_lost;   // after either, when the page had work not saved
  const char* reload;
  const char* quit;
};

// "en" gives the English texts, anything else the French ones.
const HostTexts& host_texts(std::string_view lang);

// The language of the page shown in `view`, kept up to date by a script of our pages.
class PageLanguage {
 public:
  const HostTexts& texts() const { return host_texts(lang_); }
  void set(std::string lang) { lang_ = std::move(lang); }

 private:
  std::string lang_ = "fr";
};

// Installs the script that reports the page's language into `into` (owned by the caller,
// alive as long as `manager`).
void follow_page_language(WebKitUserContentManager* manager, PageLanguage* into);

}  // namespace tw
