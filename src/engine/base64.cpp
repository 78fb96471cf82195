/*
 * Encodes bytes to padded base64. Decodes only the canonical padded form, through a 256-entry
 * reverse table built at compile time from the alphabet.
 */
#include "engine/base64.h"

#include <array>

namespace tw {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, '=' included, maps to -1, which decode reports as an unexpected
// symbol.
constexpr std::array<signed char, 256> make_values() {
  std::array<signed char, 256> values{};
  values.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  }
  return values;
}
constexpr auto kValues = make_values();

Err bad_symbol(std::size_t offset) {
  return Err{"Base64 invalide : symbole inattendu à la position " + std::to_string(offset) + "."};
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                       (unsigned char)bytes[i + 2];
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One leftover byte gives two symbols and "==", two give three and "=". For example, "M" packs
  // to 0x4D0000 and yields "TQ==".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned n = (unsigned char)bytes[i] << 16;
    if (rest == 2) n |= (unsigned char)bytes[i + 1] << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return Err{"Base64 invalide : longueur de " + std::to_string(text.size()) +
               " caractères, pas un multiple de 4."};
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the final quartet may count fill: "xx==" gives 2 and "xxx=" gives 1. An '=' in any
    // other place is checked as a symbol and refused.
    const int fill = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
    unsigned n = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (k >= 4 - fill) continue;
      const int v = kValues[static_cast<unsigned char>(c)];
      if (v < 0) return bad_symbol(i + k);
      n |= unsigned(v) << (18 - 6 * k);
    }
    // Bits below the last byte must be zero, or the text is not the canonical form.
    if ((fill == 1 && (n & 0xFF)) || (fill == 2 && (n & 0xFFFF))) return bad_symbol(i + 3 - fill);
    out += char(n >> 16);
    if (fill < 2) out += char((n >> 8) & 0xFF);
    if (fill < 1) out += char(n & 0xFF);
  }
  return out;
}

}  // namespace tw
