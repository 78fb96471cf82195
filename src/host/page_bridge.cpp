#include "host/page_bridge.h"

#include <jsc/jsc.h>

#include <memory>

#include "host/app_config.h"
#include "host/bridge.h"
#include "host/page_origin.h"

namespace tw {
namespace {

constexpr const char* kMessageHandler = "tarnwickBridge";

// Replies travel as one text: "1" or "0" (resolve or reject), then JSON.
constexpr const char* kScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.@HANDLER@;
  const invoke = (command, args = {}) => {
    let message;
    try {
      message = { command: String(command), args: JSON.stringify(args === undefined ? {} : args) };
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return handler.postMessage(message).then((reply) => {
      const value = JSON.parse(reply.slice(1));
      if (reply[0] === "1") return value;
      throw value;
    });
  };
  Object.defineProperty(window, "@GLOBAL@", { value: Object.freeze({ invoke }) });
})();
)JS";

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

JSCContext* reply_context() {
  static JSCContext* context = jsc_context_new();
  return context;
}

void send_reply(WebKitScriptMessageReply* channel, const Reply& reply) {
  const std::string text = (reply.ok ? "1" : "0") + reply.json;
  JSCValue* value = jsc_value_new_string(reply_context(), text.c_str());
  webkit_script_message_reply_return_value(channel, value);
  g_object_unref(value);
}

std::string string_property(JSCValue* object, const char* name) {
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
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  if (!uri || !is_own_page(uri)) {
    send_reply(channel, reject_with("commande refusée : page étrangère"));
    return TRUE;
  }
  webkit_script_message_reply_ref(channel);
  std::shared_ptr<WebKitScriptMessageReply> held(channel, webkit_script_message_reply_unref);
  Call call{string_property(message, "command"), string_property(message, "args"),
            [held](Reply reply) { send_reply(held.get(), reply); }};
  if (!dispatch_command(call)) send_reply(channel, reject_with(unknown_command_text(call.command)));
  return TRUE;
}

}  // namespace

std::string host_bridge_script() {
  return replace_all(replace_all(kScript, "@HANDLER@", kMessageHandler), "@GLOBAL@",
                     kHostBridgeGlobal);
}

void install_page_bridge(WebKitWebView* view, WebKitUserContentManager* manager) {
  const std::string own_pages = std::string(kPageOrigin) + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      host_bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kMessageHandler,
                                                                         nullptr);
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), view);
}

}  // namespace tw
