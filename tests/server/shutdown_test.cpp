// SIGTERM ends build/tarnwick --serve cleanly whatever is under way: route calls
// finishing, connections half sent, status calls. Run under the sanitizers too, where
// a server destroyed while another thread still stops it shows as a use after free.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "support/fake_http_service.h"
#include "support/raw_http.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using namespace std::chrono_literals;

std::string sfx_request(int port, int i) {
  const std::string body = R"({"prompt":"boom )" + std::to_string(i) + "\"}";
  return "POST /api/son/sfx HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

TEST(Shutdown, SigtermEndsTheServerCleanlyWhateverIsUnderWay) {
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::TempDir data;
    test::FakeHttpService fal(24);
    fal.handle("POST", "/fal-ai/elevenlabs/sound-effects/v2", fal.held({500, R"({"detail":"slow"})"}));
    test::ServeProcess serve({"XDG_DATA_HOME=" + data.path().string(), "FAL_KEY=fal-test-key",
                              "FAL_BASE=" + fal.base(), "DISPLAY="});
    const int port = serve.port();
    ASSERT_GT(port, 0);

    std::vector<std::unique_ptr<test::RawConnection>> open;
    for (int i = 0; i < 16; ++i) {
      open.push_back(std::make_unique<test::RawConnection>(port));
      open.back()->send(sfx_request(port, i));
    }
    // Half a head, and half a body.
    open.push_back(std::make_unique<test::RawConnection>(port));
    open.back()->send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ");
    open.push_back(std::make_unique<test::RawConnection>(port));
    open.back()->send(sfx_request(port, 99).substr(0, 120));
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (fal.request_count() < 16 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(fal.request_count(), 16u);

    std::atomic<bool> done{false};
    std::thread status([&] {
      httplib::Client c("127.0.0.1", port);
      c.set_connection_timeout(1);
      c.set_read_timeout(1);
      while (!done) c.Get("/api/status");
    });
    // The route calls end while the server stops: their replies race the shutdown.
    fal.release();
    const int wait_status = serve.terminate();
    done = true;
    status.join();
    ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << WTERMSIG(wait_status);
    EXPECT_EQ(WEXITSTATUS(wait_status), 0);
  }
}

}  // namespace
}  // namespace tw
