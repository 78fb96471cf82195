#include <gtest/gtest.h>

#include <optional>

#include "engine/router.h"
#include "sound_fixture.h"

namespace tw::test {
namespace {

constexpr const char* kSfx = "/fal-ai/elevenlabs/sound-effects/v2";
constexpr const char* kEleven = "/fal-ai/elevenlabs/music";
constexpr const char* kStable = "/fal-ai/stable-audio-25/text-to-audio";
const std::string kWave = wav_file();

class SoundGeneration : public SoundLibrary {
 protected:
  void SetUp() override {
    SoundLibrary::SetUp();
    use_fal(fal);
    // Each model names a result file of the same fake host.
    for (const char* model : {kSfx, kEleven, kStable})
      fal.reply("POST", model, {200, R"({"audio": {"url": ")" + fal.url("files/son.wav") + "\"}}"});
    fal.reply("GET", "/files/son.wav", {200, kWave, "audio/wav"});
  }

  ApiReply api(const std::string& path, Json body) {
    return route_api(state, {path, std::move(body)});
  }
  // The JSON body of the last request made to a model.
  Json sent_to(const std::string& model) {
    Json last;
    for (const auto& r : fal.requests())
      if (r.method == "POST" && r.path == model) last = Json::parse(r.body);
    return last;
  }

