// Requests hidden inside other requests (issue 28, item 1), spoken over raw sockets:
// a refused request ends its connection, and nothing sent after its head is ever
// read as a request; ambiguous lengths are refused; pipelined requests are each
// answered in order, or the connection ends.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/json.h"
#include "engine/keys.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::RawConnection;
using test::parse_responses;
using test::request_head;

class Smuggling : public testing::Test {
 protected:
  void SetUp() override {
    keys_ = std::make_shared<MemorySecretStore>();
    set_secret_store(keys_);
    ASSERT_TRUE(keys_->store(KeyEntry::fal, "fal-original-key-0123").ok());
    ASSERT_TRUE(keys_->store(KeyEntry::claude, "sk-ant-original-0123456789").ok());
  }
  int port() const { return running_.port(); }
  std::string json_head(const std::string& target, std::size_t length, const std::string& extra = {}) const {
    return request_head("POST", target, port(),
                        "Content-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra);
  }
  // A whole request that would replace the fal.ai key and remove the Claude one.
  std::string hidden_requests() const {
    const std::string key = R"({"key":"fal-smuggled-key-9999"})";
    const std::string clear = R"({"key":""})";
    return json_head("/api/key", key.size()) + key + json_head("/api/claude/key", clear.size()) + clear;
  }
  void expect_keys_unchanged() {
    EXPECT_EQ(keys_->read(KeyEntry::fal), "fal-original-key-0123");
    EXPECT_EQ(keys_->read(KeyEntry::claude), "sk-ant-original-0123456789");
  }

  std::shared_ptr<MemorySecretStore> keys_;
  test::TempDir temp_;
  test::RunningServer running_{AppState{temp_.path()}};
};

// What a no-cors fetch or a <form enctype="text/plain"> of another page sends: a
// refused head, then a body whose bytes past 4096 form whole requests.
TEST_F(Smuggling, NothingPastARefusedHeadIsRead) {
  const struct {
    const char* name;
    std::string extra;
    int status;
  } cases[] = {
      {"text/plain form", "Content-Type: text/plain\r\n", 415},
      {"urlencoded form", "Content-Type: application/x-www-form-urlencoded\r\n", 415},
      {"foreign origin", "Content-Type: application/json\r\nOrigin: http://127.0.0.1:1\r\n", 403},
      {"same-site fetch", "Content-Type: text/plain\r\nSec-Fetch-Site: same-site\r\nOrigin: http://127.0.0.1:1\r\n", 403},
      {"foreign host", "Content-Type: application/json\r\n", 403},
  };
  for (const auto& c : cases) {
    const std::string hidden = hidden_requests();
    const std::string body = std::string(4096, 'x') + hidden;
    std::string head = "POST /api/claude/key HTTP/1.1\r\nHost: " +
                       std::string(std::string(c.name) == "foreign host" ? "evil.example" : "127.0.0.1:" + std::to_string(port())) +
                       "\r\n" + c.extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    RawConnection raw(port());
    ASSERT_TRUE(raw.connected());
    raw.send(head + body);
    const std::string received = raw.read_all();
    EXPECT_TRUE(raw.closed()) << c.name << ": the connection stays open";
    const auto replies = parse_responses(received);
    ASSERT_EQ(replies.size(), 1u) << c.name << ":\n" << received;
    EXPECT_EQ(replies[0].status, c.status) << c.name;
    EXPECT_EQ(replies[0].header("Connection"), "close") << c.name;
    EXPECT_EQ(replies[0].header("Keep-Alive"), "") << c.name;
    expect_keys_unchanged();
  }
}

// The hidden request sent a moment later, after the refusal came back.
TEST_F(Smuggling, TheConnectionEndsWithTheRefusal) {
  RawConnection raw(port());
  const std::string body(5000, 'x');
  raw.send(request_head("POST", "/api/key", port(),
                        "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"));
  auto refused = raw.read_response();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 415);
  raw.send(body + hidden_requests());
  const std::string rest = raw.read_all();
  EXPECT_TRUE(raw.closed());
  EXPECT_TRUE(parse_responses(rest).empty()) << rest;
  expect_keys_unchanged();
}

