/*
 * Tests the writer and reader of JSON texts. write_json sorts object keys by byte, writes
 * non-finite numbers as null, escapes quotes and control characters, replaces invalid UTF-8, and
 * gives a reply made with written_json back unchanged. parse_json reports failures with the
 * parser's own message and refuses nesting deeper than 128 levels.
 */
#include "engine/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tw {
namespace {

TEST(WriteJson, KeysInByteOrderWhateverTheInsertionOrder) {
  Json reply = Json::object();
  reply["ok"] = true;
  reply["claude_key"] = false;
  reply["Z"] = 1;
  reply["é"] = 2;  // bytes above ASCII sort last
  EXPECT_EQ(write_json(reply), R"({"Z":1,"claude_key":false,"ok":true,"é":2})");
}

TEST(WriteJson, NumbersTextsAndNesting) {
  // A float and an integer of the same value are written differently: 7.0 keeps its decimal point,
  // while 7 does not. NaN and infinity cannot be held in JSON, so both are written as null.
  const struct {
    Json value;
    const char* written;
  } cases[] = {
      {7.0, "7.0"},
      {7, "7"},
      {-0.5, "-0.5"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {"Tête \"à\" \\ claque\n\x01", R"("Tête \"à\" \\ claque\n\u0001")"},
      {Json::array({1, "a", nullptr, Json::object()}), R"([1,"a",null,{}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_json(c.value), c.written);
}

TEST(WriteJson, InvalidUtf8InATextIsReplacedNotThrown) {
  // The byte 0xFF is never valid UTF-8, so it becomes the replacement character U+FFFD (bytes EF
  // BF BD), and the a and b around it stay as they are.
  EXPECT_EQ(write_json(Json("a\xFF" "b")), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(WriteJson, PrettyUsesTwoSpaces) {
  // Keys are sorted here too, so a comes out before b even though b was given first.
  EXPECT_EQ(write_json_pretty(Json{{"b", 1}, {"a", {true}}}),
            "{\n  \"a\": [\n    true\n  ],\n  \"b\": 1\n}");
}

// A reply written beforehand is given back as it is; other bytes stay a value.
TEST(WriteJson, AWrittenReplyIsGivenBackAsItIs) {
  const std::string text = R"({"items":[{"file":"a.mp3","name":"é"}]})";
  EXPECT_EQ(write_json(written_json(text)), text);
  // Bytes that were not written beforehand come out as an object holding bytes and subtype, with
  // subtype null when none is given.
  EXPECT_EQ(write_json(Json::binary({1, 2})), R"({"bytes":[1,2],"subtype":null})");
  EXPECT_EQ(write_json(Json::binary({1, 2}, 7)), R"({"bytes":[1,2],"subtype":7})");
}

TEST(ParseJson, GarbageGivesTheParserMessage) {
  // Each text fails in its own way: a bare word, empty input, a cut-off object, a trailing comma,
  // two values in a row, and a byte that is not UTF-8 inside a string.
  for (const char* text : {"OK", "", "{\"a\":", "[1,]", "1 2", "\"\xFF\""}) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
  }
  EXPECT_EQ(parse_json("  [1, {\"a\": null}]\n").value(), Json::parse(R"([1,{"a":null}])"));
}

TEST(ParseJson, NestingDeeperThan128LevelsIsRefused) {
  const auto nested = [](int levels, char open, char close) {
    return std::string(levels, open) + std::string(levels, close);
  };
  // 128 levels is the deepest accepted, and 129 is the first depth refused.
  EXPECT_TRUE(parse_json(nested(128, '[', ']')).ok());
  auto deep = parse_json(nested(129, '[', ']'));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "JSON trop imbriqué (plus de 128 niveaux)");
  // A hundred thousand levels neither crash nor take long.
  EXPECT_FALSE(parse_json(nested(100000, '[', ']')).ok());
  // Nested objects count as levels just as arrays do, so 129 nested {"a": ...} are refused.
  std::string objects;
  for (int i = 0; i < 129; ++i) objects += "{\"a\":";
  objects += "1" + std::string(129, '}');
  EXPECT_FALSE(parse_json(objects).ok());
  // Brackets inside texts are not nesting.
  EXPECT_TRUE(parse_json("[\"" + std::string(500, '[') + "\\\"\"]").ok());
}

}  // namespace
}  // namespace tw
