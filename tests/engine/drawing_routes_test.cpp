/*
 * Checks the drawing route at /api/perso/dessins against a local HTTP service that FAL_BASE points
 * at. drawing_count and drawing_aspect turn the body's n and aspect into the model's num_images
 * and aspect_ratio. The route then picks the plain or the edit model, posts the request, and turns
 * each usable image URL in the reply into a data URL returned with the reply's cost. Tests
 * register a model reply before each call, and last_body reads the newest recorded request, so
 * checks follow the call order.
 */
#include "engine/drawing_routes.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/fal_client.h"
#include "engine/router.h"
#include "support/fake_http_service.h"
#include "support/media_samples.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

const std::string kPng = test::png_file();
const std::string kWebp = test::webp_file();

TEST(DrawingCount, ClampsIntegersAndDefaultsToFour) {
  // Only a value that fits a signed 64-bit integer is clamped to 1..4: 0 and -3 give 1, and 7
  // gives 4. Anything else falls back to 4. That includes 2.0 and 1e0, a string, null, and
  // 9223372036854775808, one past the int64 maximum. The int64 minimum still clamps to 1, and a
  // body that is not an object gives the default.
  const std::vector<std::pair<const char*, std::int64_t>> cases = {
      {R"({"n":0})", 1},    {R"({"n":-3})", 1},   {R"({"n":1})", 1},     {R"({"n":3})", 3},
      {R"({"n":7})", 4},    {R"({})", 4},         {R"({"n":2.5})", 4},   {R"({"n":2.0})", 4},
      {R"({"n":1e0})", 4},  {R"({"n":"2"})", 4},  {R"({"n":null})", 4},  {R"({"n":9223372036854775808})", 4},
      {R"({"n":-9223372036854775808})", 1},       {R"([2])", 4},
  };
  for (const auto& [body, n] : cases) EXPECT_EQ(drawing_count(Json::parse(body)), n) << body;
}

TEST(DrawingAspect, PassesOnlyTheTwoOtherRatios) {
  // Only the exact strings 1:1 and 4:3 pass through. Any other string (even "1:1 " with a trailing
  // space), a number or null gives 3:4, which is also the value the route uses when aspect is
  // absent.
  const std::vector<std::pair<Json, const char*>> cases = {
      {"1:1", "1:1"}, {"4:3", "4:3"}, {"3:4", "3:4"}, {"16:9", "3:4"}, {"1:1 ", "3:4"}, {43, "3:4"}, {nullptr, "3:4"},
  };
  for (const auto& [aspect, expected] : cases) EXPECT_EQ(drawing_aspect({{"aspect", aspect}}), expected) << aspect;
}

class Drawings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each call then reaches the local service, and FAL_KEY gives the route its key through the
    // environment.
    setenv("FAL_BASE", fal_.base().c_str(), 1);
    setenv("FAL_KEY", "fal-test-key-123", 1);
  }
  // A fresh AppState over the temporary folder is built for every call, so no state carries
  // between calls except what the service records.
  ApiReply call(const Json& body) { return route_api(AppState{dir_.path()}, {"/api/perso/dessins", body}); }
  void model(const std::string& path, const Json& reply) { fal_.reply("POST", "/" + path, {200, write_json(reply)}); }
  std::string last_body() const { return fal_.requests().back().body; }

  test::FakeHttpService fal_;
  test::TempDir dir_;
};

TEST_F(Drawings, SendsThePlainOrTheEditModelRequest) {
  const Json reply = {{"images", Json::array({{{"url", data_url("image/png", kPng)}}})}};
  model("google/nano-banana-3", reply);
  model("google/nano-banana-3/edit", reply);

  // The prompt is trimmed (" un chat \n" becomes "un chat"), and an https reference image keeps
  // the plain model. The expected body has its keys in sorted order.
  ASSERT_TRUE(call({{"prompt", " un chat \n"}, {"n", 3}, {"aspect", "4:3"}, {"image", "https://x/ref.png"}}).ok());
  EXPECT_EQ(fal_.requests().back().path, "/google/nano-banana-3");
  EXPECT_EQ(last_body(),
            R"({"aspect_ratio":"4:3","background":"transparent","num_images":3,"output_format":"png",)"
            R"("prompt":"un chat","resolution":"2K"})");

  // A data URL whose type is not image/ is not a usable reference either, so the plain model is
  // still used.
  ASSERT_TRUE(call({{"prompt", "chat"}, {"image", "data:text/plain,ref"}}).ok());
  EXPECT_EQ(fal_.requests().back().path, "/google/nano-banana-3");

  // Only a data:image/ URL selects the edit model, which gets it in image_urls. With no n given,
  // num_images is the default 4.
  ASSERT_TRUE(call({{"prompt", "chat"}, {"image", "data:image/png;base64,R0=="}, {"aspect", "1:1"}}).ok());
  EXPECT_EQ(fal_.requests().back().path, "/google/nano-banana-3/edit");
  EXPECT_EQ(last_body(),
            R"({"aspect_ratio":"1:1","background":"transparent","image_urls":["data:image/png;base64,R0=="],)"
            R"("num_images":4,"output_format":"png","prompt":"chat","resolution":"2K"})");
}

