/*
 * Tests the listening judge. verdict_of pulls a verdict object out of the model's text, or falls
 * back to a fixed one, and listening_prompt builds the question from a sound's record. Through the
 * /api/son/ecouter route, a FakeHttpService answers in place of the audio model: the route reads
 * the sound, sends it as a data URL, and writes the verdict into each index record of that file.
 * Failed calls, replies without text, and verdicts that are too deep or too large leave the index
 * as it was, and renames or deletions made while the model is asked are kept.
 */
#include "engine/listening_judge.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/fal_client.h"
#include "engine/router.h"
#include "sound_fixture.h"
#include "support/bounded.h"

namespace tw::test {
namespace {

// This is the path the judge posts to, and both the default reply and each override are set on it.
constexpr const char* kListen = "/openrouter/router/audio";

// Wraps a model's text as the output field, which is where verdicts are read from.
Json answer(const std::string& output) { return Json{{"output", output}}; }

TEST(Verdict, IsTheObjectInTheAnswerElseTheFixedOne) {
  // A verdict is taken as it is when the text is one object, or from a fenced block, or from the
  // object inside an array. Two objects side by side, or braces out of order, give the fallback,
  // whose heard is the whole text.
  const std::pair<Json, Json> cases[] = {
      {answer(R"({"heard": "un gong", "score": 7, "problems": [], "loop_ok": true})"),
       Json::parse(R"({"heard": "un gong", "score": 7.0, "problems": [], "loop_ok": true})")},
      {answer("Voici mon avis :\n```json\n{\"score\": 4, \"extra\": 1}\n```\nVoilà."),
       Json::parse(R"({"score": 4.0, "extra": 1})")},
      {answer("Pas de JSON ici."),
       Json::parse(R"({"heard": "Pas de JSON ici.", "score": null, "problems": [],
                       "loop_ok": null, "better_prompt": ""})")},
      {answer(""),
       Json::parse(R"({"heard": "", "score": null, "problems": [], "loop_ok": null, "better_prompt": ""})")},
      {answer(R"({"a": 1} {"b": 2})"),
       Json::parse(R"({"heard": "{\"a\": 1} {\"b\": 2}", "score": null, "problems": [],
                       "loop_ok": null, "better_prompt": ""})")},
      {answer("} puis {"),
       Json::parse(R"({"heard": "} puis {", "score": null, "problems": [], "loop_ok": null,
                       "better_prompt": ""})")},
      {answer("[1, {\"score\": 9}]"), Json::parse(R"({"score": 9.0})")},
  };
  for (const auto& [reply, verdict] : cases) EXPECT_EQ(verdict_of(reply).value(), verdict) << reply.dump();
}

TEST(Verdict, ScoreIsClampedToOneToTenOrNull) {
  // Numbers and numeric strings are clamped into 1 to 10: 0, -4 and ".5" give 1, while 12, "1e1"
  // and "inf" give 10. Strings with spaces, a slash, hex, a double sign or "nan", as well as
  // booleans and arrays, give null.
  const std::pair<Json, Json> cases[] = {
      {7, 7.0},         {7.5, 7.5},        {0, 1.0},          {12, 10.0},       {-4, 1.0},
      {"8", 8.0},       {"8.5", 8.5},      {"+5", 5.0},       {"1e1", 10.0},    {".5", 1.0},
      {"inf", 10.0},    {"8/10", nullptr}, {" 8", nullptr},   {"8 ", nullptr},  {"", nullptr},
      {"nan", nullptr}, {"0x9", nullptr},  {"--5", nullptr},  {true, nullptr},  {Json::array(), nullptr},
  };
  for (const auto& [score, normalised] : cases) {
    const Json verdict = verdict_of(answer(write_json(Json{{"score", score}}))).value();
    EXPECT_EQ(verdict["score"], normalised) << score.dump();
    // Clamped scores are stored as floats even when given as integers, so 7 reads back as 7.0.
    if (normalised.is_number()) {
      EXPECT_TRUE(verdict["score"].is_number_float()) << score.dump();
    }
  }
  // An object without a score gains a null score but none of the other fallback fields.
  EXPECT_EQ(verdict_of(answer("{}")).value(), Json::parse(R"({"score": null})"));
}

TEST(Verdict, FallbackKeepsTheFirst800Characters) {
  std::string long_text;
  // Each é is two bytes in UTF-8, so 800 of them are 1600 bytes, which is why substr(0, 1600) is
  // the expected heard.
  for (int i = 0; i < 900; ++i) long_text += "é";
  EXPECT_EQ(verdict_of(answer(long_text)).value()["heard"], long_text.substr(0, 1600));
}

TEST(ListeningPrompt, DescribesTheSoundAndWhatItMustBe) {
  EXPECT_EQ(listening_prompt({{"prompt", "Cloche"}, {"loop", true}}, "Alors ?"),
            "Voici la description qui a servi à créer ce son : « Cloche ». Il doit être une boucle "
            "parfaite. Alors ?");
  // A record with no prompt, or with a prompt or loop of the wrong type, gets ? as its description
  // and the non-loop wording. An empty question leaves the trailing space.
  for (const Json& entry : {Json::object(), Json{{"prompt", 3}, {"loop", "true"}}}) {
    EXPECT_EQ(listening_prompt(entry, ""),
              "Voici la description qui a servi à créer ce son : « ? ». Il doit être un son qui "
              "commence et finit proprement. ");
  }
}

class ListeningJudge : public SoundLibrary {
 protected:
  void SetUp() override {
    SoundLibrary::SetUp();
    use_fal(fal);
    unsetenv("TARNWICK_ECOUTE");
    // The default reply scores 12, so every test that relies on it expects the clamped 10.0.
    fal.reply("POST", kListen, {200, write_json(answer(R"({"heard": "gong", "score": 12})"))});
  }
  ApiReply judge(Json body) { return route_api(state, {"/api/son/ecouter", std::move(body)}); }
  Json sent() { return Json::parse(fal.requests().back().body); }

  FakeHttpService fal;
};

TEST_F(ListeningJudge, SendsTheSoundAndStoresTheVerdictInItsRecord) {
  add_sound("gong.mp3", {{"prompt", "Gong grave"}, {"loop", true}, {"created", "5"}});
  add_sound("autre.mp3");
  auto reply = judge({{"file", "gong.mp3"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  const Json verdict = Json::parse(R"({"heard": "gong", "score": 10.0})");
  // The verdict comes back under avis, with the score clamped from 12 to 10.
  EXPECT_EQ(reply.value(), (Json{{"avis", verdict}}));

  const Json request = sent();
  EXPECT_EQ(request["audio_url"], data_url("audio/mpeg", "ID3 sound"));
  EXPECT_EQ(request["model"], "google/gemini-3.8-flash");
  EXPECT_EQ(request["prompt"],
            "Voici la description qui a servi à créer ce son : « Gong grave ». Il doit être une "
            "boucle parfaite. Écoute-le et juge-le pour une machine à sous professionnelle.");
  EXPECT_EQ(request["reasoning"], true);
  EXPECT_EQ(request["temperature"], 0.2);
  const std::string system = request["system_prompt"];
  EXPECT_EQ(system.size(), 543u);
  EXPECT_TRUE(system.starts_with("Tu es ingénieur du son pour des jeux de machines à sous."));
  EXPECT_TRUE(system.ends_with("Écris heard et problems en français."));
  EXPECT_EQ(fal.requests().back().header("Authorization"), "Key test-key");

  // Records added later come first in the index, so gong.mp3 is now items[1]. Only its record
  // gains avis, and its created field is kept.
  const Json items = index();
  EXPECT_EQ(items[1]["avis"], verdict);
  EXPECT_EQ(items[1]["created"], "5");
  EXPECT_FALSE(items[0].contains("avis"));
}

TEST_F(ListeningJudge, UsesTheChosenModelAndQuestionAsSent) {
  add_sound("a.wav");
  setenv("TARNWICK_ECOUTE", "autre/modele", 1);
  ASSERT_TRUE(judge({{"file", "a.wav"}, {"question", ""}}).ok());
  EXPECT_EQ(sent()["model"], "autre/modele");
  EXPECT_TRUE(sent()["prompt"].get<std::string>().ends_with("proprement. "));
  EXPECT_TRUE(sent()["audio_url"].get<std::string>().starts_with("data:audio/wav;base64,"));
}

// The sound's text and the request that carries it count in the route's memory, and
// a sound past the listening bound is refused before anything is read or sent.
TEST_F(ListeningJudge, TheSoundAndItsRequestCountInTheRoutesMemory) {
  add_sound("long.wav");
  write_bytes(sons / "long.wav", "RIFF" + std::string(30000, 'w'));
  // The base64 length of the 30004-byte file, rounded up to whole groups of 3 bytes: 10002 groups
  // of 4 characters, or 40008.
  const std::uint64_t text = (30004 + 2) / 3 * 4;
  {
    LimitedMemory memory(1 << 20);
    RouteMemoryScope scope(memory);
    ASSERT_TRUE(judge({{"file", "long.wav"}}).ok());
    // The memory taken holds the text twice, but less than half of the raw sound beside it, so the
    // sound is never held whole alongside its encoded text.
    EXPECT_GE(memory.taken, 2 * text);
    EXPECT_LT(memory.taken, 2 * text + 30004 / 2) << "the sound is not held whole beside its text";
  }
  {
    // A budget of exactly one text cannot hold two, so the route stops with kMemoryFull.
    LimitedMemory memory(text);
    RouteMemoryScope scope(memory);
    EXPECT_EQ(judge({{"file", "long.wav"}}).error(), kMemoryFull);
  }
  const std::size_t asked = fal.requests().size();
  // Only the file's size is checked here: once it is past kMaxListenedBytes, the route refuses
  // before any new request reaches the fake service.
  fs::resize_file(sons / "long.wav", kMaxListenedBytes + 1);
  EXPECT_EQ(judge({{"file", "long.wav"}}).error(), kTooLongToListen);
  EXPECT_EQ(fal.requests().size(), asked);
}

// A sound without a record is recorded again when the verdict is stored.
TEST_F(ListeningJudge, ASoundWithoutRecordIsRecordedAgainWithItsVerdict) {
  add_sound("garde.mp3");
  write_bytes(sons / "seul.ogg", "OggS");
  // seul.ogg exists on disk but not in the index, so the verdict adds a record for it in front of
  // the existing one.
  auto reply = judge({{"file", "seul.ogg"}});
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value()["avis"]["score"], 10.0);
  EXPECT_TRUE(sent()["prompt"].get<std::string>().find("« ? »") != std::string::npos);
  ASSERT_EQ(index().size(), 2u);
  EXPECT_EQ(index()[0]["file"], "seul.ogg");
  EXPECT_EQ(index()[0]["avis"]["score"], 10.0);
  EXPECT_EQ(index()[1]["file"], "garde.mp3");
}

TEST_F(ListeningJudge, EveryRecordOfTheFileGetsTheVerdict) {
  add_sound("double.mp3", {{"prompt", "second"}});
  // With two records of one file, the prompt comes from the first in the index (the one added
  // last), and both records get the verdict.
  add_sound("double.mp3", {{"prompt", "premier"}});
  ASSERT_TRUE(judge({{"file", "double.mp3"}}).ok());
  EXPECT_NE(sent()["prompt"].get<std::string>().find("« premier »"), std::string::npos);
  for (const Json& item : index()) EXPECT_EQ(item["avis"]["heard"], "gong");
}

TEST_F(ListeningJudge, AFailedCallLeavesTheIndexAlone) {
  add_sound("gong.mp3");
  const std::string before = read_bytes(sons / "_index.json");
  // A 403 is reported with the service's sentence followed by the reply body, and the index bytes
  // stay the same.
  fal.reply("POST", kListen, {403, "nope"});
  EXPECT_EQ(judge({{"file", "gong.mp3"}}).error(),
            "fal.ai refuse la clé (vérifie-la, ou ton crédit sur fal.ai). nope");
  EXPECT_EQ(read_bytes(sons / "_index.json"), before);
}

// A reply without the model's text holds no verdict, whatever else it carries:
// it is said, and the sound keeps its earlier verdict.
TEST_F(ListeningJudge, AReplyWithoutTheModelsTextIsNoVerdict) {
  add_sound("gong.mp3", {{"avis", {{"score", 6.0}}}});
  const std::string before = read_bytes(sons / "_index.json");
  // Replies that carry score or avis but no string output, and replies that are not objects at
  // all, are refused in the same way.
  for (const char* reply : {R"({"avis":{"images":5,"score":null}})", R"({"output": 5, "score": "8"})",
                            R"({"score": 9})", "[]", R"("texte")", "null"}) {
    fal.reply("POST", kListen, {200, reply});
    auto judged = judge({{"file", "gong.mp3"}});
    ASSERT_FALSE(judged.ok()) << reply << " gave " << write_json(judged.value());
    EXPECT_EQ(judged.error(),
              "Le modèle d'écoute n'a pas rendu d'avis (sa réponse ne contient pas de texte) : rien n'a "
              "été changé. Relance l'écoute.");
    EXPECT_EQ(read_bytes(sons / "_index.json"), before) << reply;
  }
}

// The model is asked without the lock: a rename made meanwhile stays, and the
// verdict follows the renamed sound; a sound deleted meanwhile only gets an answer.
TEST_F(ListeningJudge, ChangesMadeDuringAJudgementAreKept) {
  add_sound("vent.mp3", {{"prompt", "Vent"}, {"created", "9"}});
  add_sound("pluie.mp3", {{"prompt", "Pluie"}});
  // held keeps both requests waiting until release, so the rename and the delete happen while the
  // judgements are still waiting for the model.
  fal.handle("POST", kListen, fal.held({200, write_json(answer(R"({"score": 6})"))}));
  ApiReply judged = Err{""}, judged_deleted = Err{""};
  std::thread first([&] { judged = judge({{"file", "vent.mp3"}}); });
  std::thread second([&] { judged_deleted = judge({{"file", "pluie.mp3"}}); });
  ASSERT_TRUE(fal.wait_for_requests(2));
  ASSERT_TRUE(route_api(state, {"/api/son/rename", {{"file", "vent.mp3"}, {"name", "Vent fort"}}}).ok());
  ASSERT_TRUE(route_api(state, {"/api/son/delete", {{"file", "pluie.mp3"}}}).ok());
  fal.release();
  first.join();
  second.join();
  ASSERT_TRUE(judged.ok()) << judged.error();
  ASSERT_TRUE(judged_deleted.ok()) << judged_deleted.error();
  // The verdict follows vent.mp3 to its new name, vent_fort.mp3, and the deleted pluie.mp3 record
  // is not brought back.
  EXPECT_EQ(index(), Json::parse(R"([{"file": "vent_fort.mp3", "name": "vent_fort",
      "prompt": "Vent", "created": "9", "avis": {"score": 6.0}}])"));
}

// What the index keeps of an answer always reads back: texts cut, a verdict nested
// past the bound or too large refused with a sentence and nothing stored.
TEST_F(ListeningJudge, AVerdictIsStoredWithinItsBoundsOrRefused) {
  add_sound("gong.mp3");
  const std::string before = read_bytes(sons / "_index.json");
  // The first problems value is 126 nested arrays, which nest past the bound once inside the
  // stored verdict. The second is thirty 3000-byte texts, each short enough on its own but
  // together too large.
  const std::string deep = std::string(126, '[') + std::string(126, ']');
  Json many = Json::array();
  for (int i = 0; i < 30; ++i) many.push_back(std::string(3000, 'x'));
  for (const Json& problems : {Json::parse(deep), many}) {
    fal.reply("POST", kListen, {200, write_json(answer(write_json({{"score", 5}, {"problems", problems}})))});
    auto refused = judge({{"file", "gong.mp3"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("trop long ou trop imbriqué"), std::string::npos) << refused.error();
    EXPECT_EQ(read_bytes(sons / "_index.json"), before);
  }
  const std::string heard(40 << 10, 'h');
  fal.reply("POST", kListen, {200, write_json(answer(write_json({{"heard", heard}, {"score", 5}})))});
  auto kept = judge({{"file", "gong.mp3"}});
  ASSERT_TRUE(kept.ok()) << kept.error();
  // A 40 KiB heard is cut to its first 4000 characters and stored, rather than refused.
  EXPECT_EQ(kept.value()["avis"]["heard"], std::string(4000, 'h'));
  EXPECT_EQ(index()[0]["avis"], kept.value()["avis"]);
}

}  // namespace
}  // namespace tw::test
