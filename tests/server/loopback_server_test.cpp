#include "server/loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "engine/json.h"
#include "engine/keys.h"
#include "support/raw_http.h"
#include "support/running_server.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

class LoopbackServerTest : public testing::Test {
 protected:
  void SetUp() override { set_secret_store(std::make_shared<MemorySecretStore>()); }
  static void serve_one_sound(LoopbackServer& server) {
    server.add_get_handler("/sons/", [](const ServerRequest& request, ServerReply& reply) {
      if (request.path != "/sons/a.wav") return false;
      reply.set_content("RIFF", "audio/wav");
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
  for (const char* path : {"/api/nope", "/api/status?x=1", "/api/stat%75s"}) {
    auto r = c.Post(path, "{}", "application/json");
    EXPECT_EQ(r->status, 404) << path;
    EXPECT_EQ(r->body, R"({"error":"Adresse inconnue."})") << path;
    // Matched exactly like every route: an address no route has is unknown to a GET too.
    auto get = c.Get(path);
    EXPECT_EQ(get->status, 404) << path;
    EXPECT_EQ(get->body, R"({"error":"Adresse inconnue."})") << path;
  }
  auto other = c.Get("/other");
  EXPECT_EQ(other->status, 404);
  EXPECT_EQ(other->body, R"({"error":"Adresse inconnue."})");
  auto bad = c.Post("/api/status", "{nope", "application/json");
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(body_of(bad)["error"].get<std::string>().rfind("Corps JSON illisible : ", 0), 0u);
  auto deep = c.Post("/api/status", std::string(5000, '['), "application/json");
  EXPECT_EQ(deep->status, 400);
  EXPECT_NE(body_of(deep)["error"].get<std::string>().find("trop imbriqué"), std::string::npos);
  auto trailing = c.Post("/api/status", "{} {}", "application/json");
  EXPECT_EQ(trailing->status, 400);
  // Deep but within the limit, and strings moved out of the parser intact.
  std::string nested = std::string(127, '[') + R"("é\u00e9")" + std::string(127, ']');
  EXPECT_EQ(c.Post("/api/status", nested, "application/json")->status, 200);
  // Reading routes may be posted without a body; the others need one.
  EXPECT_EQ(c.Post("/api/status", "", "application/json")->status, 200);
  auto empty = c.Post("/api/key", "", "application/json");
  EXPECT_EQ(empty->status, 400);
  EXPECT_EQ(body_of(empty)["error"], "Corps JSON manquant : cette adresse demande un POST avec un corps JSON.");
}

TEST_F(LoopbackServerTest, OtherAreasServeTheirGets) {
  auto c = client();
  auto sound = c.Get("/sons/a.wav");
  EXPECT_EQ(sound->status, 200);
  EXPECT_EQ(sound->body, "RIFF");
  // Another site cannot learn which sounds exist.
  EXPECT_EQ(c.Get("/sons/a.wav", {{"Sec-Fetch-Site", "cross-site"}})->status, 403);
  EXPECT_EQ(c.Get("/sons/a.wav", {{"Sec-Fetch-Site", "same-site"}})->status, 403);
  EXPECT_EQ(c.Get("/sons/a.wav", {{"Sec-Fetch-Site", "same-origin"}})->status, 200);
  EXPECT_EQ(c.Get("/sons/a.wav", {{"Host", "evil.example"}})->status, 403);
  EXPECT_EQ(c.Get("/sons/b.wav")->status, 404);
}

TEST_F(LoopbackServerTest, RequestsFromOtherSitesAreRefused) {
  const std::string own_origin = "http://" + own_host();
  const std::string port = std::to_string(port_);
  const struct {
    const char* method;
    httplib::Headers headers;
    const char* content_type;
    int status;
  } cases[] = {
      {"GET", {{"Host", "evil.example:80"}}, nullptr, 403},
      {"GET", {{"Host", "localhost.evil.example:" + port}}, nullptr, 403},
      {"GET", {{"Host", "127.0.0.2:" + port}}, nullptr, 403},
      {"GET", {{"Host", "localhost"}}, nullptr, 403},
      {"POST", {{"Host", "evil.example"}}, "application/json", 403},
      {"POST", {{"Origin", "http://evil.example"}}, "application/json", 403},
      {"POST", {{"Origin", "null"}}, "application/json", 403},
      {"POST", {{"Origin", "http://127.0.0.1:" + std::to_string(port_ + 1)}}, "application/json", 403},
      {"GET", {{"Origin", "http://evil.example"}}, nullptr, 403},
      {"GET", {{"Sec-Fetch-Site", "cross-site"}}, nullptr, 403},
      {"POST", {{"Sec-Fetch-Site", "same-site"}}, "application/json", 403},
      {"POST", {}, "text/plain", 415},
      {"POST", {}, "application/x-www-form-urlencoded", 415},
      {"POST", {}, "multipart/form-data; boundary=x", 415},
      {"POST", {{"Origin", own_origin}, {"Sec-Fetch-Site", "same-origin"}}, "application/json", 200},
      {"GET", {{"Sec-Fetch-Site", "none"}}, nullptr, 200},
      // Other names of this machine are served like 127.0.0.1 (issue 27).
      {"GET", {{"Host", "localhost:" + port}}, nullptr, 200},
      {"GET", {{"Host", "LocalHost:" + port}}, nullptr, 200},
      {"GET", {{"Host", "[::1]:" + port}}, nullptr, 200},
      {"POST", {{"Host", "localhost:" + port}, {"Origin", "http://localhost:" + port}}, "application/json", 200},
      {"POST", {{"Host", "[::1]:" + port}, {"Origin", "http://[::1]:" + port}}, "application/json", 200},
  };
  for (const auto& c : cases) {
    auto cl = client();
    auto r = std::string(c.method) == "GET"
                 ? cl.Get("/api/status", c.headers)
                 : cl.Post("/api/claude/key", c.headers, R"({"key": ""})", c.content_type);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.method << " " << (c.content_type ? c.content_type : "")
                                   << " " << (c.headers.empty() ? "" : c.headers.begin()->second);
    EXPECT_TRUE(body_of(r).is_object());
    if (c.status != 200) {
      EXPECT_EQ(r->get_header_value("Connection"), "close");
    }
  }
}

// A GET that any page can make a browser send (an <img>, a link) never changes anything.
TEST_F(LoopbackServerTest, OnlyReadingRoutesAnswerAGet) {
  auto c = client();
  ASSERT_EQ(c.Post("/api/claude/key", R"({"key":"sk-ant-0123456789012345"})", "application/json")->status, 200);
  for (const char* path : {"/api/key", "/api/claude/key", "/api/son/sfx", "/api/son/music", "/api/son/rename",
                           "/api/son/delete", "/api/son/ecouter", "/api/fal/fill", "/api/ia/claude",
                           "/api/perso/image", "/api/perso/sauver", "/api/perso/parties", "/api/perso/planche",
                           "/api/perso/dessins", "/api/perso/memoire", "/api/perso/detourer"}) {
    for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Sec-Fetch-Site", "none"}}}) {
      auto r = client().Get(path, headers);
      ASSERT_TRUE(r) << path;
      EXPECT_EQ(r->status, 405) << path;
      EXPECT_EQ(r->get_header_value("Allow"), "POST") << path;
    }
    auto head = client().Head(path);
    EXPECT_EQ(head->status, 405) << path;
  }
  EXPECT_EQ(body_of(c.Get("/api/status"))["claude_key"], true);
  EXPECT_EQ(c.Get("/api/son/list")->status, 200);
  EXPECT_EQ(c.Head("/api/status")->status, 200);
  // Other methods are refused everywhere.
  for (const char* method : {"PUT", "DELETE", "OPTIONS", "PATCH"}) {
    test::RawConnection raw(port_);
    ASSERT_TRUE(raw.send(std::string(method) + " /api/claude/key HTTP/1.1\r\nHost: " + own_host() +
                         "\r\nContent-Type: application/json\r\nContent-Length: 10\r\n\r\n{\"key\":\"\"}"));
    auto r = raw.read_response();
    ASSERT_TRUE(r) << method;
    EXPECT_EQ(r->status, 405) << method;
  }
  EXPECT_EQ(body_of(c.Get("/api/status"))["claude_key"], true);
}

TEST_F(LoopbackServerTest, RefusedPagesGetAShortPageInTheUsersLanguage) {
  const struct {
    const char* language;
    const char* title;
  } cases[] = {
      {"en-US,en;q=0.9,fr;q=0.5", "Address refused"},
      {"fr-CH, fr;q=0.9, en;q=0.8", "Adresse refusée"},
      {"de-DE,de;q=0.9,en;q=0.7,fr;q=0.6", "Address refused"},
      {"de-DE", "Adresse refusée"},
      {"", "Adresse refusée"},
  };
  for (const auto& c : cases) {
    auto r = client().Get("/", {{"Host", "evil.example:" + std::to_string(port_)},
                                {"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"},
                                {"Accept-Language", c.language}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(r->body.find(std::string("<h1>") + c.title + "</h1>"), std::string::npos) << c.language << r->body;
    EXPECT_NE(r->body.find("http://127.0.0.1:" + std::to_string(port_) + "/"), std::string::npos);
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY");
  }
  // A framed page from another site is refused the same way.
  auto framed = client().Get("/son.html", {{"Sec-Fetch-Site", "same-site"}, {"Sec-Fetch-Mode", "navigate"},
                                           {"Sec-Fetch-Dest", "iframe"}, {"Accept-Language", "en"}});
  EXPECT_EQ(framed->status, 403);
  EXPECT_NE(framed->body.find("<h1>Page refused</h1>"), std::string::npos);
  // Engine calls keep their JSON refusals.
  auto api = client().Get("/api/status", {{"Host", "evil.example"}, {"Accept", "text/html"}});
  EXPECT_EQ(api->status, 403);
  EXPECT_EQ(body_of(api)["error"].get<std::string>().rfind("Hôte refusé : seuls 127.0.0.1:", 0), 0u);
}

TEST_F(LoopbackServerTest, ServesIpv6LoopbackToo) {
  if (!server_->listens_on_ipv6()) GTEST_SKIP() << "no [::1] on this machine";
  test::RawConnection raw(port_, true);
  ASSERT_TRUE(raw.connected());
  ASSERT_TRUE(raw.send("GET /api/status HTTP/1.1\r\nHost: [::1]:" + std::to_string(port_) + "\r\n\r\n"));
  auto r = raw.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(Json::parse(r->body)["ok"], true);
  httplib::Client v6("::1", port_);
  auto page = v6.Get("/sons/a.wav", {{"Host", "[::1]:" + std::to_string(port_)}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST_F(LoopbackServerTest, EveryReplyCarriesTheFramingAndResourceHeaders) {
  auto c = client();
  for (const auto& r : {c.Get("/api/status"), c.Get("/other"), c.Get("/sons/a.wav"), c.Get("/sons/b.wav"),
                        c.Post("/api/key", "{}", "application/json"),
                        c.Get("/", {{"Host", "evil.example"}, {"Accept", "text/html"}})}) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY") << r->status;
    EXPECT_NE(r->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(r->get_header_value("Cross-Origin-Resource-Policy"), "same-origin");
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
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