TEST_F(Drawings, RefusesABlankPromptWithoutCallingTheService) {
  // A blank prompt, a prompt that is not a string, and a body that is not an object all fail with
  // the same message.
  for (const Json& body : {Json({{"prompt", " \n "}}), Json({{"prompt", 5}}), Json("chat")}) {
    auto result = call(body);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Décris ton personnage.");
  }
  EXPECT_EQ(fal_.request_count(), 0u);
}

TEST_F(Drawings, AnswersOneDataUrlPerUsableImageAndTheCost) {
  fal_.reply("GET", "/r/1", {200, kPng + "-one", "image/png"});
  fal_.reply("GET", "/r/2", {200, kWebp + "-two", "image/webp"});
  // Non-object entries, a url that is not a string and an entry with no url are skipped. Both
  // downloaded files and the inline data URL come back, in reply order.
  Json images = Json::array({{{"url", fal_.url("/r/1")}}, "not an object", {{"url", 5}}, {{"width", 1}},
                             {{"url", fal_.url("/r/2")}}, {{"url", data_url("image/jpeg", test::jpeg_file())}}});
  model("google/nano-banana-3", {{"images", images}, {"usage", {{"cost", 0.12}, {"tokens", 3}}}});
  // n is 1 but three images come back: the count only shapes the request, not how many results are
  // returned.
  auto result = call({{"prompt", "chat"}, {"n", 1}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(write_json(result.value()),
            write_json({{"cost", 0.12},
                        {"images", Json::array({data_url("image/png", kPng + "-one"), data_url("image/webp", kWebp + "-two"),
                                                data_url("image/jpeg", test::jpeg_file())})}}));
}

// usage.cost is copied as whatever JSON it holds: a string stays a string and 2.0 keeps its
// decimal. A usage that is not an object, or has no cost, gives null.
TEST_F(Drawings, CostIsNullUnlessTheUsageObjectHasOne) {
  const Json image = Json::array({{{"url", data_url("image/png", kPng)}}});
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"images", image}}, "null"},
      {{{"images", image}, {"usage", 3}}, "null"},
      {{{"images", image}, {"usage", {{"tokens", 1}}}}, "null"},
      {{{"images", image}, {"usage", {{"cost", "0,5 €"}}}}, R"("0,5 €")"},
      {{{"images", image}, {"usage", {{"cost", 2.0}}}}, "2.0"},
  };
  for (const auto& [reply, cost] : cases) {
    model("google/nano-banana-3", reply);
    auto result = call({{"prompt", "chat"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(write_json(result.value()["cost"]), cost) << reply;
  }
}

TEST_F(Drawings, FailsWhenNoImageComesBack) {
  // A reply that is not an object, an images field that is not a list, and entries without a url
  // all end in the same error.
  for (const Json& reply : {Json::array(), Json({{"images", "x"}}), Json({{"images", Json::array({{{"uri", "u"}}})}})}) {
    model("google/nano-banana-3", reply);
    auto result = call({{"prompt", "chat"}});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "fal.ai n'a pas renvoyé d'image.") << reply;
  }
}

TEST_F(Drawings, AFailedDownloadDropsEveryDrawingAndStopsThere) {
  fal_.reply("GET", "/r/1", {200, kPng + "one", "image/png"});
  fal_.reply("GET", "/r/2", {500, "boom", "text/plain"});
  fal_.reply("GET", "/r/3", {200, kPng + "three", "image/png"});
  model("google/nano-banana-3", {{"images", Json::array({{{"url", fal_.url("/r/1")}}, {{"url", fal_.url("/r/2")}},
                                                         {{"url", fal_.url("/r/3")}}})}});
  auto result = call({{"prompt", "chat"}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            "Téléchargement du fichier impossible : " + fal_.url("/r/2") + " a répondu 500. Relance la génération.");
  // The third file is never fetched, so downloads run in order and stop at the first failure.
  for (const auto& r : fal_.requests()) EXPECT_NE(r.path, "/r/3");
}

}  // namespace
}  // namespace tw
