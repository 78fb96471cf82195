// Files the pages hand to the user (`<a download>` of a blob or data URL) are saved
// for real into the Downloads folder, under a name that never replaces a file.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace tw {

// A safe file name from the page's suggestion: its last component, without control
// characters, leading dots or surrounding spaces; "telechargement" when nothing is left.
std::string download_file_name(std::string_view suggested);

// A new empty file of its own in `dir` (".tarnwick-XXXXXX.part", hidden), that a download
// is written into before it takes its name: created exclusively, so no other download
// gets it. When none can be created there, `ec` says why and the path is where it was tried.
std::filesystem::path partial_download_path(const std::filesystem::path& dir, std::error_code& ec);

// Gives the whole file `file` (in `dir`) the name `name`, or "stem (1).ext", "stem (2).ext",
// ... for the first that is free, its stem cut at a character's start when the whole passes
// the longest name the folder's file system takes (255 bytes on most). Never replaces a
// file: the name is taken by the move itself, so nothing stands under it before the file
// is whole, and of two downloads of one name at once each gets its own. When the file
// cannot be moved, `ec` says why, `file` stays where it is and the path is the name tried.
std::filesystem::path place_download(const std::filesystem::path& file, const std::filesystem::path& dir,
                                     std::string_view name, std::error_code& ec);

// The user's Downloads folder (the home folder when none is set up).
std::filesystem::path downloads_folder();

// Why a download could not be written.
enum class DownloadFault { none, disk_full, read_only, name_refused, no_folder, cancelled, other };

// The fault of a download into `folder`: `taking` is the error met making its file or
// taking its name (none when neither failed), `expected` its length in bytes (0 when unknown), `written` what its
// file held when it failed. WebKit says only "Load request cancelled".
DownloadFault download_fault(const std::filesystem::path& folder, std::error_code taking,
                             std::uintmax_t expected, std::uintmax_t written);

// How one download ended. `url`: the address the page handed over; `file`: the file
// written, or the one that could not be; `detail`: the system's own text of a failure.
struct DownloadOutcome {
  std::string url;
  bool saved = false;
  std::filesystem::path file;
  DownloadFault fault = DownloadFault::none;
  std::string detail;
};

// The outcome as the page reads it: {"url", "saved", "file", "folder", "fault", "detail"},
// the fault by name ("disk_full", "read_only", "name_refused", "no_folder", "cancelled", "other").
std::string download_outcome_json(const DownloadOutcome& outcome);

// Saves every download of `context`, each written under a partial name and named once
// whole; `notify` hears how each ended. The page that started it hears it too: the event
// "tarnwick-download-started" (detail: the url) once the download has started, then
// "tarnwick-download" whose detail is that JSON.
void handle_downloads(WebKitWebContext* context, std::function<void(const DownloadOutcome&)> notify);

}  // namespace tw
