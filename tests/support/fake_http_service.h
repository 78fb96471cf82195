#pragma once
// A stand-in for an outside HTTP service (fal.ai, Anthropic, a file host) on
// 127.0.0.1: it records every request and plays the replies a test scripts.
#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::test {

struct RecordedRequest {
  std::string method;
  std::string path;    // decoded, without the query
  std::string target;  // as sent
  httplib::Headers headers;
  std::string body;    // raw bytes

  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

struct ScriptedReply {
  ScriptedReply(int status = 200, std::string body = {},
                std::string content_type = "application/json", httplib::Headers headers = {})
      : status(status),
        body(std::move(body)),
        content_type(std::move(content_type)),
        headers(std::move(headers)) {}
  int status;
  std::string body;
  std::string content_type;
  httplib::Headers headers;
};

class FakeHttpService {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Listening at once on a free port; `workers` requests are handled at once (held
  // replies included), the library's default when 0.
  explicit FakeHttpService(std::size_t workers = 0);
  ~FakeHttpService();
  FakeHttpService(const FakeHttpService&) = delete;
  FakeHttpService& operator=(const FakeHttpService&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT/"
  std::string base() const;
  std::string url(const std::string& path) const { return base() + path.substr(path[0] == '/'); }

  // The same reply to every request of that method and decoded path.
  void reply(const std::string& method, const std::string& path, ScriptedReply reply);
  // A reply made by the test; it may sleep, stream or drop the connection.
  void handle(const std::string& method, const std::string& path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Waits until at least n requests came (or two minutes passed: a loaded
  // machine under the sanitizers is slow).
  bool wait_for_requests(std::size_t n) const;

  // Scripted replies.
  static Handler redirect(std::string location, int status = 302);
  // Sends the head announcing `length` bytes, then closes after `sent` of them.
  static Handler drop_after(std::size_t length, std::size_t sent);
  // A body of `length` bytes streamed in chunks, never held whole; with its
  // length announced, or sent chunked without one.
  static Handler stream_bytes(std::size_t length, bool announced = true);

  // Held replies wait on this until release() or the service ends: the whole
  // reply, or only its body after the head went out.
  Handler held(ScriptedReply reply);
  Handler held_body(int status, std::size_t length);
  void release();

 private:
  void dispatch(const httplib::Request& request, httplib::Response& response);
  void wait_for_release();

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<RecordedRequest> requests_;
  std::map<std::pair<std::string, std::string>, Handler> handlers_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

}  // namespace tw::test
