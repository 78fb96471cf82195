/*
 * Checks five routes that call fal.ai models: fill, and the character routes image, detourer,
 * parties and planche. Each test validates a body, then checks the exact request posted to one
 * model path and the data URLs built from the reply. The fixture points FAL_BASE and FAL_KEY at a
 * local HTTP service. model registers a JSON reply for a model path, and file serves bytes as
 * application/octet-stream at a GET path. posts keeps only POST requests, so the downloads a route
 * makes do not count as model calls.
 */
#include "engine/image_routes.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/fal_client.h"
#include "engine/media_kind.h"
#include "engine/router.h"
#include "support/fake_http_service.h"
#include "support/media_samples.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

const std::string kPng = test::png_file("pixels");
const std::string kWebp = test::webp_file();
const std::string kJpeg = test::jpeg_file();
// A data:image/png URL, so it passes the image check that detourer, parties and planche apply.
const std::string kInput = "data:image/png;base64,AAAA";

// A fal.ai stand-in whose model replies name files that it serves too.
class ImageRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("FAL_BASE", fal_.base().c_str(), 1);
    setenv("FAL_KEY", "fal-test-key-123", 1);
  }
  ApiReply call(const std::string& path, const Json& body) { return route_api(AppState{dir_.path()}, {path, body}); }
  void model(const std::string& path, const Json& reply) { fal_.reply("POST", "/" + path, {200, write_json(reply)}); }
  void file(const std::string& path, const std::string& bytes) {
    fal_.reply("GET", path, {200, bytes, "application/octet-stream"});
  }
  std::vector<test::RecordedRequest> posts() const {
    std::vector<test::RecordedRequest> out;
    for (auto& r : fal_.requests())
      if (r.method == "POST") out.push_back(r);
    return out;
  }

  test::FakeHttpService fal_;
  test::TempDir dir_;
};

