// The host bridge of the pages: an `invoke(command, args)` object injected at
// document start into our own pages, whose calls reach dispatch_command.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tw {

// The script that defines the bridge object under kHostBridgeGlobal.
std::string host_bridge_script();

// Injects the bridge into `view`'s pages and answers its calls.
void install_page_bridge(WebKitWebView* view, WebKitUserContentManager* manager);

}  // namespace tw
