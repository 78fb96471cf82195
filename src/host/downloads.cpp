#include "host/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace tw {
namespace {

struct Watch {
  std::function<void(bool, const std::string&)> notify;
  std::filesystem::path target;
  bool taken = false;  // target created here, still empty until WebKit writes it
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
  watch->target = free_download_path(folder, download_file_name(suggested ? suggested : ""), ec);
  watch->taken = !ec;
  char* uri = g_filename_to_uri(watch->target.c_str(), nullptr, nullptr);
  // The file taken is ours and empty: WebKit writes over it, and over nothing else.
  webkit_download_set_allow_overwrite(download, watch->taken);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  watch->failed = true;
  // The name taken for a download that never came is given back.
  std::error_code ec;
  if (watch->taken && std::filesystem::file_size(watch->target, ec) == 0 && !ec)
    std::filesystem::remove(watch->target, ec);
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
  watch->notify(false, error->message);
}

void on_finished(WebKitDownload*, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (!watch->failed) watch->notify(true, watch->target.string());
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* notify = static_cast<std::function<void(bool, const std::string&)>*>(data);
  auto* watch = new Watch{*notify, {}, false, false};
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), watch);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), watch);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), watch);
  g_object_set_data_full(G_OBJECT(download), "tarnwick-watch", watch,
                         [](gpointer w) { delete static_cast<Watch*>(w); });
}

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

void handle_downloads(WebKitWebContext* context,
                      std::function<void(bool saved, const std::string& text)> notify) {
  auto* held = new std::function<void(bool, const std::string&)>(std::move(notify));
  g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started), held,
                        [](gpointer n, GClosure*) {
                          delete static_cast<std::function<void(bool, const std::string&)>*>(n);
                        },
                        GConnectFlags(0));
}

}  // namespace tw
