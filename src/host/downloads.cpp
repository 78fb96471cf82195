/*
 * Connects to the context's "download-started" signal, and gives each download a Watch that is
 * stored on the download object and freed with it. On "decide-destination" the download is pointed
 * at a new empty partial file in the Downloads folder. On "finished" the partial file is moved
 * under the first free name, and on "failed" it is removed and the failure is classified. Each
 * outcome goes to the `notify` callback and, as a DOM event, to the page that started the download
 * if that page is one of the app's own.
 */
#include "host/downloads.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "engine/json.h"
#include "host/page_bridge.h"
#include "host/page_origin.h"

namespace tw {
namespace {

using Notify = std::function<void(const DownloadOutcome&)>;

// One per download. The handlers of all three signals share it, and the download object owns it.
struct Watch {
  Notify notify;
  std::string url;
  std::string name;             // the file's name, once the page suggested one
  std::filesystem::path part;   // where it is written until whole
  std::error_code taking;       // why the partial file could not be made
  bool failed = false;
};

// The longest file name the folder's file system takes, in bytes.
std::size_t longest_name(const std::filesystem::path& dir) {
  // pathconf gives -1 on error or when there is no limit, and then the name is capped at 255
  // bytes.
  const long longest = pathconf(dir.c_str(), _PC_NAME_MAX);
  return longest > 0 ? std::size_t(longest) : 255;
}

// stem + suffix + ext in at most `limit` bytes: the stem is cut, at a character's start,
// so that the extension and the number that makes the name free both stay.
std::string fitted_name(std::string stem, const std::string& suffix, std::string ext, std::size_t limit) {
  // With a limit of 255, the suffix " (1)" (4 bytes) and a 200-byte extension give 204, which is
  // more than 127. The extension then becomes part of the stem and can be cut like it.
  if (suffix.size() + ext.size() > limit / 2) {  // an "extension" that long is the name's own text
    stem += ext;
    ext.clear();
  }
  // With a limit of 255, no suffix and ".png", room is 251 bytes, so a 300-byte stem is cut to 251
  // bytes or fewer.
  const std::size_t room = limit - suffix.size() - ext.size();
  if (stem.size() > room) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut falls on the first byte of a
    // character.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem + suffix + ext;
}

std::string trim_spaces(std::string s) {
  // Trims plain spaces only; tabs were already dropped as control characters.
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  const std::filesystem::path folder = downloads_folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows when the file is made
  watch->name = download_file_name(suggested ? suggested : "");
  // Sets `taking` when no partial file could be created.
  watch->part = partial_download_path(folder, watch->taking);
  if (watch->taking) watch->part = folder / watch->name;  // named in the failure
  char* uri = g_filename_to_uri(watch->part.c_str(), nullptr, nullptr);
  // The file made is ours and empty: WebKit writes over it, and over nothing else.
  webkit_download_set_allow_overwrite(download, !watch->taking);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

// An event of the page that handed the download over.
void tell_page(WebKitDownload* download, const char* event, const std::string& detail) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  // Pages that are not the app's own get no events.
  if (!shown || !is_own_page(shown)) return;
  // The detail goes in as a JSON string literal, so the page reads it as one string value.
  const std::string script = std::string("document.dispatchEvent(new CustomEvent('") + event +
                             "', { detail: " + write_json(Json(detail)) + " }));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), kHostWorld, nullptr,
                                      nullptr, nullptr, nullptr);
}

void tell(WebKitDownload* download, Watch* watch, const DownloadOutcome& outcome) {
  watch->notify(outcome);
  tell_page(download, "tarnwick-download", download_outcome_json(outcome));
}

std::uintmax_t expected_length(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  // With no response yet the length is 0, which download_fault reads as unknown.
  return response ? webkit_uri_response_get_content_length(response) : 0;
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  watch->failed = true;
  std::error_code ec;
  // The size is read before the file is removed, so that space counts as free when the fault is
  // judged.
  std::uintmax_t written = watch->taking ? 0 : std::filesystem::file_size(watch->part, ec);
  if (ec) written = 0;  // WebKit may have removed it already
  // Nothing of a download that failed is left behind.
  if (!watch->taking) std::filesystem::remove(watch->part, ec);
  const std::filesystem::path folder = watch->part.parent_path();
  // Starts as `cancelled`, and is replaced by the judged fault unless WebKit reports a
  // cancellation by the user.
  DownloadOutcome outcome{watch->url, false, folder / watch->name, DownloadFault::cancelled, error->message};
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    outcome.fault = download_fault(folder, watch->taking, expected_length(download), written);
  tell(download, watch, outcome);
}

// The whole file takes its name; one that cannot is removed and said so.
void on_finished(WebKitDownload* download, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  // "finished" also comes after a failure, and this flag stops a failed download from being moved
  // into place.
  if (watch->failed) return;
  std::error_code ec;
  const std::filesystem::path folder = watch->part.parent_path();
  const std::filesystem::path file = place_download(watch->part, folder, watch->name, ec);
  if (!ec) return tell(download, watch, {watch->url, true, file, DownloadFault::none, {}});
  std::error_code gone;
  std::filesystem::remove(watch->part, gone);
  // `ec` is set, so download_fault returns fault_of(ec) and ignores the two sizes.
  tell(download, watch, {watch->url, false, file, download_fault(folder, ec, 0, 0), ec.message()});
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const char* url = webkit_uri_request_get_uri(webkit_download_get_request(download));
  // Each Watch holds its own copy of the callback.
  auto* watch = new Watch{*static_cast<Notify*>(data), url ? url : "", {}, {}, {}, false};
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), watch);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), watch);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), watch);
  // Freed with the download object, after its last signal.
  g_object_set_data_full(G_OBJECT(download), "tarnwick-watch", watch,
                         [](gpointer w) { delete static_cast<Watch*>(w); });
  tell_page(download, "tarnwick-download-started", watch->url);
}

