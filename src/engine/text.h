#pragma once
// UTF-8 text helpers: lengths and cuts count code points, not bytes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

inline constexpr char32_t kBadCodePoint = 0xFFFFFFFF;

// Decodes the code point starting at s[i] and advances i past it; an invalid
// sequence (overlong, surrogate, out of range, cut short) advances by its longest
// valid prefix, at least one byte, and gives kBadCodePoint.
char32_t next_code_point(std::string_view s, std::size_t& i);

bool is_valid_utf8(std::string_view s);

// The code point c (below 0x110000) as UTF-8, after out.
void append_utf8(std::string& out, char32_t c);

// An environment variable counts only when it is set and holds valid UTF-8.
std::optional<std::string> env_text(const char* name);

// Each invalid sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view s);

// Leading and trailing Unicode White_Space removed; white space inside stays.
std::string trim(std::string_view s);
// The same as a view into s, for texts too large to copy.
std::string_view trimmed(std::string_view s);

// ASCII letters lower-cased, every other byte kept (header names, schemes, hosts),
// whatever the process's locale.
std::string ascii_lower(std::string_view s);
char ascii_lower(char c);
// A-Z, a-z or 0-9, whatever the process's locale.
bool ascii_alnum(unsigned char c);
// Equal but for the case of ASCII letters.
bool same_ascii(std::string_view a, std::string_view b);
// Spaces and tabs at either end removed, as HTTP trims a header's value.
std::string_view trimmed_blanks(std::string_view s);

// The first n code points of a valid UTF-8 text (the whole text when shorter).
std::string first_chars(std::string_view s, std::size_t n);

// An input as a message may quote it: valid UTF-8, cut after kQuotedChars code
// points with "…" added, so that no reply echoes a huge input whole.
inline constexpr std::size_t kQuotedChars = 200;
std::string quoted_input(std::string_view s);

// Every `from` in text replaced by `to`, left to right; what `to` brings is not searched.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// Whether the text holds a control character (C0, DEL or C1): such a text must
// never reach a header or a file name.
bool has_control_chars(std::string_view s);

}  // namespace tw
