// Files dragged from a file manager onto the window. The view hands the page such a drop
// without its files, so the host reads the local files the drop names and gives them to
// the page, which imports them as it does files dropped on the stage in a browser.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tw {

// Past this many bytes in one drop, files are refused (they travel to the page as text).
inline constexpr std::uintmax_t kDropLimit = 256u << 20;

// The files `uris` names, as the page's drop event carries them: a JSON array of
// {name, type, data} (the bytes in base64), or {name, error} for a file that cannot be
// read ("unreadable"), that is no regular file of a disk ("not_a_file": a folder, a pipe,
// a device, a file of /proc, /sys or /dev) or would take the drop past `limit` bytes
// ("too_big"). Addresses that are not local files are left out. The text is written
// one file at a time into one string reserved once: the call holds that text (4/3 of
// the files' bytes, at most 4/3 of `limit`, and the names) and one file's bytes and
// base64 at a time.
std::string dropped_files_json(const std::vector<std::string>& uris, std::uintmax_t limit = kDropLimit);

// The page's drop event for the files `uris` names, its detail the text above as a
// string, built on a thread of its own so that the window keeps drawing while a large
// drop is read, within the same bound (the text is written quoted in place, not
// copied); `done` gets it on the main context.
void drop_script_later(std::vector<std::string> uris, std::function<void(std::string script)> done);

// Takes the file drops on `view`.
void take_file_drops(WebKitWebView* view);

}  // namespace tw
