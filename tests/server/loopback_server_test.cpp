#include "server/loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "engine/json.h"
#include "engine/keys.h"
#include "support/running_server.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

class LoopbackServerTest : public testing::Test {
 protected:
  void SetUp() override { set_secret_store(std::make_shared<MemorySecretStore>()); }
  static void serve_one_sound(LoopbackServer& server) {
    server.add_get_handler("/sons/", [](const httplib::Request& request, httplib::Response& response) {
      if (request.path != "/sons/a.wav") return false;
      response.set_content("RIFF", "audio/wav");
      return true;
    });
  }
  std::string own_host() const { return "127.0.0.1:" + std::to_string(port_); }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(10);
    return c;
  }
  static Json body_of(const httplib::Result& r) { return Json::parse(r->body); }

  test::TempDir temp_;
  test::RunningServer running_{AppState{temp_.path()}, serve_one_sound};
  LoopbackServer* server_ = &running_.server();
  int port_ = running_.port();
};

TEST_F(LoopbackServerTest, AnswersRoutesByGetAndPost) {
  EXPECT_EQ(server_->address(), "http://" + own_host() + "/");
  auto c = client();
  auto status = c.Get("/api/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  EXPECT_EQ(status->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(body_of(status)["version"], "5.0");

  auto key = c.Post("/api/key", R"({"key": "short"})", "application/json");
  EXPECT_EQ(key->status, 400);
  EXPECT_EQ(key->body, R"({"error":"Cette clé paraît incomplète."})");
  key = c.Post("/api/key", R"({"key": "long enough key"})", "application/json; charset=utf-8");
  EXPECT_EQ(key->status, 200);
  EXPECT_EQ(key->body, R"({"ok":true})");
  EXPECT_EQ(body_of(c.Get("/api/status"))["key"], true);
}

TEST_F(LoopbackServerTest, UnknownPathsAndBadBodies) {
  auto c = client();
  for (const char* path : {"/api/nope", "/api/status?x=1", "/api/stat%75s", "/other"}) {
    auto r = c.Get(path);
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_EQ(r->body, R"({"error":"Adresse inconnue."})") << path;
  }
  auto bad = c.Post("/api/status", "{nope", "application/json");
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(body_of(bad)["error"].get<std::string>().rfind("Corps JSON illisible : ", 0), 0u);
  auto deep = c.Post("/api/status", std::string(5000, '['), "application/json");
  EXPECT_EQ(deep->status, 400);
}

TEST_F(LoopbackServerTest, OtherAreasServeTheirGets) {
  auto c = client();
  auto sound = c.Get("/sons/a.wav");
  EXPECT_EQ(sound->status, 200);
  EXPECT_EQ(sound->body, "RIFF");
  // Only engine calls must come from the server's own pages.
  EXPECT_EQ(c.Get("/sons/a.wav", {{"Sec-Fetch-Site", "cross-site"}})->status, 200);
  EXPECT_EQ(c.Get("/sons/a.wav", {{"Host", "evil.example"}})->status, 403);
  EXPECT_EQ(c.Get("/sons/b.wav")->status, 404);
}

TEST_F(LoopbackServerTest, RequestsFromOtherSitesAreRefused) {
  const std::string own_origin = "http://" + own_host();
  const struct {
    const char* method;
    httplib::Headers headers;
    const char* content_type;
    int status;
  } cases[] = {
      {"GET", {{"Host", "evil.example:80"}}, nullptr, 403},
      {"GET", {{"Host", "localhost:" + std::to_string(port_)}}, nullptr, 403},
      {"POST", {{"Host", "evil.example"}}, "application/json", 403},
      {"POST", {{"Origin", "http://evil.example"}}, "application/json", 403},
      {"POST", {{"Origin", "null"}}, "application/json", 403},
      {"GET", {{"Origin", "http://evil.example"}}, nullptr, 403},
      {"GET", {{"Sec-Fetch-Site", "cross-site"}}, nullptr, 403},
      {"POST", {{"Sec-Fetch-Site", "same-site"}}, "application/json", 403},
      {"POST", {}, "text/plain", 415},
      {"POST", {}, "application/x-www-form-urlencoded", 415},
      {"POST", {{"Origin", own_origin}, {"Sec-Fetch-Site", "same-origin"}}, "application/json", 200},
      {"GET", {{"Sec-Fetch-Site", "none"}}, nullptr, 200},
  };
  for (const auto& c : cases) {
    auto cl = client();
    auto r = std::string(c.method) == "GET"
                 ? cl.Get("/api/claude/key", c.headers)
                 : cl.Post("/api/claude/key", c.headers, R"({"key": ""})", c.content_type);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.method << " " << (c.content_type ? c.content_type : "");
    EXPECT_TRUE(body_of(r).is_object());
  }
}

// A client that sends its head and then its body slowly holds no one else up.
TEST_F(LoopbackServerTest, ASlowClientDoesNotDelayOthers) {
  const int slow = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string body = R"({"key": "sk-ant-0123456789012"})";
  const std::string head = "POST /api/claude/key HTTP/1.1\r\nHost: " + own_host() +
                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  const std::string first = head + body.substr(0, 5);
  ASSERT_EQ(write(slow, first.data(), first.size()), ssize_t(first.size()));

  // Meanwhile, several other clients are answered.
  for (int i = 0; i < 3; ++i) {
    auto status = client().Get("/api/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
  }

  const std::string rest = body.substr(5);
  ASSERT_EQ(write(slow, rest.data(), rest.size()), ssize_t(rest.size()));
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = read(slow, buffer, sizeof buffer)) > 0;) reply.append(buffer, n);
  close(slow);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
  EXPECT_NE(reply.find(R"({"claude_key":true,"ok":true})"), std::string::npos);
}

}  // namespace
}  // namespace tw
