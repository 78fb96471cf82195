#include "host/file_drop.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "engine/base64.h"
#include "engine/disk.h"
#include "engine/json.h"
#include "host/page_bridge.h"
#include "host/page_origin.h"

namespace tw {
namespace {

using GFree = std::unique_ptr<char, decltype(&g_free)>;

std::string mime_type(const std::string& path, std::string_view bytes) {
  GFree guessed(g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(bytes.data()),
                                     bytes.size(), nullptr),
                g_free);
  GFree mime(g_content_type_get_mime_type(guessed.get()), g_free);
  return mime ? mime.get() : "application/octet-stream";
}

// Where the system shows its processes, devices and settings as files: what reads
// as a picture there (a link named "photo.png" to /proc/self/environ) is none.
bool system_file(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  for (const auto magic : {PROC_SUPER_MAGIC, SYSFS_MAGIC, DEBUGFS_MAGIC, SECURITYFS_MAGIC, DEVPTS_SUPER_MAGIC,
                           CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC}) {
    if (fs.f_type == static_cast<decltype(fs.f_type)>(magic)) return true;
  }
  std::error_code failed;
  const std::string where = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), failed).string();
  if (failed) return true;
  return where.starts_with("/proc/") || where.starts_with("/sys/") || where.starts_with("/dev/");
}

// The drop's JSON text, written one file at a time into one string: as it stands, or
// quoted as the text of a JavaScript string literal that holds it (base64 needs no
// quoting, so the files' bytes are written once either way).
class DropText {
 public:
  DropText(std::string& out, bool quoted) : out_(out), quoted_(quoted) {}

  void json(std::string_view text) {
    if (!quoted_) {
      out_.append(text);
      return;
    }
    for (const char c : text) {
      if (c == '"' || c == '\\') out_ += '\\';
      out_ += c;
    }
  }
  void value(const std::string& text) { json(write_json(Json(text))); }
  void base64(std::string_view bytes) { out_.append(base64_encode(bytes)); }
  void literal_quote() {
    if (quoted_) out_ += '"';
  }

 private:
  std::string& out_;
  const bool quoted_;
};

void refused(DropText& text, const std::string& name, const char* why) {
  text.json("{\"error\":");
  text.value(why);
  text.json(",\"name\":");
  text.value(name);
  text.json("}");
}

// One file: its bytes are held only while they are written.
void dropped_file(DropText& text, const std::filesystem::path& path, std::uintmax_t& room) {
  const std::string name = path.filename().string();
  // Opened once and without blocking (a FIFO opens at once, and is refused): what is
  // judged and read is that descriptor, whatever the name is swapped for meanwhile.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return refused(text, name, "unreadable");
  if (!S_ISREG(st.st_mode) || system_file(fd.get())) return refused(text, name, "not_a_file");
  auto bytes = read_fd(fd.get(), room, "too_big");
  if (!bytes) return refused(text, name, bytes.error() == "too_big" ? "too_big" : "unreadable");
  room -= bytes.value().size();
  text.json("{\"data\":\"");
  text.base64(bytes.value());
  text.json("\",\"name\":");
  text.value(name);
  text.json(",\"type\":");
  text.value(mime_type(path.string(), bytes.value()));
  text.json("}");
}

std::vector<std::filesystem::path> local_paths(const std::vector<std::string>& uris) {
  std::vector<std::filesystem::path> paths;
  for (const std::string& uri : uris) {
    GFree path(g_filename_from_uri(uri.c_str(), nullptr, nullptr), g_free);
    if (path) paths.emplace_back(path.get());
  }
  return paths;
}

// What the drop's text will take, files as they stand now: reserved once, so the
// text never grows by copying itself.
std::size_t drop_text_bound(const std::vector<std::filesystem::path>& paths, std::uintmax_t limit) {
  std::uintmax_t bytes = 0;
  std::size_t names = 0;
  for (const auto& path : paths) {
    std::error_code failed;
    const auto size = std::filesystem::file_size(path, failed);
    if (!failed) bytes += size;
    names += path.filename().native().size();
  }
  // Quoted, a name may double, and its characters may be written as escapes.
  return static_cast<std::size_t>(std::min(bytes, limit) / 3 * 4 + 4) + 12 * names + 128 * paths.size() + 2;
}

