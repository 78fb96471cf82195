/*
 * Checks fal_post and the helpers around it. The key comes from the secret store installed with
 * set_secret_store, and the model path is glued onto FAL_BASE. The reply is parsed as JSON within
 * depth and cost bounds, and failures become French messages that quote at most part of the body.
 * Every text handed back, whether an error or a parsed reply, has the key masked with … in many
 * written forms. find_url, fetch_bytes, url_to_data_url, data_url, image_from_body and
 * write_json_with are checked on their own. FalPostTest installs a fresh in-memory store holding a
 * key and points FAL_BASE at a local HTTP service before each test.
 */
#include "engine/fal_client.h"

#include <gtest/gtest.h>

#include "engine/keys.h"
#include "support/fake_http_service.h"
#include "support/media_samples.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

using test::FakeHttpService;
using test::ScriptedReply;

class FalPostTest : public testing::Test {
 protected:
  void SetUp() override {
    // A new store each test keeps a key removed or replaced by one test out of the next.
    store_ = std::make_shared<MemorySecretStore>();
    set_secret_store(store_);
    ASSERT_TRUE(store_->store(KeyEntry::fal, "fal-secret-key").ok());
    setenv("FAL_BASE", fal_.base().c_str(), 1);
  }
  Result<Json> post(const Json& request = Json{{"prompt", "chat"}}) {
    return fal_post(temp_.path(), "fal-ai/flux/schnell", request);
  }
  // A success shows as "(ok)", so tests that expect an error message fail with a readable
  // mismatch.
  std::string error_of(const Result<Json>& r) { return r.ok() ? "(ok)" : r.error(); }

  test::TempDir temp_;
  std::shared_ptr<MemorySecretStore> store_;
  FakeHttpService fal_;
};

