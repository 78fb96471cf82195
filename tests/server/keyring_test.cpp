// The keys in the session's real Secret Service. These run only inside the test
// session that scripts/test opens (a private bus and keyring), never against the
// user's own keyring.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/json.h"
#include "engine/keys.h"
#include "support/fake_http_service.h"
#include "support/raw_http.h"
#include "support/serve_process.h"
#include "support/session_bus.h"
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


// The keyring as it really fails, each on a bus of the test's own: every failure
// is a sentence that says what to do, a hung keyring is given up on, and status
// never waits for it.
constexpr const char* kHung =
    "le trousseau du système ne répond pas : redémarre-le (gnome-keyring ou KWallet) ou rouvre ta session, puis "
    "réessaie.";
constexpr const char* kLocked =
    "le trousseau du système est verrouillé : déverrouille-le (dans « Mots de passe et clés », ou en rouvrant ta "
    "session), puis réessaie.";
constexpr const char* kNoBus =
    "il n'y a pas de bus de session D-Bus, donc pas de trousseau du système : lance Tarnwick depuis ta session de "
    "bureau, ou mets la clé dans l'environnement (FAL_KEY, ANTHROPIC_API_KEY).";

constexpr const char* kNoService =
    "aucun trousseau du système ne tourne dans ta session : démarre-le (gnome-keyring ou KWallet), puis réessaie.";
constexpr const char* kEnvFalKey = "fal-0123456789-environment";

class BrokenKeyring : public testing::Test {
 protected:
  // The server on that bus; the fal.ai fake sees whatever key it sends.
  void serve(const std::string& bus_address, const std::string& fal_key = "") {
    serve_.emplace(std::vector<std::string>{"XDG_DATA_HOME=" + data_.path().string(), "FAL_KEY=" + fal_key,
                                            "ANTHROPIC_API_KEY=", "FAL_BASE=" + fal_.base(), "DISPLAY=",
                                            "DBUS_SESSION_BUS_ADDRESS=" + bus_address});
    client_.emplace("127.0.0.1", serve_->port());
    client_->set_read_timeout(300);
  }
  Json call(const char* path, const std::string& body) {
    auto reply = client_->Post(path, body, "application/json");
    return reply ? Json::parse(reply->body) : Json{{"error", "no reply"}};
  }
  Json status() { return Json::parse(client_->Get("/api/status")->body); }
  std::string store_fal(const std::string& key) {
    return call("/api/key", write_json(Json{{"key", key}})).value("error", "(ok)");
  }
  std::string paid_route() { return call("/api/son/sfx", R"({"prompt":"gong"})").value("error", "(ok)"); }
  Json ask_claude() { return call("/api/ia/claude", R"({"prompt":"salut"})"); }

  test::TempDir data_;
  test::TempDir home_;
  test::FakeHttpService fal_;
  std::optional<test::ServeProcess> serve_;
  std::optional<httplib::Client> client_;
};

TEST_F(BrokenKeyring, AKeyringThatNeverAnswersIsGivenUp) {
  test::PrivateBus bus;
  test::SilentSecretService silent(bus);
  serve(bus.address());
  EXPECT_EQ(status()["key"], false);
  EXPECT_EQ(store_fal("fal-0123456789-hung"), std::string("La clé n'a pas été enregistrée, car ") + kHung);
  EXPECT_EQ(paid_route(), std::string("La clé fal.ai n'a pas pu être lue, car ") + kHung);
  EXPECT_EQ(call("/api/claude/key", R"({"key":""})")["error"],
            std::string("La clé n'a pas été retirée, car ") + kHung);
  EXPECT_EQ(status()["ok"], true);
  EXPECT_EQ(fal_.request_count(), 0u);
}

TEST_F(BrokenKeyring, WithoutABusTheSentenceSaysSo) {
  for (const std::string& address : {"unix:path=" + (home_.path() / "none").string(), std::string()}) {
    serve(address);
    EXPECT_EQ(store_fal("fal-0123456789-nobus"), std::string("La clé n'a pas été enregistrée, car ") + kNoBus)
        << address;
    EXPECT_EQ(paid_route(), std::string("La clé fal.ai n'a pas pu être lue, car ") + kNoBus) << address;
    EXPECT_EQ(status()["key"], false);
  }
}