TEST_F(ImageRoutes, SendTheModelRequestsByteForByte) {
  struct Case {
    const char* route;
    Json body;
    const char* model;
    std::string request;
  };
  const std::string img = kInput;
  // fill passes image and mask as given, even as "x" and "y". The image route sends seed only when
  // it is a JSON integer, negative included. The parsed 3.0, 3.5 and "42" are all dropped. planche
  // keeps a mask only when it is a data:image/ URL, sending it as mask_url. Prompts are trimmed
  // everywhere.
  const std::vector<Case> cases = {
      {"/api/fal/fill", {{"image", "x"}, {"mask", "y"}, {"prompt", " paint "}}, "fal-ai/flux-pro/v1/fill",
       R"({"image_url":"x","mask_url":"y","output_format":"png","prompt":"paint","safety_tolerance":"2"})"},
      {"/api/perso/image", {{"prompt", " chevalier\n"}, {"seed", 42}}, "fal-ai/flux/schnell",
       R"({"enable_safety_checker":true,"image_size":{"height":1024,"width":768},"num_images":1,)"
       R"("output_format":"png","prompt":"chevalier","seed":42})"},
      {"/api/perso/image", {{"prompt", "p"}, {"seed", -7}}, "fal-ai/flux/schnell",
       R"({"enable_safety_checker":true,"image_size":{"height":1024,"width":768},"num_images":1,)"
       R"("output_format":"png","prompt":"p","seed":-7})"},
      {"/api/perso/image", Json::parse(R"({"prompt":"p","seed":3.0})"), "fal-ai/flux/schnell",
       R"({"enable_safety_checker":true,"image_size":{"height":1024,"width":768},"num_images":1,)"
       R"("output_format":"png","prompt":"p"})"},
      {"/api/perso/image", {{"prompt", "p"}, {"seed", 3.5}}, "fal-ai/flux/schnell",
       R"({"enable_safety_checker":true,"image_size":{"height":1024,"width":768},"num_images":1,)"
       R"("output_format":"png","prompt":"p"})"},
      {"/api/perso/image", {{"prompt", "p"}, {"seed", "42"}}, "fal-ai/flux/schnell",
       R"({"enable_safety_checker":true,"image_size":{"height":1024,"width":768},"num_images":1,)"
       R"("output_format":"png","prompt":"p"})"},
      {"/api/perso/detourer", {{"image", img}}, "fal-ai/birefnet/v2",
       R"({"image_url":")" + img +
           R"j(","model":"General Use (Heavy)","operating_resolution":"1024x1024","output_format":"png",)j"
           R"("refine_foreground":true})"},
      {"/api/perso/parties", {{"image", img}, {"prompt", " bras gauche "}}, "fal-ai/sam-3/image",
       R"({"apply_mask":false,"image_url":")" + img +
           R"(","max_masks":4,"output_format":"png","prompt":"bras gauche","return_multiple_masks":true})"},
      {"/api/perso/planche", {{"image", img}, {"prompt", " dos "}, {"mask", "https://x/m.png"}},
       "google/nano-banana-3/edit",
       R"({"aspect_ratio":"4:5","image_urls":[")" + img +
           R"("],"num_images":1,"output_format":"png","prompt":"dos","resolution":"2K"})"},
      {"/api/perso/planche", {{"image", img}, {"prompt", "dos"}, {"mask", "data:image/png;base64,TQ=="}},
       "google/nano-banana-3/edit",
       R"({"aspect_ratio":"4:5","image_urls":[")" + img +
           R"("],"mask_url":"data:image/png;base64,TQ==","num_images":1,"output_format":"png","prompt":"dos",)"
           R"("resolution":"2K"})"},
  };
  // One reply that every route reads its result from.
  const Json reply = {{"image", {{"url", data_url("image/png", kPng)}}},
                      {"masks", Json::array({{{"url", data_url("image/png", kPng)}}})}};
  // One reply serves all five model paths, since it holds both image.url and a masks list.
  for (const char* m : {"fal-ai/flux-pro/v1/fill", "fal-ai/flux/schnell", "fal-ai/birefnet/v2", "fal-ai/sam-3/image",
                        "google/nano-banana-3/edit"})
    model(m, reply);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.route) + " " + c.body.dump());
    auto result = call(c.route, c.body);
    ASSERT_TRUE(result.ok()) << result.error();
    auto sent = posts();
    // Each route posts exactly one model request, so the POST count grows by one per case.
    ASSERT_EQ(sent.size(), i + 1);
    EXPECT_EQ(sent.back().path, std::string("/") + c.model);
    EXPECT_EQ(sent.back().body, c.request);
    EXPECT_EQ(sent.back().header("Authorization"), "Key fal-test-key-123");
    EXPECT_EQ(sent.back().header("Content-Type"), "application/json");
  }
}

TEST_F(ImageRoutes, CheckTheirFieldsBeforeCallingTheModel) {
  // fill needs string image and mask and a prompt that is not blank, where U+3000 counts as blank.
  // The image is checked before the prompt, which is why parties and planche without an image name
  // the image.
  const std::vector<std::tuple<const char*, Json, const char*>> cases = {
      {"/api/fal/fill", {{"image", "x"}, {"mask", "y"}, {"prompt", " \n\u3000"}}, "Image, masque et consigne nécessaires."},
      {"/api/fal/fill", {{"mask", "y"}, {"prompt", "p"}}, "Image, masque et consigne nécessaires."},
      {"/api/fal/fill", {{"image", "x"}, {"mask", 5}, {"prompt", "p"}}, "Image, masque et consigne nécessaires."},
      {"/api/perso/image", {{"prompt", "  "}}, "Décris ton personnage."},
      {"/api/perso/image", nullptr, "Décris ton personnage."},
      {"/api/perso/detourer", {{"image", "Data:image/png;base64,AA=="}}, "Image manquante."},
      {"/api/perso/detourer", Json::array({kInput}), "Image manquante."},
      {"/api/perso/parties", {{"prompt", "bras"}}, "Image manquante."},
      {"/api/perso/parties", {{"image", kInput}, {"prompt", std::string(61, 'a')}}, "Partie à découper manquante."},
      {"/api/perso/parties", {{"image", kInput}, {"prompt", [] {
                                std::string s;
                                for (int i = 0; i < 31; ++i) s += "é";
                                return s;
                              }()}},
       "Partie à découper manquante."},
      {"/api/perso/parties", {{"image", kInput}, {"prompt", " "}}, "Partie à découper manquante."},
      {"/api/perso/planche", Json::object(), "Image manquante."},
      {"/api/perso/planche", {{"image", kInput}, {"prompt", "\t"}}, "Décris ton personnage."},
  };
  for (const auto& [route, body, expected] : cases) {
    auto result = call(route, body);
    ASSERT_FALSE(result.ok()) << route << " " << body;
    EXPECT_EQ(result.error(), expected) << route << " " << body;
  }
  // Every refusal happens before any request reaches the service.
  EXPECT_EQ(fal_.request_count(), 0u);
}