  FakeHttpService fal;
};

TEST_F(SoundGeneration, SfxStoresTheSoundAndAnswersItsItem) {
  auto reply = api("/api/son/sfx", {{"prompt", "  Porte qui grince  "}, {"loop", true},
                                     {"duration", 5}, {"influence", 0.4}, {"name", nullptr}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(sent_to(kSfx), Json::parse(R"({"text": "Porte qui grince", "loop": true,
                                          "duration_seconds": 5.0, "prompt_influence": 0.4})"));
  Json item = reply.value();
  EXPECT_TRUE(item["created"].is_string());
  item.erase("created");
  EXPECT_EQ(item, Json::parse(R"({"kind": "bruitage", "prompt": "Porte qui grince",
      "engine": "elevenlabs-sfx", "duration": 5.0, "loop": true,
      "name": "porte_qui_grince", "file": "porte_qui_grince.wav"})"));
  EXPECT_EQ(as_read(route_api(state, {"/api/son/list", nullptr}).value())["items"][0], reply.value());
  EXPECT_EQ(read_bytes(sons / "porte_qui_grince.wav"), kWave);
  // The result file is fetched without the key.
  for (const auto& r : fal.requests())
    if (r.method == "GET") {
      EXPECT_FALSE(r.has_header("Authorization"));
    }
}

TEST_F(SoundGeneration, SfxDurationAndInfluenceAreClampedOrLeftOut) {
  using Opt = std::optional<Json>;  // nullopt: absent
  struct Case {
    Opt duration, influence, sent_duration, sent_influence;
  };
  const Case cases[] = {
      {0, Json(nullptr), {}, {}},  {-3, {}, {}, {}},      {"5", "0.5", {}, {}},
      {0.2, 1.7, 0.5, 1.0},        {30, -0.3, 22.0, 0.0}, {Json(nullptr), 0, {}, 0.0},
  };
  for (const Case& c : cases) {
    Json body = {{"prompt", "clic"}};
    if (c.duration) body["duration"] = *c.duration;
    if (c.influence) body["influence"] = *c.influence;
    auto reply = api("/api/son/sfx", body);
    ASSERT_TRUE(reply.ok()) << reply.error();
    const Json sent = sent_to(kSfx);
    const auto field = [&](const char* key) { return sent.contains(key) ? Opt(sent[key]) : Opt(); };
    EXPECT_EQ(field("duration_seconds"), c.sent_duration) << body.dump();
    EXPECT_EQ(field("prompt_influence"), c.sent_influence) << body.dump();
    EXPECT_EQ(reply.value()["duration"], c.sent_duration.value_or(nullptr)) << body.dump();
  }
}

TEST_F(SoundGeneration, MusicChoosesTheModelByEngineAndTruncatesSeconds) {
  struct Case {
    Json body;
    const char* model;
    Json sent;
    Json engine;
    Json duration;
  };
  const Case cases[] = {
      {{{"prompt", "Thème"}}, kEleven,
       {{"prompt", "Thème"}, {"music_length_ms", 30000}, {"force_instrumental", true}}, "eleven", 30},
      {{{"prompt", "Thème"}, {"engine", "stable"}, {"seconds", 45.9}, {"loop", true}}, kStable,
       {{"prompt", "Thème"}, {"seconds_total", 45}}, "stable", 45},
      {{{"prompt", "Thème"}, {"engine", "Stable"}, {"seconds", 2}}, kEleven,
       {{"prompt", "Thème"}, {"music_length_ms", 3000}, {"force_instrumental", true}}, "Stable", 3},
      {{{"prompt", "Thème"}, {"engine", ""}, {"seconds", 500}}, kEleven,
       {{"prompt", "Thème"}, {"music_length_ms", 190000}, {"force_instrumental", true}}, "", 190},
  };
  for (const Case& c : cases) {
    auto reply = api("/api/son/music", c.body);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(sent_to(c.model), c.sent) << c.body.dump();
    EXPECT_EQ(reply.value()["engine"], c.engine);
    EXPECT_EQ(reply.value()["duration"], c.duration);
    EXPECT_TRUE(reply.value()["duration"].is_number_integer());
    EXPECT_EQ(reply.value()["kind"], "musique");
    EXPECT_EQ(reply.value()["loop"], c.body.value("loop", false));
  }
}

// A huge description is sent as written but kept cut, so later changes stay quick.
TEST_F(SoundGeneration, TheIndexKeepsABoundedDescriptionAndEngine) {
  const std::string prompt(1 << 20, 'p');
  for (const char* route : {"/api/son/sfx", "/api/son/music"}) {
    auto reply = api(route, {{"prompt", prompt}, {"engine", std::string(1000, 'e')}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value()["prompt"], std::string(4000, 'p')) << route;
    EXPECT_LE(reply.value()["engine"].get<std::string>().size(), 64u);
  }
  EXPECT_LT(fs::file_size(sons / "_index.json"), 20000u);
}

TEST_F(SoundGeneration, EmptyPromptsNeverReachTheService) {
  for (const Json& body : {Json(nullptr), Json{{"prompt", " \n\t "}}, Json{{"prompt", 5}}, Json::array()}) {
    EXPECT_EQ(api("/api/son/sfx", body).error(), "Écris une description du bruitage.");
    EXPECT_EQ(api("/api/son/music", body).error(), "Écris une description de la musique.");
  }
  EXPECT_EQ(fal.request_count(), 0u);
}

TEST_F(SoundGeneration, ServiceAndDownloadFailuresLeaveTheLibraryUntouched) {
  fal.reply("POST", kSfx, {200, R"({"audio": "http://not-a-url-member"})"});
  EXPECT_EQ(api("/api/son/sfx", {{"prompt", "x"}}).error(), "fal.ai n'a pas renvoyé de son.");
  fal.reply("POST", kEleven, {200, "[]"});
  EXPECT_EQ(api("/api/son/music", {{"prompt", "x"}}).error(), "fal.ai n'a pas renvoyé de musique.");

  fal.reply("POST", kSfx, {500, ""});
  EXPECT_EQ(api("/api/son/sfx", {{"prompt", "x"}}).error(), "fal.ai a répondu 500 : ");

  fal.reply("POST", kSfx, {200, R"({"audio_file": {"url": ")" + fal.url("files/absent.mp3") + "\"}}"});
  const std::string gone = api("/api/son/sfx", {{"prompt", "x"}}).error();
  EXPECT_NE(gone.find("a répondu 404"), std::string::npos) << gone;

  fal.handle("GET", "/files/coupe.mp3", FakeHttpService::drop_after(1000, 100));
  fal.reply("POST", kSfx, {200, R"({"audio_file": {"url": ")" + fal.url("files/coupe.mp3") + "\"}}"});
  EXPECT_FALSE(api("/api/son/sfx", {{"prompt", "x"}}).ok());

  unsetenv("FAL_KEY");
  EXPECT_EQ(api("/api/son/sfx", {{"prompt", "x"}}).error(),
            "Clé fal.ai manquante : clique sur « Clé fal.ai » et colle ta clé.");

  EXPECT_EQ(index(), Json::array());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(sons))
    if (e.path().filename() != "_index.json.lock") left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
}  // namespace tw::test
