// The loopback server's limits on slow and heavy clients (issue 28, items 4 and 5),
// with short deadlines and a small budget: late heads and bodies end their
// connections, bodies over the cap are refused before they are read, bodies past the
// budget wait (and give up), and a route call outlives every deadline.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "engine/json.h"
#include "engine/keys.h"
#include "support/fake_http_service.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::RawConnection;
using test::request_head;

constexpr const char* kSfx = "/fal-ai/elevenlabs/sound-effects/v2";

// Short deadlines, yet long enough for a loaded machine to read 600 KiB.
ServerLimits short_limits() {
  ServerLimits limits;
  limits.head_deadline = 1000ms;
  limits.body_deadline = 1000ms;
  limits.budget_wait = 1500ms;
  limits.max_body = 600 << 10;
  limits.body_budget = 2 << 20;
  return limits;
}

// Time until the server ends the connection while the client sends a byte every
// 50 ms; several seconds when it never does.
std::chrono::milliseconds time_to_close(RawConnection& raw, const std::string& trickle) {
  const auto start = Clock::now();
  for (std::size_t i = 0; Clock::now() - start < 6s; ++i) {
    if (!raw.send(trickle.substr(i % trickle.size(), 1))) break;
    raw.read_all(50ms);
    if (raw.closed()) break;
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

class ServerLimitsTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("FAL_BASE", fal_.base().c_str(), 1);
    setenv("FAL_KEY", "fal-test-key-123", 1);
    server_ = std::make_unique<test::RunningServer>(AppState{data_.path()}, nullptr, limits_);
  }
  void TearDown() override {
    fal_.release();
    server_.reset();
    unsetenv("FAL_BASE");
    unsetenv("FAL_KEY");
  }
  int port() const { return server_->port(); }
  LoopbackServer& server() { return server_->server(); }
  bool status_answers() const {
    httplib::Client c("127.0.0.1", port());
    c.set_read_timeout(2);
    auto r = c.Get("/api/status");
    return r && r->status == 200;
  }
  // A sound-effect request of about `size` bytes.
  std::string sfx_request(std::size_t size) const {
    const std::string body = write_json({{"prompt", "boom"}, {"pad", std::string(size, 'p')}});
    return request_head("POST", "/api/son/sfx", port(),
                        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
           body;
  }
  template <class F>
  static bool eventually(F condition, std::chrono::milliseconds within = 5s) {
    const auto until = Clock::now() + within;
    while (!condition()) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  ServerLimits limits_ = short_limits();
  test::FakeHttpService fal_{16};
  test::TempDir data_;
  std::unique_ptr<test::RunningServer> server_;
};

TEST_F(ServerLimitsTest, ALateHeadEndsItsConnection) {
  RawConnection raw(port());
  ASSERT_TRUE(raw.connected());
  const auto waited = time_to_close(raw, "X-Trickle: aaaaaaaaaaaaaaaaaaaaaaaa\r\n");
  EXPECT_TRUE(raw.closed());
  EXPECT_GE(waited, 950ms);
  EXPECT_LT(waited, 3000ms);
  EXPECT_TRUE(status_answers());
}

TEST_F(ServerLimitsTest, AnIdleKeptConnectionEnds) {
  RawConnection raw(port());
  raw.send(request_head("GET", "/api/status", port()));
  auto reply = raw.read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  const auto start = Clock::now();
  raw.read_all(4000ms);
  EXPECT_TRUE(raw.closed());
  EXPECT_LT(Clock::now() - start, 3000ms);
}

TEST_F(ServerLimitsTest, ALateBodyEndsItsConnectionAndGivesItsBudgetBack) {
  RawConnection raw(port());
  raw.send(request_head("POST", "/api/key", port(), "Content-Type: application/json\r\nContent-Length: 5000\r\n"));
  const auto waited = time_to_close(raw, "{\"key\"");
  EXPECT_TRUE(raw.closed());
  EXPECT_GE(waited, 950ms);
  EXPECT_LT(waited, 3000ms);
  EXPECT_TRUE(eventually([&] { return server().counts().bodies_in_use == 0; }));
  EXPECT_EQ(secret_store()->read(KeyEntry::fal), std::nullopt);
}

TEST_F(ServerLimitsTest, ABodyOverTheCapIsRefusedBeforeItIsRead) {
  for (const char* expect : {"", "Expect: 100-continue\r\n"}) {
    RawConnection raw(port());
    const auto start = Clock::now();
    raw.send(request_head("POST", "/api/perso/detourer", port(),
                          "Content-Type: application/json\r\nContent-Length: " + std::to_string((600 << 10) + 1) +
                              "\r\n" + expect));
    const std::string received = raw.read_all(3000ms);
    EXPECT_LT(Clock::now() - start, 2000ms);
    EXPECT_TRUE(raw.closed());
    const auto replies = test::parse_responses(received);
    ASSERT_EQ(replies.size(), 1u) << received;
    EXPECT_EQ(replies[0].status, 413);
    EXPECT_EQ(received.find("100 Continue"), std::string::npos);
  }
  EXPECT_EQ(server().counts().bodies_peak, 0u);
}

// Two bodies of 400 KiB, each counted twice (text and parsed value), fit in 2 MiB:
// the third waits, unread, until one is answered.
TEST_F(ServerLimitsTest, BodiesPastTheBudgetWaitTheirTurn) {
  fal_.handle("POST", kSfx, fal_.held({500, R"({"detail":"busy"})"}));
  std::vector<std::unique_ptr<RawConnection>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<RawConnection>(port()));
    clients.back()->send(sfx_request(400 << 10));
    if (i < 2) {
      ASSERT_TRUE(fal_.wait_for_requests(i + 1));
    }
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(fal_.request_count(), 2u);
  const auto counts = server().counts();
  EXPECT_GT(counts.bodies_in_use, 1600u << 10);
  EXPECT_LE(counts.bodies_in_use, 2u << 20);
  // Reading routes are answered meanwhile.
  EXPECT_TRUE(status_answers());
  fal_.release();
  for (auto& c : clients) {
    auto reply = c->read_response();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_NE(reply->body.find("fal.ai"), std::string::npos) << reply->body;
  }
  EXPECT_EQ(fal_.request_count(), 3u);
  EXPECT_LE(server().counts().bodies_peak, 2u << 20);
  EXPECT_TRUE(eventually([&] { return server().counts().bodies_in_use == 0; }));
}

// A body whose values would take far more than its text once parsed is refused
// without being built, and its share of the budget comes back.
TEST_F(ServerLimitsTest, ABodyCostlyToParseIsRefused) {
  limits_.max_body = 8 << 20;
  limits_.body_budget = 16 << 20;
  server_ = std::make_unique<test::RunningServer>(AppState{data_.path()}, nullptr, limits_);
  for (const char* item : {"1", "[]"}) {
    std::string body = std::string("[") + item;
    while (body.size() < (4u << 20)) body += std::string(",") + item;
    body += "]";
    RawConnection raw(port());
    raw.send(request_head("POST", "/api/key", port(),
                          "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
             body);
    auto reply = raw.read_response();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(Json::parse(reply->body)["error"],
              "Corps JSON illisible : JSON trop coûteux à lire : ses valeurs prendraient plus du double de sa taille.");
  }
  EXPECT_TRUE(eventually([&] { return server().counts().bodies_in_use == 0; }));
}

TEST_F(ServerLimitsTest, ABodyThatWaitsTooLongIsTurnedAway) {
  // Only the wait for the budget is short here: a loaded machine may take seconds
  // to carry the first body to the fake service.
  limits_.head_deadline = limits_.body_deadline = 120000ms;
  fal_.handle("POST", kSfx, fal_.held({500, R"({"detail":"busy"})"}));
  RawConnection first(port());
  first.send(sfx_request(580 << 10));
  ASSERT_TRUE(fal_.wait_for_requests(1));
  RawConnection second(port());
  const auto start = Clock::now();
  second.send(sfx_request(580 << 10));
  auto refused = second.read_response(15000ms);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->header("Connection"), "close");
  EXPECT_GE(Clock::now() - start, 1450ms);
  EXPECT_EQ(fal_.request_count(), 1u);
  fal_.release();
  auto answered = first.read_response();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 400);
}