TEST_F(ImageRoutes, PartsPromptOfSixtyBytesPasses) {
  model("fal-ai/sam-3/image", Json::object());
  auto result = call("/api/perso/parties", {{"image", kInput}, {"prompt", std::string(60, 'a')}});
  ASSERT_TRUE(result.ok()) << result.error();
  // A reply with no masks field gives an empty masks list rather than an error.
  EXPECT_EQ(write_json(result.value()), R"({"masks":[]})");
}

TEST_F(ImageRoutes, FillLabelsItsResultByItsBytes) {
  // Every file is served as application/octet-stream, so the data URL's type must come from the
  // bytes themselves.
  for (const auto& [bytes, mime] : {std::pair{kPng, "image/png"}, {kWebp, "image/webp"}, {kJpeg, "image/jpeg"}}) {
    file("/files/fill.bin", bytes);
    model("fal-ai/flux-pro/v1/fill", {{"images", Json::array({{{"url", fal_.url("/files/fill.bin")}}})}});
    auto result = call("/api/fal/fill", {{"image", "x"}, {"mask", "y"}, {"prompt", "p"}});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(write_json(result.value()), write_json({{"image", data_url(mime, bytes)}}));
  }
  // An error page where the picture should be is no picture.
  file("/files/fill.bin", "<html><body>502 Bad Gateway</body></html>");
  auto page = call("/api/fal/fill", {{"image", "x"}, {"mask", "y"}, {"prompt", "p"}});
  ASSERT_FALSE(page.ok());
  // An HTML page in place of the picture fails with kNotAPicture.
  EXPECT_EQ(page.error(), kNotAPicture);
  // The result file is fetched without the key.
  for (const auto& r : fal_.requests()) {
    if (r.method == "GET") {
      EXPECT_FALSE(r.has_header("Authorization"));
    }
  }
}

