/*
 * Builds the single top-level window: a WebKit view whose own scheme serves pages from the asset
 * table under a fixed security policy, whose navigations navigation_for sorts into load, download,
 * open outside or ignore, and an info bar overlaid at the page's foot that tells how each download
 * ended. create_main_window makes the context, then the Notices bar, whose PageLanguage the view
 * and the PageWatch share by pointer, then the view, then download handling. The window keeps
 * Notices, the context and the PageWatch as object data, and its destruction quits the GTK main
 * loop.
 */
#include "host/main_window.h"

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "assets/page_policy.h"
#include "host/app_config.h"
#include "host/downloads.h"
#include "host/file_drop.h"
#include "host/page_bridge.h"
#include "host/page_language.h"
#include "host/page_origin.h"
#include "host/page_watch.h"

namespace tw {
namespace {

// ---- the pages, served from the asset table through our own scheme

// The loopback server's policy: markup that slipped into a page must not run with the
// bridge's reach (keys, paid calls). These headers are the whole response's, its type
// included, and nosniff makes that type binding.
SoupMessageHeaders* page_headers(const std::string& type) {
  // A new headers object on each call, the type set once by replace; serve_page hands it to the
  // response it builds.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  return headers;
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto* pages = static_cast<const AssetTable*>(data);
  // The asset key comes from the request's path; a key the table lacks finishes the request with a
  // not-found error and no response.
  const std::string_view key = page_key(webkit_uri_scheme_request_get_path(request));
  std::optional<std::string> bytes = pages->read(key);
  if (!bytes) {
    // The key is a string_view and may not be null-terminated, hence the precision-bounded %.*s.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "page introuvable : %.*s",
                                int(key.size()), key.data());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes move into a heap string that the GBytes owns: its free function deletes the string
  // once the last reference to the bytes is dropped, so the stream may read them after this
  // function returns.
  auto* held = new std::string(std::move(*bytes));
  const gsize size = held->size();
  GBytes* content = g_bytes_new_with_free_func(
      held->data(), size, [](gpointer s) { delete static_cast<std::string*>(s); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(content);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_http_headers(response, page_headers(std::string(asset_mime(key))));
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(content);
}

// ---- where the window may go

void open_outside(WebKitWebView* view, const char* uri) {
  // The toplevel may be the view itself when it sits in no window, so a parent is passed only when
  // it is a GtkWindow.
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  // Refused quietly when the system has no browser for it.
  gtk_show_uri_on_window(GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr, uri,
                         GDK_CURRENT_TIME, nullptr);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Response decisions get FALSE, leaving them to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Followed means a link click or a new-window request; navigation_for sees it as true only with
  // a user gesture, so a script setting location counts as not followed.
  const bool followed = webkit_navigation_action_get_navigation_type(action) ==
                            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const Navigation verdict = navigation_for(uri ? uri : "", followed && webkit_navigation_action_is_user_gesture(action));
  // Load is honoured only for a navigation in this view: a new-window action judged load falls
  // through to ignore, so no second window opens.
  if (verdict == Navigation::load && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (verdict == Navigation::download) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // Opening outside hands the address to the system and still ignores it in the view.
  if (verdict == Navigation::open_outside) open_outside(view, uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// ---- downloads, told in a bar over the page's foot, in the page's language. It never
// shrinks the page (the window's least height is the page's), and a file saved is told
// for a few seconds only; a failure stays until closed.

constexpr guint kSavedNoticeSeconds = 6;

// The bar's widgets and state: folder holds the last saved file's folder, empty after a failure;
// lang is the language the page reports; hide_timer is 0 when no hide is pending. The destructor
// removes a pending timer so on_notice_time never meets a freed Notices.
struct Notices {
  GtkWidget* bar;
  GtkWidget* label;
  GtkWidget* show_folder = nullptr;
  GtkWidget* close = nullptr;
  std::string folder;
  PageLanguage lang;
  guint hide_timer = 0;

  ~Notices() {
    if (hide_timer) g_source_remove(hide_timer);
  }
};

void hide_notice(Notices* notices) {
  if (notices->hide_timer) g_source_remove(notices->hide_timer);
  notices->hide_timer = 0;
  gtk_info_bar_set_revealed(GTK_INFO_BAR(notices->bar), FALSE);
}

gboolean on_notice_time(gpointer data) {
  auto* notices = static_cast<Notices*>(data);
  // Zeroed first so hide_notice does not remove the source that is running; returning
  // G_SOURCE_REMOVE ends it.
  notices->hide_timer = 0;
  hide_notice(notices);
  return G_SOURCE_REMOVE;
}

std::string fault_text(const HostTexts& says, const DownloadOutcome& outcome) {
  // Faults with a text of their own get it in the page's language; any other fault shows the
  // outcome's detail as given.
  switch (outcome.fault) {
    case DownloadFault::disk_full: return says.disk_full;
    case DownloadFault::read_only: return says.read_only;
    case DownloadFault::name_refused: return says.name_refused;
    case DownloadFault::no_folder: return says.no_folder;
    default: return outcome.detail;
  }
}

void set_notice(Notices* notices, GtkMessageType type, const std::string& line, bool can_show_folder) {
  const HostTexts& says = notices->lang.texts();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(notices->bar), type);
  gtk_label_set_text(GTK_LABEL(notices->label), line.c_str());
  gtk_widget_set_tooltip_text(notices->label, line.c_str());
  // Buttons are relabelled on each notice so the bar follows the page's current language, not the
  // one it was made with.
  gtk_button_set_label(GTK_BUTTON(notices->show_folder), says.show_folder);
  gtk_widget_set_tooltip_text(notices->close, says.close_bar);
  atk_object_set_name(gtk_widget_get_accessible(notices->close), says.close_bar);
  // Response 1 is the show-folder button, made insensitive when there is no folder to show.
  gtk_info_bar_set_response_sensitive(GTK_INFO_BAR(notices->bar), 1, can_show_folder);
  gtk_widget_show(notices->bar);
  gtk_info_bar_set_revealed(GTK_INFO_BAR(notices->bar), TRUE);
  if (notices->hide_timer) g_source_remove(notices->hide_timer);
  // Only an info notice (a saved file) hides itself after six seconds; errors and warnings stay.
  // Any older timer was removed first, so a file saved at 0 s and a failure at 3 s leave the
  // failure shown.
  notices->hide_timer = type == GTK_MESSAGE_INFO ? g_timeout_add_seconds(kSavedNoticeSeconds, on_notice_time, notices) : 0;
}

void show_notice(Notices* notices, const DownloadOutcome& outcome) {
  if (outcome.fault == DownloadFault::cancelled) return;
  const HostTexts& says = notices->lang.texts();
  const bool saved = outcome.saved;
  const std::string folder = outcome.file.parent_path().string();
  // The folder is kept only for a saved file, so show-folder does nothing after a failure.
  notices->folder = saved ? folder : std::string();
  const std::string line = saved ? says.saved + outcome.file.filename().string() + says.saved_in + folder
                                 : says.not_saved + folder + says.not_saved_why + fault_text(says, outcome);
  set_notice(notices, saved ? GTK_MESSAGE_INFO : GTK_MESSAGE_ERROR, line, saved);
}

// The system's file manager shows the folder; without one the bar says so, with the path.
bool show_folder(const std::string& folder) {
  // g_filename_to_uri fails on a relative path, which then counts as not shown.
  char* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (!uri) return false;
  const bool shown = gtk_show_uri_on_window(nullptr, uri, GDK_CURRENT_TIME, nullptr);
  g_free(uri);
  return shown;
}

void on_notice_response(GtkInfoBar*, int response, gpointer data) {
  auto* notices = static_cast<Notices*>(data);
  // A folder that cannot be shown turns the notice into a warning with its path and no show-folder
  // button; any other response, the close button's included, hides the bar.
  if (response == 1 && !notices->folder.empty() && !show_folder(notices->folder)) {
    set_notice(notices, GTK_MESSAGE_WARNING, notices->lang.texts().folder_not_shown + notices->folder, false);
    return;
  }
  hide_notice(notices);
}

Notices* make_notices() {
  GtkWidget* bar = gtk_info_bar_new();
  auto* notices = new Notices{bar, gtk_label_new(""), nullptr, nullptr, {}, {}, 0};
  gtk_label_set_ellipsize(GTK_LABEL(notices->label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_xalign(GTK_LABEL(notices->label), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), notices->label);
  // The bar does not show with the window (no_show_all), so its label is shown here.
  gtk_widget_show(notices->label);
  // The label given here is replaced by set_notice before the bar is first revealed.
  notices->show_folder = gtk_info_bar_add_button(GTK_INFO_BAR(bar), host_texts("fr").show_folder, 1);
  // The bar's own close button has no name to read aloud.
  notices->close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(notices->close), GTK_RELIEF_NONE);
  gtk_info_bar_add_action_widget(GTK_INFO_BAR(bar), notices->close, GTK_RESPONSE_CLOSE);
  gtk_widget_show(notices->close);
  // Aligned to the end inside the overlay, the bar floats over the page's foot and takes no height
  // from it.
  gtk_widget_set_valign(bar, GTK_ALIGN_END);
  gtk_info_bar_set_revealed(GTK_INFO_BAR(bar), FALSE);
  // Kept out of the window's gtk_widget_show_all; set_notice shows it when there is something to
  // tell.
  gtk_widget_set_no_show_all(bar, TRUE);
  g_signal_connect(bar, "response", G_CALLBACK(on_notice_response), notices);
  return notices;
}

// ---- the webview

WebKitWebContext* make_context(const AppContext& app, const WindowOptions& options) {
  // Browser storage and cache go under the directories of the options; the context keeps its own
  // reference to the manager.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options.storage.c_str(), "base-cache-directory", options.cache.c_str(),
      nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The asset table is serve_page's user data with no destroy function, so it must outlive the
  // context.
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page,
                                         const_cast<AssetTable*>(app.pages), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
  return context;
}

WebKitSettings* make_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  return settings;
}

WebKitWebView* make_view(WebKitWebContext* context, const WindowOptions& options, PageLanguage* lang) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = make_settings();
  // Automation is set at construction, as WebKit reads it only then.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", options.automation,
                                            nullptr));
  g_object_unref(settings);
  install_page_bridge(view, content);
  follow_page_language(content, lang);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  take_file_drops(view);
  return view;
}

// ---- a WebDriver session drives the one window

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer view) {
  // Each WebDriver request for a new view gets the one existing view, so sessions drive this
  // window.
  return WEBKIT_WEB_VIEW(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, kVersionMajor, kVersionMinor, kVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), view);
}

}  // namespace

