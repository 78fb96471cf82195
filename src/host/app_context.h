// What the window is made from: the pages and the window's icons, below both the
// start-up (which builds it) and the window (which shows it).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <vector>

#include "assets/asset_table.h"

namespace tw {

struct AppContext {
  const AssetTable* pages = nullptr;
  std::vector<GdkPixbuf*> icons;  // owned; every size in icons/, smallest first
};

}  // namespace tw