DownloadFault fault_of(std::error_code ec) {
  // Maps the errno values met when creating, writing or naming the file. A full quota (EDQUOT)
  // counts as a full disk.
  switch (ec.value()) {
    case ENOSPC:
    case EDQUOT:
      return DownloadFault::disk_full;
    case EROFS:
    case EACCES:
    case EPERM:
      return DownloadFault::read_only;
    case ENAMETOOLONG:
    case EILSEQ:
    case EINVAL:
      return DownloadFault::name_refused;
    case ENOENT:
    case ENOTDIR:
      return DownloadFault::no_folder;
    default:
      return DownloadFault::other;
  }
}

// Renames `from` to `to` unless `to` exists, as one step; where the file system cannot
// (RENAME_NOREPLACE refused), a hard link takes the name and the old one goes. The errno
// of a failure, 0 on success.
int move_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // When the name is taken this fails with EEXIST, and place_download then tries the next number.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These errno values mean the file system refuses the flag; any other errno is a real failure.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // link also fails with EEXIST on a name that is taken, so this path never replaces a file
  // either.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  // The file is already under its new name, so a failed unlink only leaves a second name for it.
  unlink(from.c_str());
  return 0;
}

// Indexed by the enum's order; `none` has an empty name.
constexpr const char* kFaultNames[] = {"", "disk_full", "read_only", "name_refused", "no_folder", "cancelled", "other"};

}  // namespace

std::string download_file_name(std::string_view suggested) {
  // Both '/' and '\\' count as separators, so "a\\b/c.png" gives "c.png".
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (unsigned char c : suggested)
    if (c >= 0x20 && c != 0x7f) name += static_cast<char>(c);
  name = trim_spaces(std::move(name));
  // Leading dots and spaces go, so ". .env" gives "env" and the file is not hidden.
  const auto visible = name.find_first_not_of(". ");
  name = visible == std::string::npos ? std::string() : name.substr(visible);
  return name.empty() ? "telechargement" : name;
}

std::filesystem::path partial_download_path(const std::filesystem::path& dir, std::error_code& ec) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (;;) {
    std::string name = ".tarnwick-";
    // The end of the range is exclusive, and `sizeof - 1` leaves out the terminating NUL, so each
    // letter is one of the 36.
    for (int i = 0; i < 6; ++i) name += kLetters[g_random_int_range(0, sizeof kLetters - 1)];
    std::filesystem::path candidate = dir / (name + ".part");
    // O_EXCL fails with EEXIST when the name exists; the loop then draws a new name. Any other
    // errno ends the loop.
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      close(fd);
      ec.clear();
      return candidate;
    }
    if (errno != EEXIST) {
      ec.assign(errno, std::generic_category());
      return candidate;
    }
  }
}

std::filesystem::path place_download(const std::filesystem::path& file, const std::filesystem::path& dir,
                                     std::string_view name, std::error_code& ec) {
  // For "photo.tar.gz" the stem is "photo.tar" and the extension is ".gz", so a number goes before
  // ".gz".
  const std::filesystem::path plain = dir / std::string(name);
  const std::string stem = plain.stem().string();
  const std::string ext = plain.extension().string();
  const std::size_t limit = longest_name(dir);
  // n = 0 tries the plain name and n = 1 tries "stem (1).ext". The loop ends only on success or on
  // an error other than EEXIST.
  for (int n = 0;; ++n) {
    const std::string suffix = n ? " (" + std::to_string(n) + ")" : "";
    std::filesystem::path candidate = dir / fitted_name(stem, suffix, ext, limit);
    const int failure = move_no_replace(file, candidate);
    if (failure == 0) {
      ec.clear();
      return candidate;
    }
    if (failure != EEXIST) {
      ec.assign(failure, std::generic_category());
      return candidate;
    }
  }
}

std::filesystem::path downloads_folder() {
  // g_get_user_special_dir may return null when no Downloads folder is set up.
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return g_get_home_dir();
}

DownloadFault download_fault(const std::filesystem::path& folder, std::error_code taking,
                             std::uintmax_t expected, std::uintmax_t written) {
  if (taking) return fault_of(taking);
  struct statvfs disk {};
  // A folder that cannot be examined is judged by the errno of the failed statvfs.
  if (statvfs(folder.c_str(), &disk) != 0) return fault_of(std::error_code(errno, std::generic_category()));
  if (disk.f_flag & ST_RDONLY) return DownloadFault::read_only;
  // What the file held when it failed may be gone again by now.
  const std::uintmax_t room = std::uintmax_t(disk.f_bavail) * disk.f_frsize + written;
  // With an unknown length (0) only a folder with no room at all counts as full.
  if (room < std::max<std::uintmax_t>(expected, 1)) return DownloadFault::disk_full;
  // Write permission is checked only after the space check finds room enough.
  if (access(folder.c_str(), W_OK) != 0) return DownloadFault::read_only;
  return DownloadFault::other;
}

std::string download_outcome_json(const DownloadOutcome& outcome) {
  return write_json(Json{{"url", outcome.url},
                         {"saved", outcome.saved},
                         {"file", outcome.file.string()},
                         {"folder", outcome.file.parent_path().string()},
                         {"fault", kFaultNames[int(outcome.fault)]},
                         {"detail", outcome.detail}});
}

void handle_downloads(WebKitWebContext* context, std::function<void(const DownloadOutcome&)> notify) {
  // Freed by the destroy notify when the handler is disconnected.
  auto* held = new Notify(std::move(notify));
  g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started), held,
                        [](gpointer n, GClosure*) { delete static_cast<Notify*>(n); }, GConnectFlags(0));
}

}  // namespace tw