TEST_F(FalPostTest, SendsTheRequestWithTheKey) {
  fal_.reply("POST", "/fal-ai/flux/schnell", {200, R"({"images":[{"url":"https://x/a.png"}]})"});
  Json request = Json::object();
  request["prompt"] = "chat é";
  request["num_images"] = 1;
  request["image_size"] = Json{{"width", 512}, {"height", 512}};
  request["guidance"] = 3.0;
  auto reply = post(request);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(find_url(reply.value()), "https://x/a.png");

  ASSERT_EQ(fal_.request_count(), 1u);
  const auto sent = fal_.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/fal-ai/flux/schnell");
  // Keys go out in sorted order, é is written raw rather than escaped, and 3.0 keeps its decimal.
  EXPECT_EQ(sent.body,
            R"({"guidance":3.0,"image_size":{"height":512,"width":512},"num_images":1,"prompt":"chat é"})");
  // The header is "Key " followed by the stored key, and the body is JSON accepting any type, gzip
  // included.
  EXPECT_EQ(sent.header("Authorization"), "Key fal-secret-key");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("Accept"), "*/*");
  EXPECT_NE(sent.header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST_F(FalPostTest, NoKeyNoRequest) {
  // With the key removed from the store, fal_post fails before opening any connection.
  ASSERT_TRUE(store_->remove(KeyEntry::fal).ok());
  EXPECT_EQ(error_of(post()),
            "Clé fal.ai manquante : clique sur « Clé fal.ai » et colle ta clé.");
  EXPECT_EQ(fal_.request_count(), 0u);
}

// A base is used as it stands, the model path glued to it; one that cannot work
// that way is named, with its value, as the setting to mend.
TEST_F(FalPostTest, TheModelPathIsGluedToTheBase) {
  // A base that ends in a path segment, here "v" with no slash, is accepted, and the model path is
  // glued straight on, giving /vfal-ai/birefnet/v2.
  fal_.reply("POST", "/vfal-ai/birefnet/v2", {200, "{}"});
  setenv("FAL_BASE", (fal_.base() + "v").c_str(), 1);
  EXPECT_TRUE(fal_post(temp_.path(), "fal-ai/birefnet/v2", Json::object()).ok());
  const auto named = [](const std::string& value) {
    return "Réglage FAL_BASE inutilisable : « " + value + " » ne finit pas par « / », et le chemin du modèle " +
           "s'y colle (" + value + "fal-ai/flux/schnell). Ajoute le « / » final à FAL_BASE, puis relance Tarnwick.";
  };
  const std::string without_slash = fal_.base().substr(0, fal_.base().size() - 1);
  // The bare host without its final slash, and the empty string, are both refused with the value
  // quoted back.
  for (const std::string& value : {without_slash, std::string()}) {
    setenv("FAL_BASE", value.c_str(), 1);
    EXPECT_EQ(error_of(post()), named(value));
  }
  // Only the first call, with the usable base, reached the service.
  EXPECT_EQ(fal_.request_count(), 1u);
}

TEST_F(FalPostTest, FailedStatusesQuoteTheBody) {
  const std::string long_body = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "é";
    return s;
  }();
  std::string six_hundred;
  for (int i = 0; i < 600; ++i) six_hundred += "é";
  const std::string refused = "fal.ai refuse la clé (vérifie-la, ou ton crédit sur fal.ai). ";
  // For 401 and 403 the quote follows the key advice. The quote keeps at most 600 characters,
  // counted as characters since each é is two bytes. An invalid byte becomes the Unicode
  // replacement character. A body over 10 MiB, like an empty one, is quoted as nothing.
  const struct {
    int status;
    std::string body;
    std::string error;
  } cases[] = {
      {401, "Unauthorized", refused + "Unauthorized"},
      {403, long_body, refused + six_hundred},
      {500, "", "fal.ai a répondu 500 : "},
      {422, "bad \xFF byte", "fal.ai a répondu 422 : bad \xEF\xBF\xBD byte"},
      {404, std::string(10 * 1024 * 1024 + 1, 'x'), "fal.ai a répondu 404 : "},
  };
  for (const auto& c : cases) {
    fal_.reply("POST", "/fal-ai/flux/schnell", {c.status, c.body, "text/plain"});
    EXPECT_EQ(error_of(post()), c.error) << c.status;
  }
}

// A service that echoes the request echoes the key: no text that leaves the
// engine holds it, or a piece of it cut by the excerpt.
TEST_F(FalPostTest, AnEchoedKeyNeverLeavesTheEngine) {
  const std::string key = "0f3c2a77-aaaa-bbbb:5e7a8b805ef387ed1c5b9b17";
  ASSERT_TRUE(store_->store(KeyEntry::fal, key).ok());
  // The handler writes the request's own Authorization header into the reply body, between the
  // given texts.
  const auto echo = [&](int status, std::string before, std::string after) {
    fal_.handle("POST", "/fal-ai/flux/schnell", [=](const httplib::Request& request, httplib::Response& response) {
      response.status = status;
      response.set_content(before + request.get_header_value("Authorization") + after, "text/plain");
    });
  };
  const std::string cut_here(590, 'x');  // the key straddles the 600th character
  const struct {
    int status;
    std::string before, after;
  } cases[] = {{500, "you sent: ", ""}, {401, cut_here, " and more"}, {422, "[", "]"}};
  for (const auto& c : cases) {
    echo(c.status, c.before, c.after);
    const std::string error = error_of(post());
    // Neither the key's first part nor its part after the colon may appear, not even as a fragment
    // left by the cut.
    EXPECT_EQ(error.find("0f3c2a77"), std::string::npos) << error;
    EXPECT_EQ(error.find("5e1d9c0b"), std::string::npos) << error;
  }
  // Its secret half alone, with the ":" escaped, and inside a successful reply.
  fal_.reply("POST", "/fal-ai/flux/schnell", {400, "0f3c2a77-aaaa-bbbb%3A5e7a8b805ef387ed1c5b9b17"});
  // The whole body is the key with its colon percent-encoded, and all of it collapses to one ….
  EXPECT_EQ(error_of(post()), "fal.ai a répondu 400 : …");
  echo(200, R"({"output": "header was )", R"("})");
  auto reply = post();
  ASSERT_TRUE(reply.ok());
  // The "Key " prefix the service echoed stays; only the key itself is masked inside the parsed
  // value.
  EXPECT_EQ(reply.value()["output"], "header was Key …");
}

// The key in the shapes a parsed reply or an error body can hold it: its secret
// part alone, as a field name, and written with JSON escapes.
TEST_F(FalPostTest, AnEchoedKeyIsHiddenInNamesPartsAndEscapes) {
  const std::string id = "0f3c2a77-aaaa-bbbb", secret = "5e7a8b805ef387ed1c5b9b17";
  ASSERT_TRUE(store_->store(KeyEntry::fal, id + ":" + secret).ok());
  std::string escaped;
  for (char c : id + ":" + secret) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "\\u%04x", c);
    escaped += unit;
  }
  const struct {
    int status;
    std::string body;
  } cases[] = {
      {200, R"({"output": ")" + secret + R"("})"},
      {200, R"({")" + id + ":" + secret + R"(": {")" + secret + R"(": [")" + id + R"("]}})"},
      {400, R"({"detail": ")" + escaped + R"("})"},
      {400, R"({"detail": "\u0030f3c2a77-aaaa-bbbb\u003a5e1d9c0b8a7f6e5d4c3b2a19"})"},
  };
  for (const auto& c : cases) {
    fal_.reply("POST", "/fal-ai/flux/schnell", {c.status, c.body});
    auto reply = post();
    const std::string seen = reply.ok() ? write_json(reply.value()) : reply.error();
    EXPECT_EQ(seen.find("0f3c2a77"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("5e1d9c0b"), std::string::npos) << seen;
    // Each shape must be replaced, so a … is expected in what comes back.
    EXPECT_NE(seen.find("…"), std::string::npos) << seen;
  }
}

// The key as a service may write it back: in capitals, with invisible characters
// inside, as HTML entities or percent-encoded, each char or only some.
TEST_F(FalPostTest, AnEchoedKeyIsHiddenInItsOtherForms) {
  const std::string id = "0f3c2a77-aaaa-bbbb", secret = "5e7a8b805ef387ed1c5b9b17";
  const std::string key = id + ":" + secret;
  ASSERT_TRUE(store_->store(KeyEntry::fal, key).ok());
  // Encodes every byte of the key with the given printf format, giving decimal or hex HTML
  // entities and percent escapes in either case.
  const auto each = [&](const char* format) {
    std::string out;
    for (unsigned char c : key) {
      char unit[16];
      std::snprintf(unit, sizeof unit, format, c);
      out += unit;
    }
    return out;
  };
  const auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  // Soft hyphen and zero-width characters are invisible but still sit between the key's
  // characters.
  const std::string shy = "\u00AD", zero_width = "\u200B";
  const std::string forms[] = {
      upper(key),
      "0F3c2A77-AaAa-bbbb:5E1D9C0B8A7F6E5D4C3B2A19",
      "0f3c" + shy + "2a77-aaaa-bbbb:5e1d9c0b" + shy + "8a7f6e5d4c3b2a19",
      "0f3c2a77-aaaa" + zero_width + "-bbbb:5e1d9c0b8a7f" + "\u200D" + "6e5d4c3b" + "\uFEFF" + "2a19",
      each("&#%d;"),
      each("&#x%X;"),
      id + "&colon;" + secret,
      "0f3c2a77&shy;-aaaa-bbbb:5e1d&#173;9c0b8a7f6e5d4c3b2a19",
      each("%%%02X"),
      each("%%%02x"),
      "0f3c2a77-aaaa-bbbb%3a5e1d9c0b%C2%AD8a7f6e5d4c3b2a19",
      upper(each("%%%02x")),
      "&#X30;F3C2A77-AAAA-BBBB&#58;5E1D9C0B8A7F6E5D4C3B2A19",
  };
  for (const std::string& form : forms) {
    fal_.reply("POST", "/fal-ai/flux/schnell", {400, R"({"detail":")" + form + R"("})"});
    // In an error body the masked form leaves the surrounding JSON text as it was.
    EXPECT_EQ(error_of(post()), R"(fal.ai a répondu 400 : {"detail":"…"})") << form;
    fal_.reply("POST", "/fal-ai/flux/schnell", {200, R"({"output":"got )" + form + R"( back"})"});
    auto reply = post();
    ASSERT_TRUE(reply.ok()) << reply.error();
    // In a successful reply the form is masked inside the parsed string value, keeping the text
    // around it.
    EXPECT_EQ(reply.value()["output"], "got … back") << form;
  }
  // Texts that only look like it stay whole.
  const std::string near = "0f3c2a77-aaaa-bbb.b:5e1d9c0b8a7f6e5d4c3b2a1 &amp; 100% &#; %zz &shy";
  fal_.reply("POST", "/fal-ai/flux/schnell", {400, near});
  // A dot inside the id, a shortened secret, and incomplete entities or percent escapes do not
  // match the key, so the body is quoted unchanged.
  EXPECT_EQ(error_of(post()), "fal.ai a répondu 400 : " + near);
}

TEST_F(FalPostTest, UnreadableReplies) {
  // The reader's own text (English, the service's bytes quoted) stays in the engine.
  const std::string again = " Réessaie ; si cela se répète, le service a changé sa réponse.";
  fal_.reply("POST", "/fal-ai/flux/schnell", {200, "OK"});
  EXPECT_EQ(error_of(post()), "Réponse illisible de fal.ai : ce n'est pas du JSON valide." + again);
  fal_.reply("POST", "/fal-ai/flux/schnell", {200, std::string(200, '[') + std::string(200, ']')});
  // 200 nested arrays exceed the limit of 128 levels named in the message.
  EXPECT_EQ(error_of(post()), "Réponse illisible de fal.ai : JSON trop imbriqué (plus de 128 niveaux)." + again);
  // Replies are read with the bound of request bodies: 60 MiB of "[]," (a few
  // hundred KiB of gzip) would take gigabytes as values.
  std::string bomb = "[";
  while (bomb.size() < (8u << 20)) bomb += "[],";
  // The last comma becomes the closing bracket so the text is otherwise valid JSON.
  bomb.back() = ']';
  fal_.reply("POST", "/fal-ai/flux/schnell", {200, bomb});
  EXPECT_EQ(error_of(post()), "Réponse illisible de fal.ai : JSON trop coûteux à lire : ses valeurs prendraient "
                              "plus du double de sa taille." + again);
  // Whitespace around the JSON is accepted, and an empty array is a valid reply in which find_url
  // finds nothing.
  fal_.reply("POST", "/fal-ai/flux/schnell", {200, " [] "});
  auto empty = post();
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), Json::array());
  EXPECT_EQ(find_url(empty.value()), std::nullopt);
}

