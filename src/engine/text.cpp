/*
 * UTF-8 text helpers built on one strict decoder, next_code_point. Validity checks, lossy repair,
 * Unicode trimming, character counting and control detection all walk a string through it, one
 * code point at a time. A byte that cannot be decoded counts as one step and is never read as
 * white space. The case and letter helpers look only at ASCII bytes, so every other byte passes
 * through them unchanged.
 */
#include "engine/text.h"

#include <algorithm>
#include <cstdlib>

namespace tw {
namespace {

char lower_letter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

// Precondition: i < s.size(). On success, i moves past the whole sequence; for example C3 A9 gives
// (0x03 << 6) | 0x29 = 0xE9. A bad lead byte costs one byte, while a bad or missing continuation
// byte leaves i on that byte, so the next call starts decoding there.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0, C1 and lead bytes above F4 are rejected here, because they can only start overlong forms
  // or values past the code point range.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return kBadCodePoint;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size()) return kBadCodePoint;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < lo || b > hi) return kBadCodePoint;
    lo = 0x80, hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and a value that is not valid UTF-8 both give nullopt, so callers cannot
  // tell these two cases apart.
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (next_code_point(s, i) == kBadCodePoint) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    // Each failed step becomes one three-byte replacement sequence. "a\xFFb" keeps a and b around
    // one sequence, and a lone trailing "\xC3" also becomes one.
    if (next_code_point(s, i) == kBadCodePoint) out += "\xEF\xBF\xBD";
    else out.append(s.substr(start, i - start));
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_letter(c);
  return out;
}

char ascii_lower(char c) { return lower_letter(c); }

bool ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool same_ascii(std::string_view a, std::string_view b) {
  // Passing both end iterators makes strings of different lengths compare unequal, instead of
  // reading past the shorter one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return lower_letter(x) == lower_letter(y); });
}

// Only spaces and tabs are stripped here, unlike trimmed, which strips Unicode white space.
std::string_view trimmed_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string trim(std::string_view s) { return std::string(trimmed(s)); }

std::string_view trimmed(std::string_view s) {
  // begin and end mark the first byte and the end of the last code point that is not white space.
  // For "  é" followed by a no-break space, the result is "é".
  std::size_t begin = s.size(), end = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t start = i;
    const char32_t c = next_code_point(s, i);
    if (c == kBadCodePoint || !is_white_space(c)) {
      if (begin == s.size()) begin = start;
      end = i;
    }
  }
  // An empty string, or one made only of white space, never moves begin, so the result is an empty
  // view.
  if (begin >= end) return {};
  return s.substr(begin, end - begin);
}

std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  // The count is in decoding steps, so an undecodable byte counts as one character; n = 0 gives an
  // empty string.
  for (std::size_t count = 0; count < n && i < s.size(); ++count) next_code_point(s, i);
  return std::string(s.substr(0, i));
}

std::string quoted_input(std::string_view s) {
  const std::string head = first_chars(s, kQuotedChars);
  std::string out = lossy_utf8(head);
  // The ellipsis is added only when the cut dropped bytes, which is checked by comparing byte
  // sizes.
  if (head.size() < s.size()) out += "…";
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  // The search resumes after the inserted text, so replacing "a" with "aa" ends instead of
  // matching its own output.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

bool has_control_chars(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = next_code_point(s, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace tw
