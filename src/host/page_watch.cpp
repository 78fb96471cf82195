#include "host/page_watch.h"

#include <jsc/jsc.h>

#include <fstream>
#include <string>
#include <utility>

#include "host/app_config.h"
#include "host/page_bridge.h"

namespace tw {
namespace {

constexpr const char* kUnsavedHandler = "tarnwickUnsaved";
constexpr const char* kBusyHandler = "tarnwickBusy";

// The page tells its state in events of its own: "1" or "0" for unsaved work, the sentence
// naming the running export ("" when none, at most 400 characters shown); only the host's
// world reaches the handlers.
constexpr const char* kUnsavedScript = R"JS(document.addEventListener("tarnwick-unsaved", (event) => {
  if (event.detail === "1" || event.detail === "0")
    window.webkit.messageHandlers.tarnwickUnsaved.postMessage(event.detail === "1");
});
)JS";
constexpr const char* kBusyScript = R"JS(document.addEventListener("tarnwick-busy", (event) => {
  if (typeof event.detail === "string")
    window.webkit.messageHandlers.tarnwickBusy.postMessage(event.detail.slice(0, 400));
});
)JS";

void on_unsaved(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (jsc_value_is_boolean(value)) static_cast<PageWatch*>(data)->unsaved = jsc_value_to_boolean(value);
}

void on_busy(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  static_cast<PageWatch*>(data)->busy = text ? text : "";
  g_free(text);
}

// How many processes the kernel has killed for want of memory since it started (its own
// limit or a memory cgroup's), -1 when it does not say.
long oom_kills() {
  std::ifstream vmstat("/proc/vmstat");
  std::string key;
  long count = 0;
  while (vmstat >> key >> count)
    if (key == "oom_kill") return count;
  return -1;
}

// A new page starts with nothing to lose.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* watch = static_cast<PageWatch*>(data);
  watch->unsaved = false;
  watch->busy.clear();
  watch->closing = false;
  watch->stopped = false;
  watch->oom_kills = oom_kills();
}

// WebKit names its own kill for memory; the kernel's (a cgroup's limit, the system's
// out-of-memory killer) reaches it as a crash, told apart by the kernel's count.
bool ran_out_of_memory(const PageWatch* watch, WebKitWebProcessTerminationReason reason) {
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) return true;
  return reason == WEBKIT_WEB_PROCESS_CRASHED && watch->oom_kills >= 0 && oom_kills() > watch->oom_kills;
}

// ---- the window's own questions: one at a time, the safe answer the default

void ask(PageWatch* watch, GtkMessageType type, const char* title, const std::string& body,
         const char* safe, const char* other, GCallback on_answer) {
  if (watch->asking) gtk_widget_destroy(watch->asking);
  GtkWidget* dialog = question_dialog(watch->window, type, title, body.c_str(), safe, other);
  g_signal_connect(dialog, "response", on_answer, watch);
  watch->asking = dialog;
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer data) {
                     auto* w = static_cast<PageWatch*>(data);
                     if (w->asking == gone) w->asking = nullptr;
                   }), watch);
  gtk_widget_show(dialog);
}

void on_close_answer(GtkDialog* dialog, int response, gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == kOtherAnswer) gtk_widget_destroy(watch->window);
}

void on_stopped_answer(GtkDialog* dialog, int response, gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == kSafeAnswer) webkit_web_view_load_uri(watch->view, kStartPage);
  if (response == kOtherAnswer) gtk_widget_destroy(watch->window);
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  watch->stopped = true;
  const HostTexts& says = watch->lang->texts();
  std::string body = ran_out_of_memory(watch, reason) ? says.stopped_memory : says.stopped_crashed;
  if (watch->unsaved) body += says.stopped_lost;
  ask(watch, GTK_MESSAGE_ERROR, says.stopped_title, body, says.reload, says.quit, G_CALLBACK(on_stopped_answer));
}

// What closing now would lose: the running export, then the unsaved work.
std::string close_body(const PageWatch& watch) {
  std::string body = watch.busy;
  if (watch.unsaved) body += (body.empty() ? "" : "\n") + std::string(watch.lang->texts().unsaved_body);
  return body;
}

// Closing the window over work not saved or an export running asks here: WebKit runs the
// page's beforeunload question only after a user's input in the page, and a page changed
// by a script alone has had none. Otherwise closing goes through the page, which may
// still ask (with the window's question, see on_script_dialog); the view's "close" then
// destroys the window. A page that stopped or no longer answers cannot ask.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  if (watch->asking) {
    gtk_window_present(GTK_WINDOW(watch->asking));
    return TRUE;
  }
  if (watch->stopped) return FALSE;
  if (watch->unsaved || !watch->busy.empty()) {
    const HostTexts& says = watch->lang->texts();
    ask(watch, GTK_MESSAGE_QUESTION, says.close_title, close_body(*watch), says.cancel, says.close_anyway,
        G_CALLBACK(on_close_answer));
    return TRUE;
  }
  if (!webkit_web_view_get_is_web_process_responsive(watch->view)) return FALSE;
  watch->closing = true;
  webkit_web_view_try_close(watch->view);
  return TRUE;
}

// The page's beforeunload question, in its language: during the window's close it is the
// close question (the page knew of work the window had not heard of yet); else the leave
// question. Under WebDriver the session answers a leave question.
gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer data) {
  auto* watch = static_cast<PageWatch*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
  const bool closing = std::exchange(watch->closing, false);
  if (!closing && webkit_web_view_is_controlled_by_automation(view)) return FALSE;
  const HostTexts& says = watch->lang->texts();
  GtkWidget* ask = closing ? question_dialog(watch->window, GTK_MESSAGE_QUESTION, says.close_title,
                                             says.unsaved_body, says.cancel, says.close_anyway)
                           : question_dialog(watch->window, GTK_MESSAGE_QUESTION, says.leave_title,
                                             says.unsaved_body, says.stay, says.leave);
  const bool go = gtk_dialog_run(GTK_DIALOG(ask)) == kOtherAnswer;
  gtk_widget_destroy(ask);
  webkit_script_dialog_confirm_set_confirmed(dialog, go);
  return TRUE;
}

}  // namespace

GtkWidget* question_dialog(GtkWidget* parent, GtkMessageType type, const char* title, const char* body,
                           const char* safe, const char* other) {
  GtkWidget* dialog = gtk_message_dialog_new(GTK_IS_WINDOW(parent) ? GTK_WINDOW(parent) : nullptr,
                                             GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", title);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", body);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), other, kOtherAnswer, safe, kSafeAnswer, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kSafeAnswer);
  return dialog;
}

void watch_page(GtkWidget* window, WebKitWebView* view, PageWatch* watch) {
  watch->window = window;
  watch->view = view;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  listen_in_host_world(manager, kUnsavedHandler, kUnsavedScript, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                       G_CALLBACK(on_unsaved), watch);
  listen_in_host_world(manager, kBusyHandler, kBusyScript, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                       G_CALLBACK(on_busy), watch);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), watch);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watch);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), watch);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), watch);
}

}  // namespace tw
