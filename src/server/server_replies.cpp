#include "server/server_session.h"

#include <unistd.h>

#include "assets/page_policy.h"
#include "engine/json_body.h"
#include "engine/router.h"

namespace tw {

ServerReply json_reply(int status, const Json& value) {
  ServerReply reply;
  reply.status = status;
  reply.set_header("Cache-Control", "no-store");
  reply.set_content(write_json(value), "application/json; charset=utf-8");
  return reply;
}

ServerReply error_reply(int status, const std::string& text) {
  return json_reply(status, Json{{"error", text}});
}

boost::optional<std::pair<ReplyBody::writer::const_buffers_type, bool>> ReplyBody::writer::get(beast::error_code& ec) {
  ec = {};
  if (body_.head_only) return boost::none;
  if (!body_.file) {
    if (sent_ == body_.text.size()) return boost::none;
    sent_ = body_.text.size();
    return {{asio::buffer(body_.text), false}};
  }
  if (sent_ == body_.length) return boost::none;
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk_, body_.length - sent_));
  const ssize_t n = ::pread(body_.file.get(), chunk_, want, static_cast<off_t>(body_.first + sent_));
  // A file cut short under the reply: the connection ends rather than send a wrong length.
  if (n <= 0) {
    ec = n == 0 ? beast::error_code(asio::error::eof) : beast::error_code(errno, beast::system_category());
    return boost::none;
  }
  sent_ += static_cast<std::uint64_t>(n);
  return {{asio::buffer(chunk_, static_cast<std::size_t>(n)), sent_ < body_.length}};
}

namespace {

// A file's reply: the part a Range asks for, or all of it.
void answer_range(const ServerRequest& request, ServerReply& reply, ReplyBody::value_type& body) {
  const std::uint64_t size = reply.file->second;
  RangeAnswer range;
  if (reply.status == 200 && request.has_header("range")) range = parse_range(request.header("range"), size);
  reply.set_header("Accept-Ranges", "bytes");
  if (range.kind == RangeAnswer::unsatisfiable) {
    reply.status = 416;
    reply.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  body.first = range.kind == RangeAnswer::part ? range.first : 0;
  body.length = range.kind == RangeAnswer::part ? range.length : size;
  if (range.kind == RangeAnswer::part) {
    reply.status = 206;
    reply.set_header("Content-Range", "bytes " + std::to_string(body.first) + "-" +
                                          std::to_string(body.first + body.length - 1) + "/" + std::to_string(size));
  }
  if (body.length > 0) body.file = std::move(reply.file->first);
}

}  // namespace

Response http_response(const ServerRequest& request, ServerReply reply, bool close_after, unsigned version) {
  Response response;
  response.version(version);
  ReplyBody::value_type& body = response.body();
  if (reply.file) answer_range(request, reply, body);
  else body.text = std::move(reply.body);
  body.head_only = request.method == "HEAD";
  response.result(static_cast<unsigned>(reply.status));
  if (!reply.content_type.empty()) response.set(http::field::content_type, reply.content_type);
  for (const auto& [name, value] : reply.headers) response.set(name, value);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Cross-Origin-Resource-Policy", "same-origin");
  // No Cross-Origin-Opener-Policy: it makes the browser move each opening of the editor
  // to a new process (0.1 to 0.15 s), and the pages take no message from other windows.
  response.set("Content-Security-Policy", kPagePolicy);
  response.set(http::field::x_frame_options, "DENY");
  response.content_length(ReplyBody::size(body));
  // Said even to HTTP/1.0, where it is the default.
  if (close_after) response.set(http::field::connection, "close");
  else response.keep_alive(true);
  return response;
}

ServerReply LoopbackServer::answer(const ServerRequest& request, std::string body, bool engine) {
  if (engine) return answer_api(request, std::move(body));
  return answer_get(request);
}

ServerReply LoopbackServer::answer_api(const ServerRequest& request, std::string text) {
  // The raw target: a route path is matched exactly, escapes and queries included.
  ApiRequest api{request.target, nullptr};
  if (!text.empty()) {
    auto body = parse_json_body(text);
    text = std::string();  // the text goes before the route runs: one copy at a time
    if (!body) return error_reply(400, "Corps JSON illisible : " + body.error());
    api.body = std::move(body).value();
  } else if (request.method == "POST" && !route_reads(request.target)) {
    return error_reply(400, "Corps JSON manquant : cette adresse demande un POST avec un corps JSON.");
  }
  // What the route downloads counts with the bodies until its reply is written.
  RouteAccount held(budget_);
  RouteMemoryScope scope(held);
  ApiReply reply = route_api(state_, api);
  api.body = nullptr;
  if (reply) return json_reply(200, reply.value());
  return error_reply(reply.kind() == ErrKind::unknown_path ? 404 : 400, reply.error());
}

ServerReply LoopbackServer::answer_get(const ServerRequest& request) {
  for (const auto& [prefix, handler] : get_handlers_) {
    ServerReply reply;
    if (request.path.starts_with(prefix) && handler(request, reply)) return reply;
  }
  return error_reply(404, kUnknownPath);
}

ServerReply LoopbackServer::refusal_reply(const ServerRequest& request, Refusal refusal) const {
  const int status = refusal_status(refusal);
  ServerReply reply;
  if (wants_page(request)) {
    reply.status = status;
    reply.set_header("Cache-Control", "no-store");
    reply.set_content(refusal_page(refusal, preferred_language(request.header("accept-language")), port_),
                      "text/html; charset=utf-8");
  } else {
    reply = error_reply(status, refusal_text(refusal, port_));
  }
  if (refusal == Refusal::method) {
    reply.set_header("Allow", request.target.starts_with("/api/") && !route_reads(request.target)
                                  ? "POST"
                                  : "GET, HEAD, POST");
  }
  return reply;
}

}  // namespace tw