GtkWidget* create_main_window(const AppContext& app, const WindowOptions& options) {
  WebKitWebContext* context = make_context(app, options);
  Notices* notices = make_notices();
  // The Notices' language is shared by pointer with the view and the PageWatch, so Notices must
  // outlive both; the window owns it.
  WebKitWebView* view = make_view(context, options, &notices->lang);
  // The download handler holds the raw Notices pointer and tells each outcome on the bar.
  handle_downloads(context, [notices](const DownloadOutcome& outcome) { show_notice(notices, outcome); });
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, "main");
  gtk_window_set_title(GTK_WINDOW(window), kProductName);
  gtk_window_set_default_size(GTK_WINDOW(window), kWindowWidth, kWindowHeight);
  GdkGeometry least{};
  least.min_width = kWindowMinWidth;
  least.min_height = kWindowMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &least, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GList* icons = nullptr;
  for (GdkPixbuf* icon : app.icons) icons = g_list_append(icons, icon);
  gtk_window_set_icon_list(GTK_WINDOW(window), icons);
  g_list_free(icons);

  GtkWidget* over = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(over), GTK_WIDGET(view));
  gtk_overlay_add_overlay(GTK_OVERLAY(over), notices->bar);
  gtk_container_add(GTK_CONTAINER(window), over);
  // Each of these is freed with the window's object data.
  g_object_set_data_full(G_OBJECT(window), "tarnwick-notices", notices,
                         [](gpointer n) { delete static_cast<Notices*>(n); });
  g_object_set_data_full(G_OBJECT(window), "tarnwick-context", context, g_object_unref);
  auto* watch = new PageWatch{&notices->lang};
  g_object_set_data_full(G_OBJECT(window), "tarnwick-watch", watch,
                         [](gpointer w) { delete static_cast<PageWatch*>(w); });
  watch_page(window, view, watch);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // The page's window.close() destroys the window, which in turn ends the main loop.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);

  webkit_web_view_load_uri(view, kStartPage);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
  return window;
}

}  // namespace tw
