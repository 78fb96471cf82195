// The window "main": a WebKit view on the pages of the embedded asset table.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>

#include "host/app_context.h"

namespace tw {

struct WindowOptions {
  std::filesystem::path storage;  // the webview's browser storage, kept between runs
  std::filesystem::path cache;
  bool automation = false;        // let a WebDriver session drive the window
};

// Creates the window and starts loading the start page; closing it ends the main loop.
GtkWidget* create_main_window(const AppContext& context, const WindowOptions& options);

}  // namespace tw
