// A sound's whole life through build/tarnwick --serve, with fal.ai faked.
#include <gtest/gtest.h>
#include <httplib.h>

#include "engine/json.h"
#include "support/fake_http_service.h"
#include "support/media_samples.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

// Runs the real server binary with its data home in a temporary directory and both outside
// services answered by one fake, then follows one sound from generation to deletion through the
// HTTP API.
TEST(SoundServe, MakesListsPlaysJudgesRenamesAndDeletesASound) {
  test::TempDir data;
  test::FakeHttpService fal;
  // The generation reply only points at the audio; the server is expected to fetch it next from
  // the fake at f/boom.
  fal.reply("POST", "/fal-ai/elevenlabs/sound-effects/v2",
            {200, R"({"audio": {"url": ")" + fal.url("f/boom") + "\"}}"});
  const std::string boom = test::wav_file("boom");
  fal.reply("GET", "/f/boom", {200, boom, "audio/wav"});
  // The judging reply holds its verdict as JSON inside a string, which the server must parse again
  // to reach score 8.
  fal.reply("POST", "/openrouter/router/audio", {200, R"({"output": "{\"score\": 8}"})"});
  test::ServeProcess serve({"XDG_DATA_HOME=" + data.path().string(), "FAL_KEY=test-key",
                            "FAL_BASE=" + fal.base()});
  httplib::Client c("127.0.0.1", serve.port());
  // A failed post records the failure and yields an empty Json, so the later checks fail instead
  // of dereferencing a missing reply.
  const auto post = [&](const char* path, const Json& body) {
    auto r = c.Post(path, write_json(body), "application/json");
    EXPECT_TRUE(r && r->status == 200) << path << ": " << (r ? r->body : "no reply");
    return r ? Json::parse(r->body) : Json();
  };

  const Json item = post("/api/son/sfx", {{"prompt", "Boom"}});
  // The file is expected to be named from the prompt "Boom", lowercased, as a .wav.
  EXPECT_EQ(item["file"], "boom.wav");
  EXPECT_EQ(Json::parse(c.Get("/api/son/list")->body)["items"], Json::array({item}));
  auto played = c.Get("/sons/boom.wav?v=" + item["created"].get<std::string>());
  EXPECT_EQ(played->status, 200);
  EXPECT_EQ(played->body, boom);
  EXPECT_EQ(played->get_header_value("Content-Type"), "audio/wav");
  for (const char* refused : {"/sons/_index.json", "/sons/..%2F..%2Fetc%2Fpasswd"})
    EXPECT_EQ(c.Get(refused)->status, 404) << refused;

  EXPECT_EQ(post("/api/son/ecouter", {{"file", "boom.wav"}})["avis"]["score"], 8.0);
  // Renaming is expected to make a slug: "Gros boom" becomes gros_boom, with the extension kept.
  EXPECT_EQ(post("/api/son/rename", {{"file", "boom.wav"}, {"name", "Gros boom"}}),
            Json::parse(R"({"file": "gros_boom.wav"})"));
  const Json listed = Json::parse(c.Get("/api/son/list")->body)["items"][0];
  EXPECT_EQ(listed["file"], "gros_boom.wav");
  // The verdict recorded by ecouter must follow the sound through the rename.
  EXPECT_EQ(listed["avis"]["score"], 8.0);
  EXPECT_EQ(post("/api/son/delete", {{"file", "gros_boom.wav"}}), Json::parse(R"({"ok": true})"));
  EXPECT_EQ(Json::parse(c.Get("/api/son/list")->body)["items"], Json::array());
  // After delete, the file is gone from the list and from the sound route as well.
  EXPECT_EQ(c.Get("/sons/gros_boom.wav")->status, 404);
}

}  // namespace
}  // namespace tw