// Locked while Tarnwick runs, or locked since the keyring was loaded from disk:
// the key is there but cannot be read, and no prompt is raised for it.
TEST_F(BrokenKeyring, ALockedKeyringIsSaidToBeLocked) {
  for (const bool restarted : {false, true}) {
    const test::TempDir home;
    test::PrivateBus bus;
    std::optional<test::KeyringDaemon> keyring(std::in_place, bus, home.path());
    serve(bus.address());
    ASSERT_EQ(store_fal("fal-0123456789-locked"), "(ok)");
    if (restarted) {
      keyring.reset();
      bus.wait_for_owner("org.freedesktop.secrets", false);
      keyring.emplace(bus, home.path(), test::KeyringDaemon::Start::locked);
    } else {
      keyring->lock(bus);
    }
    EXPECT_EQ(paid_route(), std::string("La clé fal.ai n'a pas pu être lue, car ") + kLocked) << restarted;
    EXPECT_EQ(store_fal("fal-0123456789-other"), std::string("La clé n'a pas été enregistrée, car ") + kLocked)
        << restarted;
    EXPECT_EQ(fal_.request_count(), 0u);
  }
}

// Where the session has no keyring at all, no Claude key can be held back: the
// question goes to fal.ai's router with the key from the environment.
TEST_F(BrokenKeyring, WithoutAKeyringClaudeIsAskedThroughTheRouter) {
  fal_.reply("POST", "/openrouter/router/vision", {200, R"({"output":"bonjour"})"});
  test::PrivateBus bare(test::PrivateBus::Services::none);
  for (const std::string& address : {"unix:path=" + (home_.path() / "none").string(), bare.address()}) {
    serve(address, kEnvFalKey);
    EXPECT_EQ(ask_claude(), (Json{{"text", "bonjour"}, {"usage", nullptr}})) << address;
    ASSERT_TRUE(fal_.request_count() > 0);
    EXPECT_EQ(fal_.requests().back().header("Authorization"), std::string("Key ") + kEnvFalKey);
  }
  EXPECT_EQ(fal_.request_count(), 2u);
  serve(bare.address());
  EXPECT_EQ(paid_route(), std::string("La clé fal.ai n'a pas pu être lue, car ") + kNoService);
}

// A keyring that is there but cannot say may hold a Claude key: nothing is spent
// on the fal.ai account in its stead.
TEST_F(BrokenKeyring, AKeyringThatCannotSayHoldsClaudeBack) {
  {
    test::PrivateBus bus;
    test::SilentSecretService silent(bus);
    serve(bus.address(), kEnvFalKey);
    EXPECT_EQ(ask_claude()["error"], std::string("La clé Claude n'a pas pu être lue, car ") + kHung);
  }
  test::PrivateBus bus;
  test::KeyringDaemon keyring(bus, home_.path());
  serve(bus.address(), kEnvFalKey);
  ASSERT_EQ(call("/api/claude/key", R"({"key":"sk-ant-stored-0123456789"})").value("error", "(ok)"), "(ok)");
  keyring.lock(bus);
  EXPECT_EQ(ask_claude()["error"], std::string("La clé Claude n'a pas pu être lue, car ") + kLocked);
  EXPECT_EQ(fal_.request_count(), 0u);
  // Nor is a locked key said to be removed: it would come back once unlocked.
  EXPECT_EQ(call("/api/claude/key", R"({"key":""})")["error"], std::string("La clé n'a pas été retirée, car ") + kLocked);
}

// A keyring daemon restarted under a running Tarnwick: the session is opened
// again, for a key stored first and for a key read first.
TEST_F(BrokenKeyring, ARestartedKeyringIsReachedAgain) {
  test::PrivateBus bus;
  std::optional<test::KeyringDaemon> keyring(std::in_place, bus, home_.path());
  serve(bus.address());
  const auto restart = [&] {
    keyring.reset();
    bus.wait_for_owner("org.freedesktop.secrets", false);
    keyring.emplace(bus, home_.path());
  };
  const auto sent_key = [&] {
    const std::string error = paid_route();
    return fal_.request_count() ? fal_.requests().back().header("Authorization") : error;
  };
  fal_.reply("POST", "/fal-ai/elevenlabs/sound-effects/v2", {500, "{}"});
  ASSERT_EQ(store_fal("fal-0123456789-before"), "(ok)");
  restart();
  EXPECT_EQ(store_fal("fal-0123456789-after"), "(ok)");
  EXPECT_EQ(sent_key(), "Key fal-0123456789-after");
  restart();
  EXPECT_EQ(sent_key(), "Key fal-0123456789-after");
  EXPECT_EQ(status()["key"], true);
}

}  // namespace
}  // namespace tw
