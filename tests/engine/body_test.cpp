/*
 * Tests the typed readers over a request body. Each reader reads one field and returns its
 * default, false, nullopt, an empty list or null when the field is absent, holds another JSON
 * type, or the body is not an object. Field names match case for case, and no reader converts
 * between types, so "30" is no number and 1 is no flag.
 */
#include "engine/body.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// "big" is 2^63, one past the int64 maximum, and "max" is that maximum. "three" and "exp" are
// whole values written in float form.
const Json kBody = Json::parse(R"({
  "prompt": " chat ", "empty": "", "n": 30, "f": 45.5, "neg": -7, "three": 3.0,
  "exp": 1e2, "big": 9223372036854775808, "max": 9223372036854775807,
  "text30": "30", "yes": true, "no": false, "one": 1, "truetext": "true",
  "nul": null, "list": [1, "a"], "obj": {"a": 1}
})");

TEST(BodyReaders, TextOnlyFromStrings) {
  // Whitespace is kept as sent.
  EXPECT_EQ(body_text(kBody, "prompt"), " chat ");  // trimming is the route's
  EXPECT_EQ(body_text(kBody, "empty", "def"), "");
  for (const char* name : {"n", "yes", "nul", "list", "obj", "absent", "Prompt"}) {
    EXPECT_EQ(body_text(kBody, name, "def"), "def") << name;
  }
}

TEST(BodyReaders, FlagOnlyFromBooleans) {
  EXPECT_TRUE(body_flag(kBody, "yes"));
  for (const char* name : {"no", "one", "truetext", "nul", "absent"}) {
    EXPECT_FALSE(body_flag(kBody, name)) << name;
  }
}

TEST(BodyReaders, NumberFromAnyJsonNumber) {
  EXPECT_EQ(body_number(kBody, "n", 0), 30);
  EXPECT_EQ(body_number(kBody, "f", 0), 45.5);
  EXPECT_EQ(body_number(kBody, "neg", 0), -7);
  // Any JSON number reads as a double, so 2^63 comes through here even though body_integer refuses
  // it.
  EXPECT_EQ(body_number(kBody, "big", 0), 9223372036854775808.0);
  for (const char* name : {"text30", "nul", "yes", "absent"}) {
    EXPECT_EQ(body_number(kBody, name, 12.5), 12.5) << name;
  }
}

TEST(BodyReaders, IntegerOnlyWithoutFractionWithin64Bits) {
  EXPECT_EQ(body_integer(kBody, "neg"), -7);
  EXPECT_EQ(body_integer(kBody, "n"), 30);
  EXPECT_EQ(body_integer(kBody, "max"), 9223372036854775807);
  // Only integer-typed JSON within int64 passes: 3.0 and 1e2 are parsed as floats and refused
  // although they are whole, and 2^63 overflows.
  for (const char* name : {"three", "exp", "f", "big", "text30", "nul", "absent"}) {
    EXPECT_EQ(body_integer(kBody, name), std::nullopt) << name;
  }
}

TEST(BodyReaders, ListAndValue) {
  // The list keeps mixed element types as they are; an object in the field gives an empty list.
  EXPECT_EQ(body_list(kBody, "list"), (std::vector<Json>{1, "a"}));
  EXPECT_TRUE(body_list(kBody, "obj").empty());
  EXPECT_EQ(body_value(kBody, "obj"), Json({{"a", 1}}));
  EXPECT_TRUE(body_value(kBody, "absent").is_null());
}

TEST(BodyReaders, ABodyThatIsNoObjectReadsAsAllAbsent) {
  // Null, array, string, number and boolean bodies.
  for (const Json& body : {Json(), Json::array({"prompt"}), Json("prompt"), Json(3), Json(true)}) {
    EXPECT_EQ(body_text(body, "prompt", "def"), "def");
    EXPECT_FALSE(body_flag(body, "prompt"));
    EXPECT_EQ(body_number(body, "prompt", 2), 2);
    EXPECT_EQ(body_integer(body, "prompt"), std::nullopt);
    EXPECT_TRUE(body_list(body, "prompt").empty());
    EXPECT_TRUE(body_value(body, "prompt").is_null());
  }
}

}  // namespace
}  // namespace tw
