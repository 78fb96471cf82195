#include "server/loopback_server.h"

#include <algorithm>
#include <cctype>

#include "engine/json.h"
#include "engine/router.h"
#include "engine/text.h"

namespace tw {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
// Slow service calls hold a worker each for minutes: keep plenty.
constexpr std::size_t kWorkers = 64;
// Drawings and sounds travel as data URLs inside bodies.
constexpr std::size_t kMaxBody = 400 * 1024 * 1024;

void send_json(httplib::Response& response, int status, const Json& value) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_content(write_json(value), "application/json; charset=utf-8");
}

void send_error(httplib::Response& response, int status, const std::string& text) {
  send_json(response, status, Json{{"error", text}});
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool json_content_type(const httplib::Request& request) {
  std::string type = request.get_header_value("Content-Type");
  type = lower(trim(type.substr(0, type.find(';'))));
  return type == "application/json";
}

}  // namespace

LoopbackServer::LoopbackServer(AppState state) : state_(std::move(state)) {
  server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server_.set_payload_max_length(kMaxBody);
  server_.set_pre_routing_handler([this](const httplib::Request& request,
                                         httplib::Response& response) {
    const auto refused = refusal(request);
    if (!refused) return httplib::Server::HandlerResponse::Unhandled;
    // The body is left unread: this connection cannot carry another request.
    response.set_header("Connection", "close");
    send_error(response, refused->first, refused->second);
    return httplib::Server::HandlerResponse::Handled;
  });
  server_.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    answer_get(request, response);
  });
  server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
    answer_api(request, response);
  });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::add_get_handler(std::string prefix, GetHandler handler) {
  get_handlers_.emplace_back(std::move(prefix), std::move(handler));
}

Result<int> LoopbackServer::bind(int port) {
  const bool bound = port == 0 ? (port = server_.bind_to_any_port(kLoopback)) > 0
                               : server_.bind_to_port(kLoopback, port);
  if (!bound) return Err{"Impossible d'écouter sur " + std::string(kLoopback) + ":" +
                         std::to_string(port) + "."};
  port_ = port;
  return port_;
}

std::string LoopbackServer::address() const {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(port_) + "/";
}

void LoopbackServer::run() { server_.listen_after_bind(); }

void LoopbackServer::stop() {
  if (server_.is_running()) server_.stop();
}

// Another page the user visits must not reach the engine: a foreign Host (DNS
// rebinding), a foreign Origin, or a cross-site fetch the browser labels as such.
// A JSON content type also keeps out the plain form posts a page may send anywhere.
std::optional<std::pair<int, std::string>> LoopbackServer::refusal(
    const httplib::Request& request) const {
  const std::string own_host = std::string(kLoopback) + ":" + std::to_string(port_);
  const std::string own_origin = "http://" + own_host;
  if (request.get_header_value("Host") != own_host) {
    return std::pair(403, "Hôte refusé : seul " + own_host + " est servi.");
  }
  if (request.has_header("Origin") && request.get_header_value("Origin") != own_origin) {
    return std::pair(403, "Origine refusée : seules les pages de " + own_origin +
                              " ont accès au moteur.");
  }
  // Following a link to the pages from elsewhere is fine; calling the engine is not.
  const std::string site = request.get_header_value("Sec-Fetch-Site");
  const bool engine_call = request.method == "POST" || request.target.starts_with("/api/");
  if (engine_call && !site.empty() && site != "same-origin" && site != "none") {
    return std::pair(403, std::string("Requête refusée : elle vient d'un autre site."));
  }
  if (request.method == "POST" && !json_content_type(request)) {
    return std::pair(415, std::string("Le corps de la requête doit être du JSON "
                                      "(Content-Type application/json)."));
  }
  return std::nullopt;
}

void LoopbackServer::answer_api(const httplib::Request& request, httplib::Response& response) {
  // The raw target: a route path is matched exactly, escapes and queries included.
  ApiRequest api{request.target, nullptr};
  if (request.method == "POST" && !request.body.empty()) {
    auto body = parse_json(request.body);
    if (!body) return send_error(response, 400, "Corps JSON illisible : " + body.error());
    api.body = std::move(body).value();
  }
  ApiReply reply = route_api(state_, api);
  if (reply) return send_json(response, 200, reply.value());
  send_error(response, reply.kind() == ErrKind::unknown_path ? 404 : 400, reply.error());
}

void LoopbackServer::answer_get(const httplib::Request& request, httplib::Response& response) {
  if (request.target.starts_with("/api/")) return answer_api(request, response);
  for (const auto& [prefix, handler] : get_handlers_) {
    if (request.path.starts_with(prefix) && handler(request, response)) return;
  }
  send_error(response, 404, kUnknownPath);
}

}  // namespace tw
