// What breaks a server's sockets, over raw connections: bursts of short connections,
// a client that stops reading, heads that come in pieces, a client that half-closes
// after its requests, and heads that only the server itself may refuse.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/json.h"
#include "engine/keys.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::RawConnection;
using test::parse_responses;
using test::request_head;

// A reply far larger than what the sockets hold.
constexpr std::size_t kBigReply = 8 << 20;

void serve_big_reply(LoopbackServer& server) {
  server.add_get_handler("/big", [](const ServerRequest&, ServerReply& reply) {
    reply.set_content(std::string(kBigReply, 'b'), "text/plain");
    return true;
  });
}

ServerLimits quick_reader_limits() {
  ServerLimits limits;
  limits.idle_seconds = 1;
  return limits;
}

class ConnectionFaults : public testing::Test {
 protected:
  void SetUp() override {
    keys_ = std::make_shared<MemorySecretStore>();
    set_secret_store(keys_);
  }
  int port() const { return running_.port(); }
  LoopbackServer& server() { return running_.server(); }
  std::string status() const { return request_head("GET", "/api/status", port()); }
  int status_code(const std::string& request) {
    RawConnection raw(port());
    raw.send(request);
    auto reply = raw.read_response();
    return reply ? reply->status : 0;
  }
  template <class F>
  static bool eventually(F condition, std::chrono::milliseconds within = 20s) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  static void expect_our_headers(const test::RawResponse& reply, const std::string& name) {
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << name;
    EXPECT_EQ(reply.header("Cross-Origin-Resource-Policy"), "same-origin") << name;
    EXPECT_EQ(reply.header("X-Frame-Options"), "DENY") << name;
    EXPECT_NE(reply.header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos) << name;
  }

  std::shared_ptr<MemorySecretStore> keys_;
  test::TempDir temp_;
  test::RunningServer running_{AppState{temp_.path()}, serve_big_reply, quick_reader_limits()};
};

// Connections opened and closed at once, or closed after half a head, by 16 threads:
// each one ends, and the server answers after them as before.
TEST_F(ConnectionFaults, BurstsOfShortConnectionsLeaveTheServerAnswering) {
  for (const std::string start : {"", "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:"}) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
          RawConnection raw(port());
          if (!start.empty()) raw.send(start);
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(eventually([&] { return server().counts().connections == 0; }))
        << server().counts().connections << " connections left open";
    EXPECT_EQ(status_code(status()), 200);
  }
}

// Pipelined requests of a large reply, never read: once the client has taken
// nothing for idle_seconds, the connection ends, and with it what the server held.
TEST_F(ConnectionFaults, AClientThatStopsReadingIsCutOff) {
  std::string pipelined;
  for (int i = 0; i < 8; ++i) pipelined += request_head("GET", "/big", port());
  std::vector<std::unique_ptr<RawConnection>> readers;
  for (int i = 0; i < 4; ++i) {
    readers.push_back(std::make_unique<RawConnection>(port()));
    readers.back()->send_some(pipelined);
  }
  ASSERT_TRUE(eventually([&] { return server().counts().connections == 4; }));
  EXPECT_TRUE(eventually([&] { return server().counts().connections == 0; }))
      << server().counts().connections << " connections still held";
  EXPECT_EQ(status_code(status()), 200);
  for (auto& r : readers) {
    const std::string received = r->read_all();
    EXPECT_TRUE(r->closed());
    EXPECT_LT(received.size(), 8 * kBigReply);
  }
}

// A head is the same head however the network cuts it.
TEST_F(ConnectionFaults, AHeadInPiecesIsServed) {
  const std::string line = "GET /api/status HTTP/1.1\r\n", host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  const struct {
    const char* name;
    std::vector<std::string> pieces;
  } cases[] = {
      {"one line per write", {line, host, "\r\n"}},
      {"cut after a line feed", {line, host.substr(0, 1), host.substr(1) + "\r\n"}},
      {"cut inside a CRLF", {line + host + "\r", "\n"}},
      {"cut inside the request line", {"GET /api/sta", "tus HTTP/1.1\r", "\n" + host + "\r\n"}},
      {"a CRLF before, apart", {"\r\n", line + host + "\r\n"}},
      {"a CRLF before, with it", {"\r\n" + line + host + "\r\n"}},
      {"a byte per write", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> pieces = c.pieces;
    if (pieces.empty())
      for (char ch : line + host + "\r\n") pieces.emplace_back(1, ch);
    RawConnection raw(port());
    for (const std::string& p : pieces) ASSERT_TRUE(raw.send(p)) << c.name;
    auto reply = raw.read_response();
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, 200) << c.name << ": " << reply->body;
  }
}

// `nc -N` and simple scripts close their side once the request is sent: the requests
// are answered all the same, in order, and the connection then ends.
TEST_F(ConnectionFaults, AHalfClosedClientGetsItsReplies) {
  const std::string key = R"({"key":"fal-half-closed-key-01"})";
  const std::string store = request_head("POST", "/api/key", port(),
                                         "Content-Type: application/json\r\nContent-Length: " +
                                             std::to_string(key.size()) + "\r\n") +
                            key;
  std::string five;
  for (int i = 0; i < 5; ++i) five += status();
  const struct {
    const char* name;
    std::string requests;
    std::size_t replies;
  } cases[] = {
      {"a status", status(), 1},
      {"five pipelined statuses", five, 5},
      {"a key stored", store, 1},
      {"a key stored, then a status", store + status(), 2},
  };
  for (const auto& c : cases) {
    RawConnection raw(port());
    raw.send(c.requests);
    raw.shut_write();
    const std::string received = raw.read_all();
    EXPECT_TRUE(raw.closed()) << c.name;
    const auto replies = parse_responses(received);
    ASSERT_EQ(replies.size(), c.replies) << c.name << ":\n" << received;
    for (const auto& r : replies) EXPECT_EQ(r.status, 200) << c.name << ": " << r.body;
  }
  EXPECT_EQ(keys_->read(KeyEntry::fal), "fal-half-closed-key-01");
}

