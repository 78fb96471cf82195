// Files the pages hand to the user (`<a download>` of a blob or data URL) are saved
// for real into the Downloads folder, under a name that never replaces a file.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace tw {

// A safe file name from the page's suggestion: its last component, without control
// characters, leading dots or surrounding spaces; "telechargement" when nothing is left.
std::string download_file_name(std::string_view suggested);

// `name` in `dir`, or "stem (1).ext", "stem (2).ext", ... for the first that is free,
// its stem cut at a character's start when the whole passes the longest name the
// folder's file system takes (255 bytes on most); taken at once: created empty and exclusively, so no other download gets it. When no
// file can be created there, `ec` says why and the path is the first tried.
std::filesystem::path free_download_path(const std::filesystem::path& dir, std::string_view name,
                                         std::error_code& ec);

// The user's Downloads folder (the home folder when none is set up).
std::filesystem::path downloads_folder();

// Saves every download of `context`; `notify` tells the user each outcome
// (true: saved at the path given in the text; false: the failure's own message).
void handle_downloads(WebKitWebContext* context,
                      std::function<void(bool saved, const std::string& text)> notify);

}  // namespace tw
