#pragma once
// The engine over HTTP on 127.0.0.1, for the pages outside the desktop window:
// POST of a JSON body (or GET without one) to a route path. Only pages of this
// server's own origin may use it: it spends the user's paid credit and holds the keys.
#include <httplib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app_state.h"
#include "engine/result.h"

namespace tw {

// Serves a GET outside "/api/"; returns false to leave the request to the next one.
using GetHandler = std::function<bool(const httplib::Request&, httplib::Response&)>;

class LoopbackServer {
 public:
  explicit LoopbackServer(AppState state);
  ~LoopbackServer();

  // Before run(): GET requests whose decoded path starts with the prefix.
  void add_get_handler(std::string prefix, GetHandler handler);

  // 127.0.0.1 only; port 0 picks a free one. Gives the port bound.
  Result<int> bind(int port);
  // "http://127.0.0.1:PORT/"
  std::string address() const;
  // Answers requests until stop(), each on a worker thread of its own.
  void run();
  void stop();

 private:
  void answer_api(const httplib::Request& request, httplib::Response& response);
  void answer_get(const httplib::Request& request, httplib::Response& response);
  // The status and error text of a request this server must not answer.
  std::optional<std::pair<int, std::string>> refusal(const httplib::Request& request) const;

  AppState state_;
  httplib::Server server_;
  int port_ = 0;
  std::vector<std::pair<std::string, GetHandler>> get_handlers_;
};

}  // namespace tw