TEST_F(FalPostTest, TransportFailures) {
  fal_.handle("POST", "/fal-ai/flux/schnell", FakeHttpService::drop_after(1000, 10));
  // A connection cut during the reply counts as an unreadable reply.
  EXPECT_EQ(error_of(post()).rfind("Réponse illisible de fal.ai : ", 0), 0u);
  // Port 1 on loopback gives a connection failure, which is reported as fal.ai being unreachable.
  setenv("FAL_BASE", "http://127.0.0.1:1/", 1);
  EXPECT_EQ(error_of(post()).rfind("Impossible de joindre fal.ai : ", 0), 0u);
}

TEST_F(FalPostTest, TheDeadlineBoundsASlowReply) {
  // The replies are held until the end, so the deadline alone ends each call:
  // generous enough that a loaded machine still delivers a head in time.
  const auto slow_post = [&] {
    return error_of(fal_post(temp_.path(), "fal-ai/flux/schnell", Json::object(),
                             std::chrono::milliseconds(1500)));
  };
  // The head never arrives within 1.5 s, so the deadline counts as fal.ai being unreachable.
  fal_.handle("POST", "/fal-ai/flux/schnell", fal_.held({200, "{}"}));
  std::string error = slow_post();
  EXPECT_EQ(error.rfind("Impossible de joindre fal.ai : ", 0), 0u) << error;
  EXPECT_NE(error.find("délai dépassé"), std::string::npos) << error;
  // The head came in time, the body did not.
  fal_.handle("POST", "/fal-ai/flux/schnell", fal_.held_body(200, 100));
  error = slow_post();
  EXPECT_EQ(error.rfind("Réponse illisible de fal.ai : ", 0), 0u) << error;
  EXPECT_NE(error.find("délai dépassé"), std::string::npos) << error;
  // An error status whose body never comes quotes nothing.
  fal_.handle("POST", "/fal-ai/flux/schnell", fal_.held_body(503, 100));
  // For an error status the missing body is quoted as nothing, with no deadline text.
  EXPECT_EQ(slow_post(), "fal.ai a répondu 503 : ");
}

