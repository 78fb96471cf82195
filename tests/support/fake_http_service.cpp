/*
 * Runs an httplib server on a free loopback port in its own thread and routes every GET, POST, PUT
 * and DELETE through one dispatcher. The dispatcher records the request, then runs the handler
 * scripted for its method and decoded path, or answers 404. One mutex guards the recorded
 * requests, the handlers and the release flag. Handlers run outside it, so held replies can block
 * until release() without stopping other requests from being recorded. The static helpers and the
 * held variants build handlers to pass to handle().
 */
#include "support/fake_http_service.h"

#include <chrono>

#include <sys/socket.h>

namespace tw::test {

// A missing header gives an empty string, the same as an empty value; has_header tells the two
// apart.
std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

FakeHttpService::FakeHttpService(std::size_t workers) {
  // With 0 workers the library keeps its own task queue.
  if (workers > 0) server_.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  const auto any = [this](const httplib::Request& request, httplib::Response& response) {
    dispatch(request, response);
  };
  server_.Get(".*", any);
  server_.Post(".*", any);
  server_.Put(".*", any);
  server_.Delete(".*", any);
  // A loaded machine may read a large reply slowly; the service waits for it.
  server_.set_write_timeout(60);
  server_.set_read_timeout(60);
  // cpp-httplib listens with a backlog of 5: hundreds of connections at once (held
  // generations) overflowed it and some were reset. Listening again sets a larger one.
  int listening = -1;
  // Remembers the listening socket that bind_to_any_port below creates, so it can be listened on
  // again.
  server_.set_socket_options([&listening](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening = sock;
  });
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (listening >= 0) ::listen(listening, 1024);
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() does nothing until the server runs.
  while (!server_.is_running()) std::this_thread::yield();
}

FakeHttpService::~FakeHttpService() {
  // release() comes first so held handlers return and the server's workers can finish before
  // join().
  release();
  server_.stop();
  thread_.join();
}

std::string FakeHttpService::base() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void FakeHttpService::reply(const std::string& method, const std::string& path,
                            ScriptedReply reply) {
  // The reply is copied into the handler and played the same way for every matching request.
  handle(method, path, [reply](const httplib::Request&, httplib::Response& response) {
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name, value);
    response.set_content(reply.body, reply.content_type);
  });
}

void FakeHttpService::handle(const std::string& method, const std::string& path,
                             Handler handler) {
  std::lock_guard lock(mutex_);
  // A second script for the same method and path replaces the first.
  handlers_[{method, path}] = std::move(handler);
}

std::vector<RecordedRequest> FakeHttpService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeHttpService::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool FakeHttpService::wait_for_requests(std::size_t n) const {
  std::unique_lock lock(mutex_);
  // Returns false if two minutes pass with fewer than n requests.
  return arrived_.wait_for(lock, std::chrono::seconds(120), [&] { return requests_.size() >= n; });
}

void FakeHttpService::dispatch(const httplib::Request& request, httplib::Response& response) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Every request is recorded, scripted or not, before its handler runs.
    requests_.push_back({request.method, request.path, request.target, request.headers,
                         request.body});
    arrived_.notify_all();
    auto it = handlers_.find({request.method, request.path});
    // The handler is copied out and run after the lock is dropped: held handlers take the same
    // mutex in wait_for_release, so running them under it would deadlock.
    if (it != handlers_.end()) handler = it->second;
  }
  if (!handler) {
    response.status = 404;
    response.set_content("no scripted reply", "text/plain");
    return;
  }
  handler(request, response);
}

FakeHttpService::Handler FakeHttpService::redirect(std::string location, int status) {
  return [location, status](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(location, status);
  };
}

// The provider gets the offset written so far: with length 100 and sent 40, the first call writes
// 40 bytes, and the second sees offset 40 and returns false.
FakeHttpService::Handler FakeHttpService::drop_after(std::size_t length, std::size_t sent) {
  return [length, sent](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        length, "application/octet-stream",
        [sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset >= sent) return false;  // closes the connection mid-body
          const std::string part(sent - offset, 'x');
          return sink.write(part.data(), part.size());
        });
  };
}

FakeHttpService::Handler FakeHttpService::stream_bytes(std::size_t length, bool announced) {
  return [length, announced](const httplib::Request&, httplib::Response& response) {
    // One 1 MiB buffer, shared by every call of the provider, supplies all the body bytes.
    auto chunk = std::make_shared<std::string>(1 << 20, 'x');
    if (announced) {
      response.set_content_provider(
          length, "application/octet-stream",
          [length, chunk](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Each call writes at most one chunk of what remains: a length of 2.5 MiB goes out as
            // 1, 1 and 0.5 MiB.
            return sink.write(chunk->data(), std::min(chunk->size(), length - offset));
          });
      return;
    }
    // Without a length, the provider keeps its own count of bytes sent, shared across its copies,
    // and signals the end with done() once nothing remains.
    auto sent = std::make_shared<std::size_t>(0);
    response.set_chunked_content_provider(
        "application/octet-stream", [length, chunk, sent](std::size_t, httplib::DataSink& sink) {
          const std::size_t n = std::min(chunk->size(), length - *sent);
          if (n == 0) {
            sink.done();
            return true;
          }
          *sent += n;
          return sink.write(chunk->data(), n);
        });
  };
}

FakeHttpService::Handler FakeHttpService::held(ScriptedReply reply) {
  return [this, reply](const httplib::Request&, httplib::Response& response) {
    // Waits before touching the response, so not even the head goes out until release.
    wait_for_release();
    response.status = reply.status;
    response.set_content(reply.body, reply.content_type);
  };
}

FakeHttpService::Handler FakeHttpService::held_body(int status, std::size_t length) {
  return [this, status, length](const httplib::Request&, httplib::Response& response) {
    // The status and announced length go out as the head; the body provider then blocks until
    // release and returns false, so the connection closes with no body bytes.
    response.status = status;
    response.set_content_provider(
        length, "application/json", [this](std::size_t, std::size_t, httplib::DataSink&) {
          wait_for_release();
          return false;
        });
  };
}

void FakeHttpService::wait_for_release() {
  std::unique_lock lock(mutex_);
  released_cv_.wait(lock, [&] { return released_; });
}

void FakeHttpService::release() {
  std::lock_guard lock(mutex_);
  // released_ is never reset: after release, every held reply answers at once.
  released_ = true;
  released_cv_.notify_all();
}

}  // namespace tw::test