TEST_F(Smuggling, AmbiguousLengthsAreRefusedAndClosed) {
  const std::string hidden = hidden_requests();
  const struct {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"Content-Length and Transfer-Encoding",
       json_head("/api/status", 5, "Transfer-Encoding: chunked\r\n") + "0\r\n\r\n" + hidden, 400},
      {"Transfer-Encoding and Content-Length",
       request_head("POST", "/api/status", port(),
                    "Transfer-Encoding: chunked\r\nContent-Type: application/json\r\nContent-Length: 5\r\n") +
           "0\r\n\r\n" + hidden,
       400},
      {"two different Content-Lengths",
       json_head("/api/status", 2, "Content-Length: " + std::to_string(2 + hidden.size()) + "\r\n") + "{}" + hidden, 400},
      {"the same Content-Length twice", json_head("/api/status", 2, "Content-Length: 2\r\n") + "{}" + hidden, 400},
      {"chunked without length",
       request_head("POST", "/api/status", port(), "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n") +
           "2\r\n{}\r\n0\r\n\r\n" + hidden,
       411},
      {"a GET with a body",
       request_head("GET", "/api/status", port(), "Content-Length: " + std::to_string(hidden.size()) + "\r\n") + hidden,
       400},
  };
  for (const auto& c : cases) {
    RawConnection raw(port());
    raw.send(c.request);
    const std::string received = raw.read_all();
    EXPECT_TRUE(raw.closed()) << c.name;
    const auto replies = parse_responses(received);
    ASSERT_EQ(replies.size(), 1u) << c.name << ":\n" << received;
    EXPECT_EQ(replies[0].status, c.status) << c.name;
    expect_keys_unchanged();
  }
}

// What the HTTP library would refuse by itself (with an English page, none of the
// headers below, and for some its status line twice) gets one refusal of the
// server's own: JSON, with the headers every reply carries, the connection closed.
TEST_F(Smuggling, MalformedHeadsGetOneRefusalOfTheServersOwn) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
  const auto post_with_length = [&](const std::string& length) {
    return request_head("POST", "/api/status", port(), "Content-Type: application/json\r\nContent-Length: " + length + "\r\n");
  };
  const struct {
    const char* name;
    std::string head;
    int status;
  } cases[] = {
      {"length +2", post_with_length("+2"), 400},
      {"length -1", post_with_length("-1"), 400},
      {"length abc", post_with_length("abc"), 400},
      {"length 0x2", post_with_length("0x2"), 400},
      {"length 2 2", post_with_length("2 2"), 400},
      {"length past 64 bits", post_with_length("99999999999999999999999"), 413},
      {"no Host", "GET /api/status HTTP/1.1\r\n\r\n", 400},
      {"HTTP/2.0", "GET /api/status HTTP/2.0\r\n" + host + "\r\n", 505},
      {"HTTP/0.9 line", "GET /api/status\r\n" + host + "\r\n", 400},
      {"a head past 64 KiB", request_head("GET", "/api/status", port(), "X-Big: " + std::string(70000, 'a') + "\r\n"), 431},
      {"a line without a colon", request_head("GET", "/api/status", port(), "NoColon\r\n"), 400},
      {"a space before the colon", request_head("GET", "/api/status", port(), "Content-Length : 5\r\n"), 400},
      {"a folded line", request_head("GET", "/api/status", port(), "X-A: b\r\n c\r\n"), 400},
      {"bare line feeds", "GET /api/status HTTP/1.1\n" + host.substr(0, host.size() - 2) + "\n\n", 400},
      {"a space in the target", "GET /api/ status HTTP/1.1\r\n" + host + "\r\n", 400},
  };
  for (const auto& c : cases) {
    RawConnection raw(port());
    raw.send(c.head + "{}" + hidden_requests());
    const std::string received = raw.read_all();
    EXPECT_TRUE(raw.closed()) << c.name;
    const auto replies = parse_responses(received);
    ASSERT_EQ(replies.size(), 1u) << c.name << ":\n" << received;
    const auto& reply = replies[0];
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.header("Connection"), "close") << c.name;
    EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8") << c.name;
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << c.name;
    EXPECT_EQ(reply.header("Cross-Origin-Resource-Policy"), "same-origin") << c.name;
    EXPECT_EQ(reply.header("X-Frame-Options"), "DENY") << c.name;
    EXPECT_NE(reply.header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos) << c.name;
    const auto body = parse_json(reply.body);
    ASSERT_TRUE(body.ok() && body.value().contains("error")) << c.name << ": " << reply.body;
    EXPECT_TRUE(body.value()["error"].is_string()) << c.name;
  }
  expect_keys_unchanged();
}

