/*
 * Finds entries by binary search over the entry table, which must be sorted by key. It
 * decompresses an entry from the shared blob into a string of its recorded size. Free functions
 * map request paths to keys and keys to MIME types.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tw {

const AssetEntry* AssetTable::find(std::string_view key) const {
  // lower_bound lands on the first entry not below key, so a miss shows up either as end or as an
  // entry with a different key.
  auto it = std::ranges::lower_bound(entries_, key, {}, &AssetEntry::key);
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::read(const AssetEntry& entry) const {
  // The buffer is sized from the recorded original size, and Brotli reports in size how many bytes
  // it wrote.
  std::string out(entry.size, '\0');
  std::size_t size = out.size();
  auto result = BrotliDecoderDecompress(entry.stored, blob_ + entry.offset, &size,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // Output that decodes to more or fewer bytes than recorded reads as none, so a truncated entry
  // never passes as whole.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) return std::nullopt;
  return out;
}

std::optional<std::string> AssetTable::read(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return read(*entry);
}

std::string_view page_key(std::string_view path) {
  // Any other path is used as the key as it stands, leading slash included.
  if (path.empty() || path == "/") return "/index.html";
  return path;
}

std::string_view asset_mime(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},
      {".mp3", "audio/mpeg"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The first suffix that matches wins. Each extension starts with a dot, so "a.mjs" does not
  // match ".js", and an unknown extension gets octet-stream.
  for (const auto& [ext, mime] : types)
    if (key.ends_with(ext)) return mime;
  return "application/octet-stream";
}

}  // namespace tw
