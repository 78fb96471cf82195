// build/tarnwick --serve under hostile load: a request hidden in a refused body never
// reaches fal.ai; "/api/status" answers while 100 connections trickle and 200
// generations are held by a slow fal.ai (how fast is bench/serve_bench's matter); a
// 399 MiB body is refused before it is read, and six 90 MiB bodies at once keep the
// process under 2 GiB.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "engine/json.h"
#include "support/fake_http_service.h"
#include "support/raw_http.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::RawConnection;
using test::request_head;

// A line of /proc/PID/status, in KiB.
std::uint64_t proc_status_kib(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

std::string post(int port, const std::string& target, const std::string& body,
                 const std::string& type = "application/json", const std::string& extra = {}) {
  return request_head("POST", target, port,
                      "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra) +
         body;
}

bool status_answers(int port) {
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(5);
  auto r = c.Get("/api/status");
  return r && r->status == 200;
}

TEST(ServeLoad, AHiddenRequestNeverReachesFal) {
  test::TempDir data;
  test::FakeHttpService fal;
  test::ServeProcess serve({"XDG_DATA_HOME=" + data.path().string(), "FAL_KEY=fal-test-key",
                            "FAL_BASE=" + fal.base(), "DISPLAY="});
  const int port = serve.port();
  const std::string hidden = post(port, "/api/son/sfx", R"({"prompt":"paid boom"})") +
                             post(port, "/api/son/music", R"({"prompt":"paid song"})");
  for (const std::string type : {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=b"}) {
    RawConnection raw(port);
    raw.send(post(port, "/api/son/sfx", std::string(4096, '=') + hidden, type,
                  "Origin: http://127.0.0.1:" + std::to_string(port + 1) + "\r\n"));
    const auto replies = test::parse_responses(raw.read_all());
    EXPECT_TRUE(raw.closed());
    ASSERT_EQ(replies.size(), 1u) << type;
    EXPECT_EQ(replies[0].status, 403) << type;
  }
  // The same without Origin: the content type alone refuses it.
  RawConnection raw(port);
  raw.send(post(port, "/api/son/sfx", std::string(4096, '=') + hidden, "text/plain"));
  const auto replies = test::parse_responses(raw.read_all());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 415);
  // CL with TE, and two lengths.
  for (const std::string extra : {"Transfer-Encoding: chunked\r\n", "Content-Length: 0\r\n"}) {
    RawConnection framed(port);
    framed.send(post(port, "/api/status", "0\r\n\r\n" + hidden, "application/json", extra));
    EXPECT_EQ(test::parse_responses(framed.read_all()).size(), 1u);
    EXPECT_TRUE(framed.closed());
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(fal.request_count(), 0u);
}

TEST(ServeLoad, StatusAnswersUnderTricklingClientsAndHeldGenerations) {
  test::TempDir data;
  test::FakeHttpService fal(220);
  fal.handle("POST", "/fal-ai/elevenlabs/sound-effects/v2", fal.held({500, R"({"detail":"slow"})"}));
  test::ServeProcess serve({"XDG_DATA_HOME=" + data.path().string(), "FAL_KEY=fal-test-key",
                            "FAL_BASE=" + fal.base(), "DISPLAY="});
  // Should the test stop early, the held calls end before the server is told to stop.
  struct Release {
    test::FakeHttpService& fal;
    ~Release() { fal.release(); }
  } release_on_exit{fal};
  const int port = serve.port();

  std::vector<std::unique_ptr<RawConnection>> trickling;
  for (int i = 0; i < 100; ++i) {
    trickling.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(trickling.back()->send("GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: "));
  }
  std::vector<std::unique_ptr<RawConnection>> generations;
  for (int i = 0; i < 200; ++i) {
    generations.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(generations.back()->send(post(port, "/api/son/sfx", R"({"prompt":"boom )" + std::to_string(i) + "\"}")));
  }
  ASSERT_TRUE(fal.wait_for_requests(200)) << fal.request_count() << " generations held by fal.ai";

  for (int i = 0; i < 10; ++i) {
    for (auto& t : trickling) t->send("a");
    EXPECT_TRUE(status_answers(port)) << "call " << i << " while every generation is held";
    std::this_thread::sleep_for(50ms);
  }
  for (auto& t : trickling) EXPECT_FALSE(t->closed());

  fal.release();
  int answered = 0;
  for (auto& g : generations) {
    auto reply = g->read_response(20s);
    if (reply && reply->status == 400) ++answered;
  }
  EXPECT_EQ(answered, 200);
}

TEST(ServeLoad, BodiesAreCappedAndBudgeted) {
  // The sanitizers' quarantine keeps freed memory resident: only the plain build counts.
  if (kSanitized) GTEST_SKIP() << "memory is measured on the plain build";
  test::TempDir data;
  // fal.ai unreachable: each picture is built into its request, then fails at once.
  test::ServeProcess serve({"XDG_DATA_HOME=" + data.path().string(), "FAL_KEY=fal-test-key",
                            "FAL_BASE=http://127.0.0.1:9/", "DISPLAY="});
  const int port = serve.port();
  const std::uint64_t start_kib = proc_status_kib(serve.pid(), "VmRSS");

  {
    RawConnection raw(port);
    raw.send(request_head("POST", "/api/perso/detourer", port,
                          "Content-Type: application/json\r\nContent-Length: " + std::to_string(399ull << 20) + "\r\n"));
    raw.send(std::string(1 << 20, 'x'));  // the start of the body, left unread
    const auto replies = test::parse_responses(raw.read_all());
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 413);
    EXPECT_TRUE(raw.closed());
  }
  EXPECT_LT(proc_status_kib(serve.pid(), "VmHWM"), start_kib + (64 << 10)) << "the 399 MiB body was not read";

  // Each body counts twice in the 384 MiB budget (its text, then its parsed value):
  // two of these fit at once, as a loaded machine needs to answer all six in time.
  const std::string body = R"({"image":"data:image/png;base64,)" + std::string(90ull << 20, 'A') + "\"}";
  const std::string head = request_head("POST", "/api/perso/detourer", port,
                                        "Content-Type: application/json\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n");
  std::vector<std::future<int>> sent;
  for (int i = 0; i < 6; ++i) {
    sent.push_back(std::async(std::launch::async, [&] {
      RawConnection raw(port);
      raw.send(head);
      raw.send(body);
      auto reply = raw.read_response(600s);
      return reply ? reply->status : 0;
    }));
  }
  for (auto& s : sent) EXPECT_EQ(s.get(), 400);
  const std::uint64_t peak_mib = proc_status_kib(serve.pid(), "VmHWM") >> 10;
  std::cout << "peak resident for six 90 MiB bodies: " << peak_mib << " MiB\n";
  EXPECT_LT(peak_mib, 2048u);
}

}  // namespace
}  // namespace tw