// Every slot held by clients that sent one byte, and more of them coming: a status
// request still gets a slot, the oldest of them give theirs, and a request whose
// head is whole keeps its own.
TEST_F(ServerLimitsTest, ConnectionsWithoutAHeadGiveTheirSlotsToNewOnes) {
  limits_.connections = 16;
  server_ = std::make_unique<test::RunningServer>(AppState{data_.path()}, nullptr, limits_);
  const std::string body = R"({"key":"x"})" + std::string(89, ' ');
  RawConnection busy(port());
  busy.send(request_head("POST", "/api/key", port(),
                         "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
            body.substr(0, 1));
  ASSERT_TRUE(eventually([&] { return server().counts().bodies_in_use > 0; }));
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 40; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port()));
    idle.back()->send("G");
  }
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(status_answers()) << i;
  idle.front()->read_all(2000ms);
  EXPECT_TRUE(idle.front()->closed());
  busy.send(body.substr(1));
  auto reply = busy.read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
  EXPECT_EQ(Json::parse(reply->body)["error"], "Cette clé paraît incomplète.");
}

// Every slot holding a request whose body is on its way: a new connection is closed at
// once, unanswered, and a slot given back serves the next one.
TEST_F(ServerLimitsTest, WithEverySlotHoldingARequestANewConnectionIsClosed) {
  limits_.connections = 4;
  server_ = std::make_unique<test::RunningServer>(AppState{data_.path()}, nullptr, limits_);
  const std::string body = R"({"key":"x"})";
  const std::string head = request_head("POST", "/api/key", port(),
                                        "Content-Type: application/json\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n");
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(port()));
    held.back()->send(head + body.substr(0, 1));
  }
  ASSERT_TRUE(eventually([&] { return server().counts().bodies_in_use == 4 * 2 * body.size(); }));
  RawConnection refused(port());
  refused.send(request_head("GET", "/api/status", port()));
  EXPECT_EQ(refused.read_all(), "");
  EXPECT_TRUE(refused.closed());
  held.front()->send(body.substr(1));
  auto reply = held.front()->read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
  held.front()->close();
  EXPECT_TRUE(eventually([&] { return server().counts().connections < 4; }));
  EXPECT_TRUE(status_answers());
}

