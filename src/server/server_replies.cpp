#include "server/server_exchange.h"

#include <fcntl.h>
#include <unistd.h>

#include "assets/page_policy.h"
#include "engine/router.h"
#include "engine/json_body.h"

namespace tw {
namespace {

void free_string(void* cls) { delete static_cast<std::string*>(cls); }

}  // namespace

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

bool queue_reply(MHD_Connection* connection, const ServerRequest& request, ServerReply reply,
                 bool close_after) {
  MHD_Response* response = nullptr;
  int status = reply.status;
  if (reply.file) {
    const std::uint64_t size = reply.file->second;
    RangeAnswer range;
    if (status == 200 && request.has_header("range")) range = parse_range(request.header("range"), size);
    if (range.kind == RangeAnswer::unsatisfiable) {
      status = 416;
      reply.set_header("Content-Range", "bytes */" + std::to_string(size));
      response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    } else {
      const std::uint64_t first = range.kind == RangeAnswer::part ? range.first : 0;
      const std::uint64_t length = range.kind == RangeAnswer::part ? range.length : size;
      if (range.kind == RangeAnswer::part) {
        status = 206;
        reply.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                              std::to_string(first + length - 1) + "/" +
                                              std::to_string(size));
      }
      // libmicrohttpd closes the descriptor it is given with the response: a copy.
      const int fd = length == 0 ? -1 : ::fcntl(reply.file->first.get(), F_DUPFD_CLOEXEC, 0);
      if (fd >= 0) {
        response = MHD_create_response_from_fd_at_offset64(length, fd, first);
        if (!response) ::close(fd);
      } else {
        response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
      }
    }
    reply.set_header("Accept-Ranges", "bytes");
  } else {
    auto* body = new std::string(std::move(reply.body));
    response = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(),
                                                                      free_string, body);
    if (!response) delete body;
  }
  if (!response) return false;
  if (!reply.content_type.empty()) MHD_add_response_header(response, "Content-Type", reply.content_type.c_str());
  for (const auto& [name, value] : reply.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Cross-Origin-Resource-Policy", "same-origin");
  // No Cross-Origin-Opener-Policy: it makes the browser move each opening of the editor
  // to a new process (0.1 to 0.15 s), and the pages take no message from other windows.
  MHD_add_response_header(response, "Content-Security-Policy", kPagePolicy);
  MHD_add_response_header(response, "X-Frame-Options", "DENY");
  if (close_after) MHD_add_response_header(response, "Connection", "close");
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  MHD_destroy_response(response);
  return queued == MHD_YES;
}

ServerReply LoopbackServer::answer(Exchange& x) {
  if (x.engine) return answer_api(x);
  return answer_get(x.request);
}

ServerReply LoopbackServer::answer_api(Exchange& x) {
  // The raw target: a route path is matched exactly, escapes and queries included.
  ApiRequest api{x.request.target, nullptr};
  if (!x.body.empty()) {
    std::string text = std::move(x.body);
    auto body = parse_json_body(text);
    text = std::string();  // the text goes before the route runs: one copy at a time
    if (!body) return error_reply(400, "Corps JSON illisible : " + body.error());
    api.body = std::move(body).value();
  } else if (x.request.method == "POST" && !route_reads(x.request.target)) {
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
