// What a request body may cost once parsed, and its parse errors.
#include "engine/json_body.h"

#include <gtest/gtest.h>

#include "engine/text.h"

namespace tw {
namespace {

// `count` copies of `item` in an array.
std::string array_of(const std::string& item, std::size_t count) {
  std::string text = "[";
  text.reserve(count * (item.size() + 1) + 1);
  for (std::size_t i = 0; i < count; ++i) text += (i ? "," : "") + item;
  return text + "]";
}

TEST(JsonBody, ValuesThatWouldCostFarMoreThanTheTextAreRefused) {
  const std::string refused = "JSON trop coûteux à lire : ses valeurs prendraient plus du double de sa taille.";
  for (const char* item : {"1", "[]", "{}", "\"\"", "null", R"({"a":1})"}) {
    auto parsed = parse_json_body(array_of(item, 4 << 20));
    ASSERT_FALSE(parsed.ok()) << item;
    EXPECT_EQ(parsed.error(), refused) << item;
  }
}

TEST(JsonBody, RealBodiesStayWellUnderTheBound) {
  const std::string picture = "data:image/png;base64," + std::string(24 << 20, 'A');
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a picture as a data URL", R"({"image":")" + picture + R"(","mask":")" + picture + R"("})"},
      {"a record of many numbers", R"({"data":{"mesh":)" + array_of("-123.456", 300'000) + "}}"},
      {"many small objects", array_of(R"({"x":12.5,"y":-3,"name":"os_bras"})", 20'000)},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_body(c.text);
    EXPECT_TRUE(parsed.ok()) << c.what << ": " << (parsed.ok() ? "" : parsed.error());
  }
}

// Long strings are cut out of the text for the lexer and put back in their place,
// keys, escapes and faults left to it.
TEST(JsonBody, LongStringsComeBackWhereTheyWere) {
  const std::string a(70000, 'a'), b = std::string(70000, 'b') + "é";
  const std::string escaped = std::string(70000, 'c') + "\\n";
  const std::vector<std::string> texts = {
      "\"" + a + "\"",
      R"({")" + a + R"(" : ")" + b + R"(", "k": [1, ")" + a + R"(", "", {"x": ")" + escaped + R"("}], "z": ")" + b + R"("})",
  };
  for (const std::string& text : texts) {
    auto parsed = parse_json_body(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed.value(), Json::parse(text));
  }
  for (const std::string& bad : {"[\"" + a + "\x01\"]", "[\"" + a + "\xFF\"]", "[\"" + a + "\"", "[\"" + a + "\" \"x\"]"}) {
    EXPECT_FALSE(parse_json_body(bad).ok());
  }
}

// Both parsers: a request body's, and the one of files and service replies.
TEST(JsonBody, AHugeBadTokenIsQuotedCut) {
  for (const std::string& text : {"\"" + std::string(1 << 20, 'a'), "[" + std::string(1 << 20, '7') + "x"}) {
    for (const Result<Json>& parsed : {parse_json_body(text), parse_json(text)}) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_LE(parsed.error().size(), kQuotedChars * 4 + 3);
      EXPECT_TRUE(parsed.error().ends_with("…")) << parsed.error();
    }
  }
}

}  // namespace
}  // namespace tw
