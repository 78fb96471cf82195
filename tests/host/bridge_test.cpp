// The command bridge: argument reading, the two command names, replies written as
// the page receives them, and jobs that run side by side off the main thread.
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <vector>

#include "engine/json.h"
#include "engine/sound_library.h"
#include "host/bridge.h"
#include "main_loop.h"
#include "support/temp_dir.h"

namespace {

using tw::Reply;

using tw::test::settle;

Reply call(std::string command, std::string args) {
  auto replies = settle(1, [&](auto reply) {
    tw::Call c{command, args, reply};
    ASSERT_TRUE(tw::dispatch_command(c));
  });
  return replies.empty() ? Reply{} : replies[0];
}

std::string rejection(const Reply& r) {
  EXPECT_FALSE(r.ok) << r.json;
  auto text = tw::parse_json(r.json);
  return text && text.value().is_string() ? text.value().get<std::string>() : "(not a string) " + r.json;
}

TEST(BridgeArguments, ApiTakesPathAsTextAndBodyUnchanged) {
  struct Case {
    const char* args;
    const char* path;
    const char* body;
  };
  const Case cases[] = {
      {R"({"path":"/api/status","body":null})", "/api/status", "null"},
      {R"({"path":"/api/status"})", "/api/status", "null"},
      {R"({"path":" /api/son/list ","body":[1,"a"]})", " /api/son/list ", "[1,\"a\"]"},
      {R"({"path":"","body":7.5})", "", "7.5"},
      {R"({"body":{"b":1,"a":2},"path":"/x","extra":true})", "/x", R"({"a":2,"b":1})"},
  };
  for (const Case& c : cases) {
    auto request = tw::read_api_args(c.args);
    ASSERT_TRUE(request) << c.args << ": " << request.error();
    EXPECT_EQ(request.value().path, c.path);
    EXPECT_EQ(tw::write_json(request.value().body), c.body) << c.args;
  }
}

TEST(BridgeArguments, MissingOrMistypedTextsAreRefusedByName) {
  struct Case {
    bool api;
    std::string args;
    const char* says;
  };
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  const Case cases[] = {
      {true, R"({"body":null})", "« path »"},
      {true, R"({"path":42})", "« path »"},
      {true, R"({"path":null})", "« path »"},
      {true, R"(["/api/status"])", "« path »"},
      {true, "not json", "« path »"},
      {true, R"({"path":"/api/status","body":)" + deep + "}", "imbriqué"},
      {false, R"({})", "« file »"},
      {false, R"({"file":7})", "« file »"},
      {false, R"("a.wav")", "« file »"},
  };
  for (const Case& c : cases) {
    std::string error = c.api ? tw::read_api_args(c.args).error() : tw::read_sound_args(c.args).error();
    EXPECT_NE(error.find(c.says), std::string::npos) << c.args << " -> " << error;
    EXPECT_NE(error.find(c.api ? "api" : "read_sound"), std::string::npos) << error;
  }
  // 127 levels inside the arguments object are still read.
  const std::string fits = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(tw::read_api_args(R"({"path":"/p","body":)" + fits + "}"));
}

TEST(BridgeCommands, OnlyTheExactNamesAreTaken) {
  for (const char* name : {"API", " api", "api ", "apix", "ap", "read_Sound", "read_sound ", "read_sounds", ""}) {
    tw::Call c{name, "{}", [](Reply) { ADD_FAILURE() << "a refused call was answered"; }};
    EXPECT_FALSE(tw::dispatch_command(c)) << name;
    EXPECT_EQ(c.command, name);
  }
  EXPECT_EQ(tw::unknown_command_text("apix"), "commande introuvable : apix");
}

TEST(BridgeCommands, WithoutStateEveryCommandIsRejected) {
  EXPECT_NE(rejection(tw::api_command(std::nullopt, R"({"path":"/api/status"})")).find("« state »"),
            std::string::npos);
  EXPECT_NE(rejection(tw::read_sound_command(std::nullopt, R"({"file":"a.wav"})")).find("read_sound"),
            std::string::npos);
}

TEST(BridgeCommands, ApiRepliesAsCompactJsonAndRejectsWithTheEngineText) {
  tw::test::TempDir dir;
  ASSERT_TRUE(tw::manage_state(tw::AppState{dir.path()}));
  EXPECT_FALSE(tw::manage_state(tw::AppState{"/elsewhere"}));
  EXPECT_EQ(tw::managed_state()->dir, dir.path());

  Reply status = call("api", R"({"path":"/api/status","body":null})");
  ASSERT_TRUE(status.ok) << status.json;
  EXPECT_EQ(status.json.find_first_of(" \n"), std::string::npos) << status.json;
  auto value = tw::parse_json(status.json);
  ASSERT_TRUE(value);
  EXPECT_EQ(value.value()["ok"], true);

  for (const char* path : {"/api/nope", "", "/api/status/", "/API/STATUS"})
    EXPECT_EQ(rejection(call("api", tw::write_json(tw::Json{{"path", path}}))), "Adresse inconnue.") << path;
  EXPECT_NE(rejection(call("api", R"({"path":1})")).find("« path »"), std::string::npos);
}

TEST(BridgeCommands, ReadSoundGivesTheStoredSoundAsADataUrl) {
  tw::test::TempDir dir;
  tw::manage_state(tw::AppState{dir.path()});
  const std::filesystem::path data = tw::managed_state()->dir;
  const std::filesystem::path sons = tw::sound_folder(data);
  std::filesystem::create_directories(sons);
  const auto put = [](const std::filesystem::path& file, const char* bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  };
  put(sons / "chant.wav", "RIFFdata");
  put(sons / "pluie.ogg", "OggS");
  put(data / "secret.wav", "RIFFhidden");

  struct Case {
    const char* file;
    const char* url;
  };
  for (const Case& c : {Case{"chant.wav", "data:audio/wav;base64,UklGRmRhdGE="},
                        Case{"pluie.ogg", "data:audio/ogg;base64,T2dnUw=="}}) {
    Reply r = call("read_sound", tw::write_json(tw::Json{{"file", c.file}}));
    ASSERT_TRUE(r.ok) << c.file << ": " << r.json;
    EXPECT_EQ(r.json, std::string("\"") + c.url + "\"") << c.file;
  }
  // Only sounds of the library are read: the index, the trash, a way out, a missing file.
  for (const char* file : {"_index.json", "_corbeille", "../secret.wav", "absent.wav", ""}) {
    EXPECT_EQ(rejection(call("read_sound", tw::write_json(tw::Json{{"file", file}}))),
              std::string("Son introuvable : ") + file);
  }
  EXPECT_NE(rejection(call("read_sound", R"({"name":"chant.wav"})")).find("« file »"), std::string::npos);
}

TEST(BridgeJobs, AQuickCallSettlesBeforeASlowOneStartedEarlier) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::vector<std::string> order;
  settle(2, [&](auto reply) {
    tw::spawn_job(
        [released] {
          released.wait();
          return tw::resolve_with("\"slow\"");
        },
        [&order, reply](Reply r) {
          order.push_back(r.json);
          reply(r);
        });
    tw::spawn_job([] { return tw::resolve_with("\"quick\""); },
                  [&order, reply, &release](Reply r) {
                    order.push_back(r.json);
                    reply(r);
                    release.set_value();  // the slow job ends only once the quick one is answered
                  });
  });
  EXPECT_EQ(order, (std::vector<std::string>{"\"quick\"", "\"slow\""}));
}

