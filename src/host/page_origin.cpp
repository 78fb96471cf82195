/*
 * Counts an address as our page when it equals the origin or continues it with a slash, and sorts
 * navigations into load, download, open outside or refuse, tested in that order.
 */
#include "host/page_origin.h"

#include <string>

#include "host/app_config.h"

namespace tw {

bool is_own_page(std::string_view uri) {
  const std::string origin = kPageOrigin;
  return uri.starts_with(origin + "/") || uri == origin;
}

Navigation navigation_for(std::string_view uri, bool followed_link) {
  if (is_own_page(uri) || uri == "about:blank" || uri == "about:srcdoc") return Navigation::load;
  // substr(5) drops "blob:" so that the blob's own origin is the one checked.
  if (uri.starts_with("data:") || (uri.starts_with("blob:") && is_own_page(uri.substr(5))))
    return Navigation::download;
  if (followed_link && (uri.starts_with("https://") || uri.starts_with("http://") ||
                        uri.starts_with("mailto:")))
    return Navigation::open_outside;
  return Navigation::refuse;
}

}  // namespace tw
