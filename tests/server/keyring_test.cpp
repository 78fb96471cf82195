// The keys in the session's real Secret Service. These run only inside the test
// session that scripts/test opens (a private bus and keyring), never against the
// user's own keyring.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/json.h"
#include "engine/keys.h"
#include "support/raw_http.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

class KeyringTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TARNWICK_TEST_SESSION")) GTEST_SKIP() << "outside the test keyring session";
    set_secret_store(make_libsecret_store());
  }
};

std::string secret_tool_lookup(const char* key) {
  std::string command = std::string("secret-tool lookup application com.tarnwick.app key ") + key;
  FILE* out = popen(command.c_str(), "r");
  std::string text;
  char buffer[256];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  pclose(out);
  return text;
}

TEST_F(KeyringTest, StoreReplaceAndRemove) {
  auto store = secret_store();
  ASSERT_TRUE(store->store(KeyEntry::claude, "sk-ant-first-000000000").ok());
  ASSERT_TRUE(store->store(KeyEntry::claude, "sk-ant-second-00000000").ok());
  EXPECT_EQ(store->read(KeyEntry::claude), "sk-ant-second-00000000");
  EXPECT_EQ(secret_tool_lookup("claude"), "sk-ant-second-00000000");
  ASSERT_TRUE(store->remove(KeyEntry::claude).ok());
  EXPECT_EQ(store->read(KeyEntry::claude), std::nullopt);
  EXPECT_TRUE(store->remove(KeyEntry::claude).ok());  // nothing to remove is no error
}

TEST_F(KeyringTest, TheServerKeepsTheFalKeyInTheKeyringOnly) {
  test::TempDir data;
  test::ServeProcess serve({"XDG_DATA_HOME=" + data.path().string(), "FAL_KEY="});
  httplib::Client c("127.0.0.1", serve.port());
  auto stored = c.Post("/api/key", R"({"key":"  fal-0123456789-keyring \n"})", "application/json");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->body, R"({"ok":true})");
  EXPECT_EQ(secret_tool_lookup("fal"), "fal-0123456789-keyring");
  EXPECT_EQ(Json::parse(c.Get("/api/status")->body)["key"], true);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str().find("0123456789-keyring"), std::string::npos) << entry.path();
  }
  ASSERT_TRUE(secret_store()->remove(KeyEntry::fal).ok());
}

// A request hidden at byte 4096 of a refused body (issue 28, item 1), through the
// real program and the real keyring: the stored keys stay as they were.
TEST_F(KeyringTest, ARequestHiddenInARefusedBodyNeverReachesTheKeyring) {
  test::TempDir data;
  test::ServeProcess serve({"XDG_DATA_HOME=" + data.path().string(), "FAL_KEY=", "ANTHROPIC_API_KEY="});
  const int port = serve.port();
  httplib::Client c("127.0.0.1", port);
  ASSERT_EQ(c.Post("/api/key", R"({"key":"fal-0123456789-original"})", "application/json")->status, 200);
  ASSERT_EQ(c.Post("/api/claude/key", R"({"key":"sk-ant-original-0123456789"})", "application/json")->status, 200);

  const auto post = [&](const std::string& path, const std::string& body, const std::string& type) {
    return test::request_head("POST", path, port,
                              "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n") +
           body;
  };
  const std::string hidden = post("/api/key", R"({"key":"fal-0123456789-smuggled"})", "application/json") +
                             post("/api/claude/key", R"({"key":""})", "application/json");
  for (const char* type : {"text/plain", "application/x-www-form-urlencoded"}) {
    test::RawConnection raw(port);
    raw.send(post("/api/claude/key", std::string(4096, 'x') + hidden, type));
    const auto replies = test::parse_responses(raw.read_all());
    ASSERT_EQ(replies.size(), 1u) << type;
    EXPECT_EQ(replies[0].status, 415);
    EXPECT_TRUE(raw.closed());
  }
  // A GET of the Claude key route, as an <img> would send it, removes nothing either.
  EXPECT_EQ(c.Get("/api/claude/key")->status, 405);
  EXPECT_EQ(secret_tool_lookup("fal"), "fal-0123456789-original");
  EXPECT_EQ(secret_tool_lookup("claude"), "sk-ant-original-0123456789");
  ASSERT_TRUE(secret_store()->remove(KeyEntry::fal).ok());
  ASSERT_TRUE(secret_store()->remove(KeyEntry::claude).ok());
}

}  // namespace
}  // namespace tw