TEST_F(FalPostTest, ResultUrlsLeadToTheBytes) {
  const std::string webp = test::webp_file();
  fal_.reply("GET", "/out.webp", {200, webp, "image/webp"});
  const Json nested = {{"data", {{"images", {{{"url", fal_.url("out.webp")}}}}}}};
  fal_.reply("POST", "/fal-ai/flux/schnell", {200, write_json(nested)});
  auto reply = post();
  ASSERT_TRUE(reply.ok()) << reply.error();
  // find_url reaches a url nested under data and images.
  const auto url = find_url(reply.value());
  ASSERT_TRUE(url);
  EXPECT_EQ(url_to_data_url(temp_.path(), *url).value(), data_url("image/webp", webp));
  // The file host never sees the key.
  EXPECT_FALSE(fal_.requests().at(1).has_header("Authorization"));

  const std::string inline_png = data_url("image/png", test::png_file());
  fal_.reply("POST", "/fal-ai/flux/schnell", {200, write_json({{"image", {{"url", inline_png}}}})});
  // A data URL in the reply is returned unchanged, with no download.
  EXPECT_EQ(url_to_data_url(temp_.path(), *find_url(post().value())).value(), inline_png);
}

TEST_F(FalPostTest, LargeTextsAreWrittenInPlace) {
  const std::string picture = "data:image/png;base64," + std::string(1000, 'A');
  const Json request = {{"image_url", ""}, {"image_urls", Json::array({""})}, {"prompt", "chat \"é\""},
                        {"z", "é\n"}, {"zz", ""}};
  Json whole = request;
  whole["image_url"] = picture;
  whole["image_urls"] = Json::array({"\"quoted\"\n"});
  whole["z"] = "é\n";
  // Each named field whose value in request is a string, or a list of one string, has the given
  // text written in that spot, and the name not in the request is ignored. The output equals
  // write_json of the object filled in directly.
  EXPECT_EQ(write_json_with(request, {{"image_urls", "\"quoted\"\n"}, {"image_url", picture}, {"absent", "x"}}),
            write_json(whole));
}