// The drop's text appended to `out`, quoted or not (DropText).
void write_drop(std::string& out, const std::vector<std::string>& uris, std::uintmax_t limit, bool quoted) {
  const auto paths = local_paths(uris);
  out.reserve(out.size() + drop_text_bound(paths, limit));
  DropText text(out, quoted);
  text.literal_quote();
  text.json("[");
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) text.json(",");
    dropped_file(text, paths[i], limit);
  }
  text.json("]");
  text.literal_quote();
}

// The page's drop event, built off the main thread: the files' bytes travel in it,
// its detail the drop's JSON text.
std::string drop_script(const std::vector<std::string>& uris) {
  std::string script = "document.dispatchEvent(new CustomEvent('tarnwick-host-drop', { detail: ";
  write_drop(script, uris, kDropLimit, true);
  script.append(" }));");
  return script;
}

struct DropDelivery {
  std::vector<std::string> uris;
  std::function<void(std::string)> done;
  std::string script;
};

gboolean deliver_drop(gpointer d) {
  std::unique_ptr<DropDelivery> delivery(static_cast<DropDelivery*>(d));
  delivery->done(std::move(delivery->script));
  return G_SOURCE_REMOVE;
}

void hand_to_page(WebKitWebView* view, const std::vector<std::string>& uris) {
  const char* shown = webkit_web_view_get_uri(view);
  if (uris.empty() || !shown || !is_own_page(shown)) return;
  g_object_ref(view);
  drop_script_later(uris, [view](std::string script) {
    const char* now = webkit_web_view_get_uri(view);
    if (now && is_own_page(now)) {
      webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), kHostWorld, nullptr,
                                          nullptr, nullptr, nullptr);
    }
    g_object_unref(view);
  });
}

std::vector<std::string> uri_list(gchar** uris) {
  std::vector<std::string> list;
  for (gchar** at = uris; at && *at; ++at) list.emplace_back(*at);
  g_strfreev(uris);
  return list;
}

// The view asks for the drag's data while it passes over it, before the drop: the
// addresses are kept for that drag (held, so that no later drag can take its place),
// and handed over once it drops.
struct Drops {
  GdkDragContext* drag = nullptr;
  std::vector<std::string> uris;
  bool dropped = false;  // before its data came

  void keep(GdkDragContext* d) {
    if (drag == d) return;
    forget();
    drag = GDK_DRAG_CONTEXT(g_object_ref(d));
  }
  void forget() {
    if (drag) g_object_unref(drag);
    drag = nullptr;
    uris.clear();
    dropped = false;
  }
  ~Drops() { forget(); }
};

void on_data(GtkWidget* view, GdkDragContext* drag, int, int, GtkSelectionData* data, guint, guint, gpointer d) {
  auto* drops = static_cast<Drops*>(d);
  GFree target(gdk_atom_name(gtk_selection_data_get_target(data)), g_free);
  if (!target || std::string_view(target.get()) != "text/uri-list") return;
  drops->keep(drag);
  drops->uris = uri_list(gtk_selection_data_get_uris(data));
  if (!drops->dropped) return;
  hand_to_page(WEBKIT_WEB_VIEW(view), drops->uris);
  drops->forget();
}

gboolean on_drop(GtkWidget* view, GdkDragContext* drag, int, int, guint, gpointer d) {
  auto* drops = static_cast<Drops*>(d);
  if (drops->drag == drag && !drops->uris.empty()) {
    hand_to_page(WEBKIT_WEB_VIEW(view), drops->uris);
    drops->forget();
  } else {
    drops->keep(drag);
    drops->dropped = true;
  }
  return FALSE;  // the view takes the drop on as usual
}

}  // namespace

std::string dropped_files_json(const std::vector<std::string>& uris, std::uintmax_t limit) {
  std::string out;
  write_drop(out, uris, limit, false);
  return out;
}

void drop_script_later(std::vector<std::string> uris, std::function<void(std::string script)> done) {
  auto* delivery = new DropDelivery{std::move(uris), std::move(done), {}};
  const auto read = [delivery] {
    delivery->script = drop_script(delivery->uris);
    g_idle_add(deliver_drop, delivery);
  };
  try {
    std::thread(read).detach();
  } catch (const std::system_error&) {
    read();  // no thread to be had: read here, the page still hears of it
  }
}

void take_file_drops(WebKitWebView* view) {
  auto* drops = new Drops;
  g_object_set_data_full(G_OBJECT(view), "tarnwick-drops", drops, [](gpointer d) { delete static_cast<Drops*>(d); });
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), drops);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), drops);
}

}  // namespace tw
