#pragma once
// The pages over HTTP, from the same embedded asset table as the desktop window.
#include "assets/asset_table.h"
#include "server/server_message.h"

namespace tw {

// Answers a GET of a page, script, style or font at its key ("/" gives the start
// page); leaves every other path to the next handler.
GetHandler page_files(const AssetTable& pages);

}  // namespace tw
