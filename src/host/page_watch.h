// What the window knows of its page besides its language: whether the project holds work
// not saved to a file (the page says so at every change), which export runs (the page's
// sentence naming it, said when it starts and ends), and whether the page's process ended.
// Closing the window over such work or export asks first, always with the window's own
// question (the page's beforeunload during a close included); leaving the page otherwise
// asks the leave question. A page whose process ended is told of, in the page's language
// (that memory ran out, when WebKit or the kernel killed it for memory), with the offer to
// load the editor again. Everything runs on the GTK main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "host/page_language.h"

namespace tw {

struct PageWatch {
  const PageLanguage* lang = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  bool unsaved = false;          // as the page last said
  std::string busy = {};         // the page's sentence naming the export running, or empty
  bool closing = false;          // the window's close went through the page, which may ask
  bool stopped = false;          // its process ended, and no page was loaded since
  long oom_kills = -1;           // the system's count of processes killed for memory at the load (-1: unknown)
  GtkWidget* asking = nullptr;   // the window's own question shown now, if any
};

// The window's questions: a modal dialog with the safe answer (kSafeAnswer) the default
// and the other (kOtherAnswer) beside it.
inline constexpr int kSafeAnswer = 1;
inline constexpr int kOtherAnswer = 2;
GtkWidget* question_dialog(GtkWidget* parent, GtkMessageType type, const char* title, const char* body,
                           const char* safe, const char* other);

// Follows `view`'s page for `window`, whose closing and page questions it takes over;
// `watch` lives as long as the window.
void watch_page(GtkWidget* window, WebKitWebView* view, PageWatch* watch);

}  // namespace tw
