#include "engine/text.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  mot  ", "mot"},
      {" \t\r\n\v\f ", ""},
      {"\u00A0\u2003\u3000clé\u2028\u0085", "clé"},
      {"a b\n c", "a b\n c"},
      {"\u200Bmot", "\u200Bmot"},  // zero width space is not white space
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(FirstChars, CountsCodePoints) {
  EXPECT_EQ(first_chars("ééé", 2), "éé");
  EXPECT_EQ(first_chars("ab", 600), "ab");
  EXPECT_EQ(first_chars("a😀b", 2), "a😀");
  EXPECT_EQ(first_chars("abc", 0), "");
}

TEST(QuotedInput, CutsLongInputsOnACodePointAndMarksTheCut) {
  const std::string long_name = std::string(kQuotedChars - 1, 'a') + "é" + "zzz";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"boom.mp3", "boom.mp3"},
      {std::string(kQuotedChars, 'a'), std::string(kQuotedChars, 'a')},
      {long_name, std::string(kQuotedChars - 1, 'a') + "é…"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {std::string(30 << 20, 'x'), std::string(kQuotedChars, 'x') + "…"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_input(c.in), c.out) << c.in.substr(0, 20);
}

TEST(LossyUtf8, EachInvalidSequenceBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain é", "plain é"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                     // cut short
      {"\xE2\x82" "x", r + "x"},       // cut short before an ASCII byte
      {"\xC0\xAF", r + r},             // overlong
      {"\xED\xA0\x80", r + r + r},     // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
  EXPECT_TRUE(is_valid_utf8("é😀"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
}

TEST(ControlChars, FoundAnywhere) {
  EXPECT_FALSE(has_control_chars("sk-ant-abc é"));
  for (const char* s : {"a\rb", "a\nb", "\x01", "a\x7F", "a\u0085b"}) {
    EXPECT_TRUE(has_control_chars(s)) << s;
  }
}

}  // namespace
}  // namespace tw
