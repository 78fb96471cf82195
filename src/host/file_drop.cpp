#include "host/file_drop.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/base64.h"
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

Json refused(Json file, const char* why) {
  file["error"] = why;
  return file;
}

Json dropped_file(const std::filesystem::path& path, std::uintmax_t& room) {
  Json file{{"name", path.filename().string()}};
  std::error_code failed;
  const bool regular = std::filesystem::is_regular_file(path, failed);
  const std::uintmax_t size = regular ? std::filesystem::file_size(path, failed) : 0;
  if (!regular || failed) return refused(std::move(file), "unreadable");
  if (size > room) return refused(std::move(file), "too_big");
  gchar* chars = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &chars, &length, nullptr)) return refused(std::move(file), "unreadable");
  const GFree owned(chars, g_free);
  const std::string_view bytes(chars, length);
  room -= std::min<std::uintmax_t>(room, length);
  file["type"] = mime_type(path.string(), bytes);
  file["data"] = base64_encode(bytes);
  return file;
}

void hand_to_page(WebKitWebView* view, const std::vector<std::string>& uris) {
  const char* shown = webkit_web_view_get_uri(view);
  if (uris.empty() || !shown || !is_own_page(shown)) return;
  const std::string detail = write_json(Json(dropped_files_json(uris)));
  const std::string script =
      "document.dispatchEvent(new CustomEvent('tarnwick-host-drop', { detail: " + detail + " }));";
  webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), kHostWorld, nullptr,
                                      nullptr, nullptr, nullptr);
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
  Json files = Json::array();
  for (const std::string& uri : uris) {
    GFree path(g_filename_from_uri(uri.c_str(), nullptr, nullptr), g_free);
    if (path) files.push_back(dropped_file(path.get(), limit));
  }
  return write_json(files);
}

void take_file_drops(WebKitWebView* view) {
  auto* drops = new Drops;
  g_object_set_data_full(G_OBJECT(view), "tarnwick-drops", drops, [](gpointer d) { delete static_cast<Drops*>(d); });
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), drops);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), drops);
}

}  // namespace tw