// A generation may take minutes: its connection outlives the deadlines and the
// inactivity timeout while the route runs.
TEST_F(ServerLimitsTest, ARouteCallOutlivesEveryDeadline) {
  limits_.idle_seconds = 1;
  server_ = std::make_unique<test::RunningServer>(AppState{data_.path()}, nullptr, limits_);
  fal_.handle("POST", kSfx, fal_.held({500, R"({"detail":"slow"})"}));
  RawConnection raw(port());
  raw.send(sfx_request(10));
  ASSERT_TRUE(fal_.wait_for_requests(1));
  std::this_thread::sleep_for(3000ms);
  fal_.release();
  auto reply = raw.read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
  EXPECT_FALSE(raw.closed());
}

// Stopping answers the requests still under way with 503 at once; their route
// calls end on their own threads.
TEST_F(ServerLimitsTest, StoppingAnswersWhatIsUnderWay) {
  fal_.handle("POST", kSfx, fal_.held({500, R"({"detail":"slow"})"}));
  RawConnection running(port()), waiting(port());
  running.send(sfx_request(580 << 10));
  ASSERT_TRUE(fal_.wait_for_requests(1));
  waiting.send(sfx_request(580 << 10));
  std::this_thread::sleep_for(100ms);
  const auto start = Clock::now();
  server().stop();
  EXPECT_LT(Clock::now() - start, 1000ms);
  for (RawConnection* c : {&running, &waiting}) {
    const auto replies = test::parse_responses(c->read_all(2000ms));
    EXPECT_TRUE(c->closed());
    if (!replies.empty()) {
      EXPECT_EQ(replies[0].status, 503);
    }
  }
  fal_.release();
  EXPECT_EQ(fal_.request_count(), 1u);
}

}  // namespace
}  // namespace tw