TEST(FindUrl, DepthFirstInKeyOrder) {
  const struct {
    const char* reply;
    std::optional<std::string> url;
  } cases[] = {
      {R"({"url": 5, "images": [{"url": "A"}]})", "A"},
      {R"({"output": {"url": "O"}, "file": {"url": "F"}})", "F"},
      {R"({"b": {"url": "B"}, "a": {"url": "A"}})", "A"},
      {R"({"zz": {"url": "Z"}, "output": {"url": "O"}})", "O"},
      {R"({"audio": "B"})", std::nullopt},
      {R"([{"x": 1}, {"url": "U"}])", "U"},
      {R"({"url": ""})", ""},
      {R"({"audio": {"x": 1}, "a": [{"url": "deep"}]})", "deep"},
      {R"("https://x")", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_url(Json::parse(c.reply)), c.url) << c.reply;
}

TEST(DataUrls, DecodedLocally) {
  const struct {
    const char* url;
    std::optional<std::string> bytes;  // none: fails
  } cases[] = {
      {"data:text/plain,hello", "hello"},
      {"data:,a%20b", "a%20b"},
      {"data:image/png;base64,aGk=", "hi"},
      {"data:;base64,  aGk=\n", "hi"},
      {"data:x;base64x,aGk=", "hi"},
      {"data:image/png;base64,aGk", std::nullopt},
      {"data:image/png;base64,aG\nk=", std::nullopt},
      {"data:image/png;base64,a*k=", std::nullopt},
      {"data:image/png;base64,aGl=", std::nullopt},  // bits left over
      {"data:image/png;base64,", ""},
  };
  for (const auto& c : cases) {
    auto got = fetch_bytes({}, c.url);
    ASSERT_EQ(got.ok(), c.bytes.has_value()) << c.url;
    if (c.bytes) EXPECT_EQ(got.value(), *c.bytes) << c.url;
    else EXPECT_EQ(got.error().rfind("Base64 invalide", 0), 0u) << got.error();
  }
  // Without a comma the URL is malformed, which is a separate message from bad base64.
  EXPECT_EQ(fetch_bytes({}, "data:image/png;base64").error(), "Adresse data: invalide");
}

TEST(DataUrls, EncodeRoundTrip) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += char(i);
  // Lengths 0 to 4 and 255, 256 cover each remainder modulo 3, so every padding case is
  // round-tripped.
  for (std::size_t n : {0, 1, 2, 3, 4, 255, 256}) {
    const std::string url = data_url("image/png", bytes.substr(0, n));
    EXPECT_EQ(fetch_bytes({}, url).value(), bytes.substr(0, n));
  }
  EXPECT_EQ(data_url("image/png", "hi"), "data:image/png;base64,aGk=");
}

TEST(ImageFromBody, OnlyImageDataUrls) {
  // Only a string starting with the exact lowercase "data:image/" passes, even with nothing after
  // it. It comes back unchanged.
  EXPECT_EQ(image_from_body(Json{{"image", "data:image/"}}).value(), "data:image/");
  EXPECT_EQ(image_from_body(Json{{"image", "data:image/png;base64,aGk="}}).value(),
            "data:image/png;base64,aGk=");
  for (const Json& body : {Json{{"image", "data:Image/png;base64,aGk="}}, Json{{"image", 5}},
                           Json(), Json{{"images", "data:image/png"}}}) {
    auto got = image_from_body(body);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Image manquante.");
  }
}

}  // namespace
}  // namespace tw