// A client that waits to be told before it sends its body (curl does for large ones)
// is told once the body has room, and is then answered.
TEST_F(ConnectionFaults, AnExpectingClientIsToldToSendItsBody) {
  const std::string key = R"({"key":"fal-expecting-key-001"})";
  RawConnection raw(port());
  raw.send(request_head("POST", "/api/key", port(),
                        "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: " +
                            std::to_string(key.size()) + "\r\n"));
  auto go_on = raw.read_response();
  ASSERT_TRUE(go_on);
  EXPECT_EQ(go_on->status, 100);
  raw.send(key);
  auto reply = raw.read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200) << reply->body;
  EXPECT_EQ(keys_->read(KeyEntry::fal), "fal-expecting-key-001");
}

// Heads the HTTP library reads and the server answers itself: JSON, with the four
// headers, never the library's own page.
TEST_F(ConnectionFaults, EveryAnswerToAnOddHeadIsTheServersOwn) {
  std::string short_lines;
  for (int i = 0; i < 4000; ++i) short_lines += "X-" + std::to_string(i) + ": a\r\n";
  ASSERT_LT(short_lines.size(), 64u << 10);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  const struct {
    const char* name;
    std::string request;
    int status;
    const char* error;  // the refusal's text, when it is one
  } cases[] = {
      {"4000 short lines under 64 KiB", request_head("GET", "/api/status", port(), short_lines), 200, nullptr},
      {"a length that fits in 64 bits, over the cap",
       request_head("POST", "/api/key", port(),
                    "Content-Type: application/json\r\nContent-Length: 18446744073709551615\r\n"),
       413, "Requête trop lourde pour le moteur."},
      {"a GET of an unknown engine address", request_head("GET", "/api/nope", port()), 404, "Adresse inconnue."},
      {"HTTP/9.9", "GET /api/status HTTP/9.9\r\n" + host + "\r\n", 505,
       "Version HTTP refusée : seuls HTTP/1.0 et HTTP/1.1 sont servis."},
      {"HTTP/1.2", "GET /api/status HTTP/1.2\r\n" + host + "\r\n", 505,
       "Version HTTP refusée : seuls HTTP/1.0 et HTTP/1.1 sont servis."},
      {"HTTP/1.0 without Host", "GET /api/status HTTP/1.0\r\n\r\n", 403, nullptr},
      {"HTTP/1.0", "GET /api/status HTTP/1.0\r\n" + host + "\r\n", 200, nullptr},
  };
  for (const auto& c : cases) {
    RawConnection raw(port());
    raw.send(c.request);
    auto reply = raw.read_response();
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name << ": " << reply->body;
    EXPECT_EQ(reply->header("Content-Type"), "application/json; charset=utf-8") << c.name;
    expect_our_headers(*reply, c.name);
    if (c.error) EXPECT_EQ(Json::parse(reply->body)["error"], c.error) << c.name;
    // A refusal ends the connection, as HTTP/1.0 does; an unknown address is an answer
    // like any other.
    const bool closes = (c.status >= 400 && c.status != 404) || c.request.find("HTTP/1.0") != std::string::npos;
    EXPECT_EQ(reply->header("Connection") == "close", closes) << c.name;
  }
}

// A refusal after a HEAD on the same connection carries its body: nothing of the
// request before shapes it.
TEST_F(ConnectionFaults, ARefusalAfterAHeadRequestIsWhole) {
  RawConnection raw(port());
  raw.send(request_head("HEAD", "/api/status", port()) + "GET /api/status HTTP/1.1\r\nNoColon\r\n\r\n");
  const std::string received = raw.read_all();
  EXPECT_TRUE(raw.closed());
  // The HEAD's reply is a head alone, whatever length it tells.
  ASSERT_EQ(received.rfind("HTTP/1.1 200", 0), 0u) << received;
  const auto replies = parse_responses(received.substr(received.find("\r\n\r\n") + 4));
  ASSERT_EQ(replies.size(), 1u) << received;
  EXPECT_EQ(replies[0].status, 400);
  EXPECT_EQ(Json::parse(replies[0].body)["error"], "Requête mal formée : ligne illisible ou en-tête Host manquant.");
}

// The bound is on the whole head, however many writes bring it.
TEST_F(ConnectionFaults, AHeadOver64KiBInSmallWritesIsRefused) {
  RawConnection raw(port());
  raw.send("GET /api/status HTTP/1.1\r\n");
  for (int i = 0; i < 70 && !raw.closed(); ++i) {
    if (!raw.send("X-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n")) break;
  }
  auto reply = raw.read_response();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 431);
  expect_our_headers(*reply, "431");
}

}  // namespace
}  // namespace tw
