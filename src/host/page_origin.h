// Which addresses count as our own pages, and what the window does with the others.
#pragma once

#include <string_view>

namespace tw {

// A page of our scheme and origin: only these get the host bridge and its commands.
bool is_own_page(std::string_view uri);

enum class Navigation {
  load,          // our pages and blank frames
  download,      // a file the page made (data: or our own blob: URL) is saved, never shown
  open_outside,  // a link the user followed to the web: the system's browser
  refuse,
};

Navigation navigation_for(std::string_view uri, bool followed_link);

}  // namespace tw