// The requests before a malformed head are answered first, in order; nothing after it is read.
TEST_F(Smuggling, AMalformedHeadEndsTheConnectionAfterTheRepliesBeforeIt) {
  const std::string status = request_head("GET", "/api/status", port());
  RawConnection raw(port());
  raw.send(status + status +
           request_head("POST", "/api/key", port(), "Content-Type: application/json\r\nContent-Length: +2\r\n") + "{}" +
           hidden_requests() + status);
  const std::string received = raw.read_all();
  EXPECT_TRUE(raw.closed());
  const auto replies = parse_responses(received);
  ASSERT_EQ(replies.size(), 3u) << received;
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[1].status, 200);
  EXPECT_EQ(replies[2].status, 400);
  expect_keys_unchanged();
}

TEST_F(Smuggling, PipelinedRequestsAreEachAnsweredInOrder) {
  const std::string key = R"({"key":"fal-pipelined-key-0001"})";
  const std::string status = request_head("GET", "/api/status", port());
  RawConnection raw(port());
  raw.send(status + request_head("GET", "/api/son/list", port()) + status + json_head("/api/key", key.size()) + key +
           request_head("POST", "/api/nope", port(), "Content-Type: application/json\r\nContent-Length: 2\r\n") + "{}" +
           request_head("GET", "/api/status", port(), "Connection: close\r\n"));
  const std::string received = raw.read_all();
  const auto replies = parse_responses(received);
  ASSERT_EQ(replies.size(), 6u) << received;
  const int statuses[] = {200, 200, 200, 200, 404, 200};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(replies[i].status, statuses[i]) << i;
  EXPECT_NE(replies[1].body.find("\"items\""), std::string::npos);
  EXPECT_EQ(replies[3].body, R"({"ok":true})");
  EXPECT_TRUE(raw.closed());
  EXPECT_EQ(keys_->read(KeyEntry::fal), "fal-pipelined-key-0001");
}

// A refusal among pipelined requests ends the connection: the requests before it
// are answered, the ones after it are never read.
TEST_F(Smuggling, APipelinedRefusalEndsTheConnection) {
  const std::string status = request_head("GET", "/api/status", port());
  const std::string body = R"({"key":""})";
  RawConnection raw(port());
  raw.send(status + request_head("POST", "/api/claude/key", port(),
                                 "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
           body + hidden_requests() + status);
  const std::string received = raw.read_all();
  EXPECT_TRUE(raw.closed());
  const auto replies = parse_responses(received);
  ASSERT_EQ(replies.size(), 2u) << received;
  EXPECT_EQ(replies[0].status, 200);
  EXPECT_EQ(replies[1].status, 415);
  expect_keys_unchanged();
}

// A client that gives up halfway through a body leaves nothing behind.
TEST_F(Smuggling, ABodyCutShortIsDropped) {
  {
    RawConnection raw(port());
    raw.send(json_head("/api/key", 1000) + R"({"key":"fal-cut-short)");
  }
  RawConnection raw(port());
  raw.send(request_head("GET", "/api/status", port(), "Connection: close\r\n"));
  const auto replies = parse_responses(raw.read_all());
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].status, 200);
  expect_keys_unchanged();
  // Its share of the body budget comes back.
  for (int i = 0; i < 100 && running_.server().counts().bodies_in_use > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(running_.server().counts().bodies_in_use, 0u);
}

}  // namespace
}  // namespace tw