TEST_F(ImageRoutes, CharacterImageGivesBackTheServiceSeed) {
  file("/files/a.webp", kWebp);
  const Json image = {{"url", fal_.url("/files/a.webp")}};
  model("fal-ai/flux/schnell", {{"images", Json::array({image})}, {"seed", 123456789}});
  auto result = call("/api/perso/image", {{"prompt", "p"}, {"seed", 1}});
  ASSERT_TRUE(result.ok()) << result.error();
  // The seed the service reports replaces the one sent, and when the reply has none, seed is null.
  EXPECT_EQ(write_json(result.value()), write_json({{"image", data_url("image/webp", kWebp)}, {"seed", 123456789}}));

  model("fal-ai/flux/schnell", {{"images", Json::array({image})}});
  result = call("/api/perso/image", {{"prompt", "p"}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value()["seed"], nullptr);
}

TEST_F(ImageRoutes, CutOutPrefersTheImageMember) {
  file("/a", kJpeg + "AAAA");
  file("/b", kJpeg + "BBBB");
  // image.url is preferred to the top-level url.
  model("fal-ai/birefnet/v2", {{"image", {{"url", fal_.url("/a")}}}, {"url", fal_.url("/b")}});
  auto result = call("/api/perso/detourer", {{"image", kInput}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value()["image"], data_url("image/jpeg", kJpeg + "AAAA"));

  // When image holds no url, the result comes from another url found in the reply, here under zz.
  model("fal-ai/birefnet/v2", {{"image", {{"width", 5}}}, {"zz", {{"url", fal_.url("/b")}}}});
  result = call("/api/perso/detourer", {{"image", kInput}});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value()["image"], data_url("image/jpeg", kJpeg + "BBBB"));
}

TEST_F(ImageRoutes, PartsKeepTheMasksOfTheFirstFourElements) {
  auto mask = [&](int i) { return Json{{"url", data_url("image/png", kPng + std::to_string(i))}}; };
  auto masks_of = [&](const Json& list) {
    model("fal-ai/sam-3/image", {{"masks", list}});
    auto result = call("/api/perso/parties", {{"image", kInput}, {"prompt", "bras"}});
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? result.value()["masks"] : Json();
  };
  // Only the first four entries are looked at. An entry without a url is skipped and not replaced
  // by the fifth, so the holed list gives three masks, and a masks value that is not a list gives
  // none.
  Json six = Json::array({mask(1), mask(2), mask(3), mask(4), mask(5), mask(6)});
  EXPECT_EQ(masks_of(six), Json::array({mask(1)["url"], mask(2)["url"], mask(3)["url"], mask(4)["url"]}));
  Json holed = Json::array({{{"nothing", 1}}, mask(2), mask(3), mask(4), mask(5), mask(6)});
  EXPECT_EQ(masks_of(holed), Json::array({mask(2)["url"], mask(3)["url"], mask(4)["url"]}));
  EXPECT_EQ(masks_of("not a list"), Json::array());

  // A mask that cannot be fetched fails the route; no partial list comes back.
  model("fal-ai/sam-3/image", {{"masks", Json::array({mask(1), {{"url", fal_.url("/missing")}}})}});
  auto result = call("/api/perso/parties", {{"image", kInput}, {"prompt", "bras"}});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("a répondu 404"), std::string::npos) << result.error();
}

TEST_F(ImageRoutes, SayWhenTheModelNamesNoResult) {
  const std::vector<std::tuple<const char*, const char*, Json, const char*>> cases = {
      {"/api/fal/fill", "fal-ai/flux-pro/v1/fill", {{"image", "x"}, {"mask", "y"}, {"prompt", "p"}},
       "fal.ai n'a pas renvoyé d'image."},
      {"/api/perso/image", "fal-ai/flux/schnell", {{"prompt", "p"}}, "fal.ai n'a pas renvoyé d'image."},
      {"/api/perso/detourer", "fal-ai/birefnet/v2", {{"image", kInput}}, "fal.ai n'a pas renvoyé d'image détourée."},
      {"/api/perso/planche", "google/nano-banana-3/edit", {{"image", kInput}, {"prompt", "p"}},
       "fal.ai n'a pas renvoyé de planche."},
  };
  for (const auto& [route, path, body, expected] : cases) {
    // The audio string and the entries carrying href but no url are not results, so each route
    // gives its own message.
    model(path, {{"audio", "https://x/a.png"}, {"images", Json::array({{{"href", "h"}}})}});
    auto result = call(route, body);
    ASSERT_FALSE(result.ok()) << route;
    EXPECT_EQ(result.error(), expected);
  }
}

TEST_F(ImageRoutes, PassOnTheFalClientFailures) {
  fal_.reply("POST", "/fal-ai/flux/schnell", {401, "bad key", "text/plain"});
  auto result = call("/api/perso/image", {{"prompt", "p"}});
  ASSERT_FALSE(result.ok());
  // The 401 message from fal_post reaches the caller unchanged, the service body included.
  EXPECT_EQ(result.error(), "fal.ai refuse la clé (vérifie-la, ou ton crédit sur fal.ai). bad key");
  // With FAL_KEY removed, the missing-key message comes back from planche.
  unsetenv("FAL_KEY");
  result = call("/api/perso/planche", {{"image", kInput}, {"prompt", "p"}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Clé fal.ai manquante : clique sur « Clé fal.ai » et colle ta clé.");
}

}  // namespace
}  // namespace tw
