// The pages and icons compiled into the executable: each file Brotli-compressed,
// looked up by its key ("/index.html") and decompressed each time it is served.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tw {

struct AssetEntry {
  std::string_view key;  // path below the folder, with a leading "/"
  std::size_t offset;    // into the table's blob
  std::size_t stored;    // compressed size
  std::size_t size;      // original size
};

// SHA-256 of a script's content, as "'sha256-<base64>'".
struct ScriptDigest {
  std::string_view key;
  std::string_view digest;
};

class AssetTable {
 public:
  AssetTable(std::span<const AssetEntry> entries, std::span<const ScriptDigest> digests,
             const unsigned char* blob)
      : entries_(entries), digests_(digests), blob_(blob) {}

  std::span<const AssetEntry> entries() const { return entries_; }
  std::span<const ScriptDigest> script_digests() const { return digests_; }
  const AssetEntry* find(std::string_view key) const;
  // The entry's original bytes; none only if the stored stream is damaged.
  std::optional<std::string> read(const AssetEntry& entry) const;
  std::optional<std::string> read(std::string_view key) const;

 private:
  std::span<const AssetEntry> entries_;
  std::span<const ScriptDigest> digests_;
  const unsigned char* blob_;
};

// web/: the pages, their scripts, styles and fonts.
const AssetTable& web_assets();
// icons/: the window icons.
const AssetTable& icon_assets();

// The key a request path names: "/" and "" name the start page "/index.html".
std::string_view page_key(std::string_view path);
// The MIME type served for a key, from its extension.
std::string_view asset_mime(std::string_view key);

}  // namespace tw
