/*
 * Gives own-origin pages a frozen global whose invoke(command, args) reaches the host's command
 * dispatcher and returns a promise. Two scripts run at document start in the top frame of
 * own-origin pages only: the page-world one turns each call into an ask event carrying JSON, and
 * the host-world one forwards it with postMessage and turns the reply into an answer event.
 * on_message checks the view's address, builds a Call whose reply callback keeps the reply channel
 * and context alive, and hands it to dispatch_command.
 */
#include "host/page_bridge.h"

#include <jsc/jsc.h>

#include <memory>

#include "engine/text.h"
#include "host/app_config.h"
#include "host/bridge.h"
#include "host/page_origin.h"

namespace tw {
namespace {

// Filled into both scripts by with_names, so the page and host scripts agree on the event and
// handler names.
constexpr const char* kMessageHandler = "tarnwickBridge";
constexpr const char* kAskEvent = "tarnwick-host-ask";
constexpr const char* kAnswerEvent = "tarnwick-host-answer";

// In the page's world: `invoke` hands each call to the host's world as an event on
// the top document, which a frame of another origin cannot reach. Answers come back
// the same way, as "<id>:" then "1" or "0" (resolve or reject), then JSON.
constexpr const char* kPageScript = R"JS((() => {
  const pending = new Map();
  let last = 0;
  document.addEventListener("@ANSWER@", (event) => {
    if (typeof event.detail !== "string") return;
    const at = event.detail.indexOf(":");
    const id = Number(event.detail.slice(0, at));
    const settle = pending.get(id);
    if (!settle) return;
    pending.delete(id);
    settle(event.detail.slice(at + 1));
  });
  const invoke = (command, args = {}) => {
    const id = ++last;
    let message;
    try {
      message = JSON.stringify({ id, command: String(command), args: JSON.stringify(args === undefined ? {} : args) });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return new Promise((resolve) => {
      pending.set(id, resolve);
      document.dispatchEvent(new CustomEvent("@ASK@", { detail: message }));
    }).then((reply) => {
      const value = JSON.parse(reply.slice(1));
      if (reply[0] === "1") return value;
      throw value;
    });
  };
  Object.defineProperty(window, "@GLOBAL@", { value: Object.freeze({ invoke }) });
})();
)JS";

// In the host's world, the only one that sees the message handler.
constexpr const char* kHostScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.@HANDLER@;
  document.addEventListener("@ASK@", (event) => {
    if (typeof event.detail !== "string") return;
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    const answer = (reply) =>
      document.dispatchEvent(new CustomEvent("@ANSWER@", { detail: Number(call.id) + ":" + reply }));
    handler.postMessage({ command: String(call.command), args: String(call.args) }).then(
      (reply) => answer(String(reply)),
      (e) => answer("0" + JSON.stringify(String(e && e.message ? e.message : e))));
  });
})();
)JS";

// The reply is made in the context of the message it answers: a context of our own
// let its collector meet the replies' strings, and the process stopped in it after
// two or three large replies.
void send_reply(WebKitScriptMessageReply* channel, JSCContext* context, const Reply& reply) {
  // Example: an ok reply with JSON {"n":1} becomes 1{"n":1}; the host script adds the id, say
  // 7:1{"n":1}, and the page resolves with the parsed rest.
  const std::string text = (reply.ok ? "1" : "0") + reply.json;
  JSCValue* value = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(channel, value);
  g_object_unref(value);
}

std::string string_property(JSCValue* object, const char* name) {
  // A value that is no object, or a property that is not a string, gives an empty string.
  if (!jsc_value_is_object(object)) return {};
  JSCValue* member = jsc_value_object_get_property(object, name);
  std::string text;
  if (jsc_value_is_string(member)) {
    char* chars = jsc_value_to_string(member);
    text = chars;
    g_free(chars);
  }
  g_object_unref(member);
  return text;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* channel,
                    gpointer view) {
  JSCContext* context = jsc_value_get_context(message);
  // The view's current address is checked on each message, besides the allow list the scripts are
  // injected with; another page's call is rejected at once.
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  if (!uri || !is_own_page(uri)) {
    send_reply(channel, context, reject_with("commande refusée : page étrangère"));
    return TRUE;
  }
  // The channel is referenced and wrapped with its unref as deleter, and the context likewise, so
  // the reply can be sent after this handler returns; every copy of the callback shares these
  // references.
  webkit_script_message_reply_ref(channel);
  std::shared_ptr<WebKitScriptMessageReply> held(channel, webkit_script_message_reply_unref);
  std::shared_ptr<JSCContext> held_context(JSC_CONTEXT(g_object_ref(context)), g_object_unref);
  Call call{string_property(message, "command"), string_property(message, "args"),
            [held, held_context](Reply reply) { send_reply(held.get(), held_context.get(), reply); }};
  // An unknown command is rejected here, on the same channel.
  if (!dispatch_command(call)) send_reply(channel, context, reject_with(unknown_command_text(call.command)));
  // TRUE claims the message: each path has replied or holds the channel for a later reply.
  return TRUE;
}

// Fills the four placeholders of either script with the names above and the global's name.
std::string with_names(std::string script) {
  script = replace_all(std::move(script), "@ASK@", kAskEvent);
  script = replace_all(std::move(script), "@ANSWER@", kAnswerEvent);
  script = replace_all(std::move(script), "@HANDLER@", kMessageHandler);
  return replace_all(std::move(script), "@GLOBAL@", kHostBridgeGlobal);
}

}  // namespace

std::string host_bridge_script() { return with_names(kPageScript); }

void add_own_page_script(WebKitUserContentManager* manager, const std::string& source,
                         WebKitUserScriptInjectionTime when, bool host_world) {
  // Scripts go only into documents of the own origin and only into the top frame, so no other
  // origin or frame gets invoke.
  const std::string own_pages = std::string(kPageOrigin) + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  // host_world chooses the isolated kHostWorld; otherwise the script runs in the page's own world.
  WebKitUserScript* script =
      host_world ? webkit_user_script_new_for_world(source.c_str(), frames, when, kHostWorld, allow, nullptr)
                 : webkit_user_script_new(source.c_str(), frames, when, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void listen_in_host_world(WebKitUserContentManager* manager, const char* handler, const std::string& source,
                          WebKitUserScriptInjectionTime when, GCallback on_message, gpointer data) {
  add_own_page_script(manager, source, when, true);
  // The signal is connected before the handler is registered; messages of this kind get no reply.
  g_signal_connect(manager, (std::string("script-message-received::") + handler).c_str(), on_message, data);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, handler, kHostWorld);
}

void install_page_bridge(WebKitWebView* view, WebKitUserContentManager* manager) {
  // The page-world script is added before the host-world one; both run at document start, before
  // the page's own scripts.
  add_own_page_script(manager, host_bridge_script(), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, false);
  add_own_page_script(manager, with_names(kHostScript), WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, true);
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), view);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler,
                                                                         kHostWorld);
}

}  // namespace tw