TEST(BridgeJobs, AJobThatThrowsRejectsOnlyItsOwnCall) {
  auto replies = settle(2, [](auto reply) {
    tw::spawn_job([]() -> Reply { throw std::runtime_error("panne"); }, reply);
    tw::spawn_job([] { return tw::resolve_with("1"); }, reply);
  });
  ASSERT_EQ(replies.size(), 2u);
  std::string failure;
  int resolved = 0;
  for (const Reply& r : replies) {
    if (r.ok) ++resolved;
    else failure = rejection(r);
  }
  EXPECT_EQ(resolved, 1);
  EXPECT_TRUE(failure.starts_with("la tâche ")) << failure;
  EXPECT_TRUE(failure.ends_with(" a échoué : panne")) << failure;
}

TEST(BridgeJobs, AtMostTheCapRunAtOnceAndLaterCallsWaitTheirTurn) {
  constexpr std::size_t kExtra = 4;
  const std::size_t total = tw::kBridgeThreads + kExtra;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<std::size_t> running{0};
  std::atomic<std::size_t> most{0};
  auto replies = settle(total, [&](auto reply) {
    for (std::size_t i = 0; i < total; ++i) {
      tw::spawn_job(
          [&, released] {
            const std::size_t now = ++running;
            for (std::size_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            released.wait();
            --running;
            return tw::resolve_with("1");
          },
          reply);
    }
    EXPECT_TRUE(tw::test::wait_until([&] {
      return running == tw::kBridgeThreads && tw::bridge_jobs().waiting == kExtra;
    })) << running << " running, " << tw::bridge_jobs().waiting << " waiting";
    release.set_value();
  });
  EXPECT_EQ(most, tw::kBridgeThreads);
  EXPECT_EQ(std::count_if(replies.begin(), replies.end(), [](const Reply& r) { return r.ok; }), long(total));
  EXPECT_LE(tw::bridge_jobs().threads, tw::kBridgeThreads);
}

}  // namespace
