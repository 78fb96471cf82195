#include "host/downloads.h"

#include <fcntl.h>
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

struct Watch {
  Notify notify;
  std::string url;
  std::filesystem::path target;
  std::error_code taking;  // why the target could not be taken
  bool failed = false;
};

// The longest file name the folder's file system takes, in bytes.
std::size_t longest_name(const std::filesystem::path& dir) {
  const long longest = pathconf(dir.c_str(), _PC_NAME_MAX);
  return longest > 0 ? std::size_t(longest) : 255;
}

// stem + suffix + ext in at most `limit` bytes: the stem is cut, at a character's start,
// so that the extension and the number that makes the name free both stay.
std::string fitted_name(std::string stem, const std::string& suffix, std::string ext, std::size_t limit) {
  if (suffix.size() + ext.size() > limit / 2) {  // an "extension" that long is the name's own text
    stem += ext;
    ext.clear();
  }
  const std::size_t room = limit - suffix.size() - ext.size();
  if (stem.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  return stem + suffix + ext;
}

std::string trim_spaces(std::string s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  const std::filesystem::path folder = downloads_folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows when the file is written
  watch->target = free_download_path(folder, download_file_name(suggested ? suggested : ""), watch->taking);
  char* uri = g_filename_to_uri(watch->target.c_str(), nullptr, nullptr);
  // The file taken is ours and empty: WebKit writes over it, and over nothing else.
  webkit_download_set_allow_overwrite(download, !watch->taking);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

// The page that handed the download over hears how it ended.
void tell_page(WebKitDownload* download, const DownloadOutcome& outcome) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  if (!shown || !is_own_page(shown)) return;
  const std::string script = "document.dispatchEvent(new CustomEvent('tarnwick-download', { detail: " +
                             write_json(Json(download_outcome_json(outcome))) + " }));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), kHostWorld, nullptr,
                                      nullptr, nullptr, nullptr);
}

void tell(WebKitDownload* download, Watch* watch, const DownloadOutcome& outcome) {
  watch->notify(outcome);
  tell_page(download, outcome);
}

std::uintmax_t expected_length(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  return response ? webkit_uri_response_get_content_length(response) : 0;
}

void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  watch->failed = true;
  std::error_code ec;
  std::uintmax_t written = watch->taking ? 0 : std::filesystem::file_size(watch->target, ec);
  if (ec) written = 0;  // WebKit may have removed it already
  // The name taken for a download that never came is given back.
  if (!watch->taking && written == 0) std::filesystem::remove(watch->target, ec);
  DownloadOutcome outcome{watch->url, false, watch->target, DownloadFault::cancelled, error->message};
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    outcome.fault = download_fault(watch->target.parent_path(), watch->taking, expected_length(download), written);
  tell(download, watch, outcome);
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (!watch->failed) tell(download, watch, {watch->url, true, watch->target, DownloadFault::none, {}});
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const char* url = webkit_uri_request_get_uri(webkit_download_get_request(download));
  auto* watch = new Watch{*static_cast<Notify*>(data), url ? url : "", {}, {}, false};
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), watch);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), watch);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), watch);
  g_object_set_data_full(G_OBJECT(download), "tarnwick-watch", watch,
                         [](gpointer w) { delete static_cast<Watch*>(w); });
}

DownloadFault fault_of(std::error_code ec) {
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

constexpr const char* kFaultNames[] = {"", "disk_full", "read_only", "name_refused", "no_folder", "cancelled", "other"};

}  // namespace

std::string download_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (unsigned char c : suggested)
    if (c >= 0x20 && c != 0x7f) name += static_cast<char>(c);
  name = trim_spaces(std::move(name));
  const auto visible = name.find_first_not_of(". ");
  name = visible == std::string::npos ? std::string() : name.substr(visible);
  return name.empty() ? "telechargement" : name;
}

std::filesystem::path free_download_path(const std::filesystem::path& dir, std::string_view name,
                                         std::error_code& ec) {
  const std::filesystem::path plain = dir / std::string(name);
  const std::string stem = plain.stem().string();
  const std::string ext = plain.extension().string();
  const std::size_t limit = longest_name(dir);
  for (int n = 0;; ++n) {
    const std::string suffix = n ? " (" + std::to_string(n) + ")" : "";
    std::filesystem::path candidate = dir / fitted_name(stem, suffix, ext, limit);
    // Created exclusively: of two downloads of one name at once, each gets its own file.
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

std::filesystem::path downloads_folder() {
  if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return dir;
  return g_get_home_dir();
}

DownloadFault download_fault(const std::filesystem::path& folder, std::error_code taking,
                             std::uintmax_t expected, std::uintmax_t written) {
  if (taking) return fault_of(taking);
  struct statvfs disk {};
  if (statvfs(folder.c_str(), &disk) != 0) return fault_of(std::error_code(errno, std::generic_category()));
  if (disk.f_flag & ST_RDONLY) return DownloadFault::read_only;
  // What the file held when it failed may be gone again by now.
  const std::uintmax_t room = std::uintmax_t(disk.f_bavail) * disk.f_frsize + written;
  if (room < std::max<std::uintmax_t>(expected, 1)) return DownloadFault::disk_full;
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
  auto* held = new Notify(std::move(notify));
  g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started), held,
                        [](gpointer n, GClosure*) { delete static_cast<Notify*>(n); }, GConnectFlags(0));
}

}  // namespace tw
