// build/bench/serve_bench: build/tarnwick --serve with 100 connections trickling
// their heads and 200 sound effects held by a slow fake fal.ai; "/api/status"
// must still answer within 100 ms. Then "/api/status" requests per second from 8
// keep-alive clients. Run from the checkout (it starts build/tarnwick, or
// $TARNWICK_BUILD_DIR/tarnwick). Exits with 1 when the goal is missed.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_http_service.h"
#include "support/raw_http.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono;
using tw::test::RawConnection;

// The time of one call, or a negative figure when it failed.
double status_ms(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(5);
  const auto start = steady_clock::now();
  auto r = c.Get("/api/status");
  const double took = duration<double, std::milli>(steady_clock::now() - start).count();
  return r && r->status == 200 ? took : -1;
}

// Requests answered per second by 8 clients that keep their connections, for 3 s.
double answered_per_second(int port, const char* target) {
  std::atomic<long> answered{0};
  std::vector<std::thread> clients;
  const auto until = steady_clock::now() + 3s;
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(true);
      c.set_read_timeout(5);
      while (steady_clock::now() < until) {
        auto r = c.Get(target);
        if (r && r->status == 200) ++answered;
      }
    });
  }
  for (auto& c : clients) c.join();
  return answered / 3.0;
}

}  // namespace

int main() {
  tw::test::TempDir data;
  tw::test::FakeHttpService fal(220);
  fal.handle("POST", "/fal-ai/elevenlabs/sound-effects/v2", fal.held({500, R"({"detail":"slow"})"}));
  tw::test::ServeProcess serve({"XDG_DATA_HOME=" + data.path().string(), "FAL_KEY=fal-test-key",
                                "FAL_BASE=" + fal.base(), "DISPLAY="});
  const int port = serve.port();
  std::vector<std::unique_ptr<RawConnection>> trickling, generations;
  for (int i = 0; i < 100; ++i) {
    trickling.push_back(std::make_unique<RawConnection>(port));
    trickling.back()->send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ");
  }
  for (int i = 0; i < 200; ++i) {
    const std::string body = R"({"prompt":"boom )" + std::to_string(i) + "\"}";
    generations.push_back(std::make_unique<RawConnection>(port));
    generations.back()->send(tw::test::request_head("POST", "/api/son/sfx", port,
                                                    "Content-Type: application/json\r\nContent-Length: " +
                                                        std::to_string(body.size()) + "\r\n") +
                             body);
  }
  const auto until = steady_clock::now() + 20s;
  while (fal.request_count() < 200 && steady_clock::now() < until) std::this_thread::sleep_for(20ms);
  status_ms(port);  // the first call opens the key store's session
  double slowest = 0;
  for (int i = 0; i < 20; ++i) {
    for (auto& t : trickling) t->send("a");
    const double took = status_ms(port);
    slowest = took < 0 ? 1e9 : std::max(slowest, took);
    std::this_thread::sleep_for(50ms);
  }
  fal.release();
  std::printf("%zu generations held; slowest /api/status of 20: %.1f ms (goal: under 100)\n",
              fal.request_count(), slowest);
  trickling.clear();
  generations.clear();
  // "/api/status" waits up to 50 ms for the keyring; the sound page is the server alone.
  for (const char* target : {"/api/status", "/son.html"})
    std::printf("%s from 8 keep-alive clients: %.0f requests/s\n", target, answered_per_second(port, target));
  return slowest < 100 ? 0 : 1;
}
