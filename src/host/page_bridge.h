// The host bridge of the pages: an `invoke(command, args)` object injected at
// document start into our own pages, whose calls reach dispatch_command.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tw {

// The script world of the host's own page scripts. No page script runs in it, and
// its scripts run only in the top frame of our pages, so the message handlers
// registered in it hear no frame and no markup that slipped into a page.
inline constexpr const char* kHostWorld = "tarnwick-host";

// The page's script that defines the bridge object under kHostBridgeGlobal.
std::string host_bridge_script();

// Adds `source` to the top frame of our pages, in the host's world or the page's own.
void add_own_page_script(WebKitUserContentManager* manager, const std::string& source,
                         WebKitUserScriptInjectionTime when, bool host_world);

// Adds `source` in the host's world and hears its messages to `handler` there: each
// reaches `on_message` with `data`.
void listen_in_host_world(WebKitUserContentManager* manager, const char* handler, const std::string& source,
                          WebKitUserScriptInjectionTime when, GCallback on_message, gpointer data);

// Injects the bridge into `view`'s pages and answers its calls.
void install_page_bridge(WebKitWebView* view, WebKitUserContentManager* manager);

}  // namespace tw
