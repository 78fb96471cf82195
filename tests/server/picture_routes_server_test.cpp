// The picture, drawing, memory and Claude routes as the pages reach them over
// the loopback server, with fakes of fal.ai and of the Messages API.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>

#include "engine/fal_client.h"
#include "engine/json.h"
#include "engine/route_memory.h"
#include "support/fake_http_service.h"
#include "support/media_samples.h"
#include "support/running_server.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

class PictureRoutesServer : public testing::Test {
 protected:
  void SetUp() override {
    setenv("FAL_BASE", fal_.base().c_str(), 1);
    setenv("FAL_KEY", "fal-test-key-123", 1);
    for (const char* name : {"OneDrive", "OneDriveConsumer", "USERPROFILE"}) unsetenv(name);
    setenv("HOME", home_.path().c_str(), 1);
    server_ = std::make_unique<test::RunningServer>(AppState{data_.path()});
  }
  std::string post(const std::string& path, const Json& body) {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(20);
    auto r = c.Post(path, write_json(body), "application/json");
    return r ? r->body : "no reply";
  }

  test::FakeHttpService fal_;
  test::TempDir data_, home_;
  std::unique_ptr<test::RunningServer> server_;
};

TEST_F(PictureRoutesServer, DrawSaveAndRemember) {
  const std::string png = test::png_file("drawing");
  fal_.reply("GET", "/r/1.png", {200, png, "image/png"});
  fal_.reply("POST", "/google/nano-banana-3",
             {200, write_json({{"images", Json::array({{{"url", fal_.url("/r/1.png")}}})}, {"usage", {{"cost", 0.04}}}})});
  const std::string drawing = data_url("image/png", png);
  EXPECT_EQ(post("/api/perso/dessins", {{"prompt", "un chat"}, {"n", 1}}),
            write_json({{"cost", 0.04}, {"images", Json::array({drawing})}}));

  Json saved = Json::parse(post("/api/perso/sauver", {{"image", drawing}, {"name", "chat-1"}}));
  std::filesystem::path path = saved["path"].get<std::string>();
  EXPECT_EQ(path.parent_path(), home_.path() / "Documents" / "Tarnwick" / "Dessins");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), png);

  EXPECT_EQ(post("/api/perso/memoire", {{"op", "put"}, {"key", "k1"}, {"data", {{"b", 1}, {"a", 2.0}}}}),
            R"({"ok":true})");
  EXPECT_EQ(post("/api/perso/memoire", {{"key", "k1"}}), R"({"data":{"a":2.0,"b":1}})");
  EXPECT_EQ(post("/api/perso/planche", {{"prompt", "dos"}}), R"({"error":"Image manquante."})");
}

// What a route downloads counts with the bodies: past the budget the route fails
// with a sentence instead of growing the process, and gives everything back.
TEST_F(PictureRoutesServer, DownloadsCountInTheBodyBudget) {
  ServerLimits limits;
  limits.max_body = 256 << 10;
  limits.body_budget = 1 << 20;
  server_ = std::make_unique<test::RunningServer>(AppState{data_.path()}, nullptr, limits);
  const std::string png = test::png_file();
  fal_.reply("GET", "/r/big.png", {200, png + std::string(2 << 20, 'x'), "image/png"});
  fal_.reply("GET", "/r/small.png", {200, png + "small", "image/png"});
  for (const char* file : {"/r/big.png", "/r/small.png"}) {
    fal_.reply("POST", "/fal-ai/flux/schnell", {200, write_json({{"images", Json::array({{{"url", fal_.url(file)}}})}})});
    const Json reply = Json::parse(post("/api/perso/image", {{"prompt", "un chat"}}));
    if (file == std::string("/r/big.png")) EXPECT_EQ(reply, Json({{"error", kMemoryFull}}));
    else EXPECT_EQ(reply["image"], data_url("image/png", png + "small"));
  }
  EXPECT_EQ(server_->server().counts().bodies_in_use, 0u);
  EXPECT_LE(server_->server().counts().bodies_peak, limits.body_budget);
}

TEST_F(PictureRoutesServer, ClaudeDirectAndThroughTheRouter) {
  test::FakeHttpService anthropic;
  std::string base = anthropic.base();
  base.pop_back();
  setenv("ANTHROPIC_BASE", base.c_str(), 1);
  anthropic.reply("POST", "/v1/messages", {200, R"({"content":[{"type":"text","text":"direct"}]})"});
  fal_.reply("POST", "/openrouter/router/vision", {200, R"({"output":"routed","usage":{"cost":1}})"});

  EXPECT_EQ(post("/api/ia/claude", {{"prompt", "p"}}), R"({"text":"routed","usage":{"cost":1}})");
  setenv("ANTHROPIC_API_KEY", "sk-ant-test-0123456789abcdef", 1);
  EXPECT_EQ(post("/api/ia/claude", {{"prompt", "p"}}), R"({"text":"direct","usage":null,"via":"anthropic"})");
  EXPECT_EQ(anthropic.request_count(), 1u);
}

}  // namespace
}  // namespace tw
