// The embedded tables hold every file of their folder (and web/ the package bundles
// served with it), byte for byte, and the digest of every script.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <vector>
#include <sstream>

#include "assets/asset_table.h"
#include "engine/text.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = TARNWICK_SOURCE_DIR;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool hidden(const fs::path& rel) {
  for (const auto& part : rel)
    if (part.string().starts_with(".")) return true;
  return false;
}

// key -> bytes for every visible file below `folder`
std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    const fs::path rel = fs::relative(item.path(), folder);
    if (!item.is_regular_file() || hidden(rel)) continue;
    files["/" + rel.generic_string()] = file_bytes(item.path());
  }
  return files;
}

// key -> bytes of the package bundles served with web/, given as "key=file|key=file".
std::map<std::string, std::string> vendor_files() {
  std::map<std::string, std::string> files;
  std::istringstream list(TARNWICK_WEB_VENDOR);
  for (std::string item; std::getline(list, item, '|');) {
    const std::size_t eq = item.find('=');
    files["/" + item.substr(0, eq)] = file_bytes(item.substr(eq + 1));
  }
  return files;
}

std::string sha256_source(const std::string& data) {
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), hash, &length, EVP_sha256(), nullptr);
  std::string b64(64, '\0');
  b64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), hash, length));
  return "'sha256-" + b64 + "'";
}

struct Table {
  const char* folder;
  const tw::AssetTable& (*table)();
  bool vendor = false;
};

std::map<std::string, std::string> table_files(const Table& t) {
  auto files = folder_files(kSource / t.folder);
  if (t.vendor) files.merge(vendor_files());
  return files;
}

class AssetTables : public testing::TestWithParam<Table> {};

// The editor page is served with its scripts joined into a few parts (see below).
constexpr const char* kJoinedPage = "/index.html";
const std::vector<std::string> kParts{"/editor/editor-1.js", "/editor/editor-2.js", "/editor/editor-3.js"};

TEST_P(AssetTables, HoldEveryFileOfTheirFolderUnchanged) {
  const tw::AssetTable& table = GetParam().table();
  const bool web = std::string(GetParam().folder) == "web";
  const auto files = table_files(GetParam());
  std::set<std::string> keys;
  for (const tw::AssetEntry& entry : table.entries()) keys.insert(std::string(entry.key));
  std::set<std::string> expected;
  for (const auto& [key, bytes] : files) expected.insert(key);
  if (web) expected.insert(kParts.begin(), kParts.end());
  EXPECT_EQ(keys, expected);
  for (const auto& [key, bytes] : files) {
    if (web && key == kJoinedPage) continue;
    std::optional<std::string> stored = table.read(key);
    ASSERT_TRUE(stored) << key;
    EXPECT_TRUE(*stored == bytes) << key << " differs after decompression";
    const tw::AssetEntry* entry = table.find(key);
    if (bytes.size() > 4096 && !key.ends_with(".woff2") && !key.ends_with(".png")) {
      EXPECT_LT(entry->stored, entry->size) << key << " is not compressed";
    }
  }
}

TEST_P(AssetTables, RecordTheDigestOfEveryScript) {
  const tw::AssetTable& table = GetParam().table();
  std::map<std::string, std::string> digests;
  for (const tw::ScriptDigest& d : table.script_digests()) digests[std::string(d.key)] = d.digest;
  std::map<std::string, std::string> expected;
  for (const auto& [key, bytes] : table_files(GetParam()))
    if (key.ends_with(".js")) expected[key] = sha256_source(bytes);
  if (std::string(GetParam().folder) == "web")
    for (const std::string& part : kParts) expected[part] = sha256_source(*table.read(part));
  EXPECT_EQ(digests, expected);
  for (const auto& [key, digest] : digests) EXPECT_EQ(digest.size(), 53u) << key;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The editor's scripts, in the page's order.
std::vector<std::string> editor_scripts(const std::string& page) {
  std::vector<std::string> found;
  const std::string open = "<script src=\"editor/";
  for (const std::string& line : lines_of(page)) {
    const auto at = line.find(open);
    if (at == std::string::npos) continue;
    const auto start = at + open.size() - 7;
    found.push_back(line.substr(start, line.find('"', start) - start));
  }
  return found;
}

// Every \uXXXX (a surrogate pair as one character) as the UTF-8 it stands for.
std::string unescaped(const std::string& text) {
  static const std::regex escape(R"(\\u([dD][89abAB][0-9a-fA-F]{2})\\u([dD][c-fC-F][0-9a-fA-F]{2})|\\u([0-9a-fA-F]{4}))");
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), escape), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    const auto hex = [&](int group) { return static_cast<char32_t>(std::stoul((*it)[group].str(), nullptr, 16)); };
    tw::append_utf8(out, (*it)[3].matched ? hex(3) : 0x10000 + ((hex(1) - 0xd800) << 10) + (hex(2) - 0xdc00));
    last = (*it)[0].second;
  }
  out.append(last, text.cend());
  return out;
}

// A few requests instead of one per script: the served page loads the parts in
// place of its first editor script and no other, and the parts, in that order,
// hold every script of the source page whole, in the page's order, their
// non-ASCII characters written as escapes. None is much larger than its share,
// so they compile side by side. The rest of the page is unchanged.
TEST(AssetTable, TheEditorPageLoadsItsScriptsJoined) {
  const std::string source = file_bytes(kSource / "web/index.html");
  const std::optional<std::string> page = tw::web_assets().read(kJoinedPage);
  ASSERT_TRUE(page);
  std::vector<std::string> served;
  for (const std::string& part : kParts) served.push_back(part.substr(1));
  EXPECT_EQ(editor_scripts(*page), served);
  std::string bundle;
  std::vector<std::size_t> sizes;
  for (const std::string& part : kParts) {
    const std::optional<std::string> bytes = tw::web_assets().read(part);
    ASSERT_TRUE(bytes) << part;
    bundle += *bytes;
    sizes.push_back(bytes->size());
  }
  for (const std::size_t size : sizes) EXPECT_LT(size * kParts.size(), bundle.size() * 3 / 2);
  EXPECT_TRUE(std::ranges::all_of(bundle, [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  const std::vector<std::string> scripts = editor_scripts(source);
  ASSERT_GT(scripts.size(), 100u);
  const std::string joined = unescaped(bundle);
  std::size_t at = 0;
  bool escaped = false;
  for (const std::string& script : scripts) {
    const std::string raw = file_bytes(kSource / "web" / script);
    escaped = escaped || std::ranges::any_of(raw, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const std::string bytes = unescaped(raw);
    const auto found = joined.find(bytes, at);
    ASSERT_NE(found, std::string::npos) << script << " is missing or out of order";
    at = found + bytes.size();
  }
  EXPECT_TRUE(escaped) << "no script has a non-ASCII character left to check";
  auto without_scripts = [](const std::string& text) {
    std::vector<std::string> kept;
    for (const std::string& line : lines_of(text))
      if (line.find("<script src=\"editor/") == std::string::npos) kept.push_back(line);
    return kept;
  };
  EXPECT_EQ(without_scripts(*page), without_scripts(source));
}

INSTANTIATE_TEST_SUITE_P(Folders, AssetTables,
                         testing::Values(Table{"web", tw::web_assets, true}, Table{"icons", tw::icon_assets}),
                         [](const auto& info) { return std::string(info.param.folder); });

TEST(AssetTable, WebHoldsThePagesAndIconsTheWindowSizes) {
  for (const char* key : {"/index.html", "/vendor/mediabunny.js"}) EXPECT_TRUE(tw::web_assets().find(key)) << key;
  for (const char* key : {"/32x32.png", "/48x48.png", "/64x64.png", "/128x128.png", "/128x128@2x.png"})
    EXPECT_TRUE(tw::icon_assets().find(key)) << key;
}

// The editor's worker is not part of the joined page: it and every script it loads
// are served on their own, under the paths it names (relative to its folder).
TEST(AssetTable, TheWorkerAndTheScriptsItLoadsAreServed) {
  const std::string worker = file_bytes(kSource / "web/editor/worker.js");
  const auto list = worker.substr(worker.find("importScripts("));
  const std::regex script("'([a-z_/]+\\.js)'");
  std::vector<std::string> keys{"/editor/worker.js"};
  for (std::sregex_iterator it(list.begin(), list.begin() + list.find(')'), script), end; it != end; ++it)
    keys.push_back("/editor/" + (*it)[1].str());
  EXPECT_GT(keys.size(), 4u);
  for (const std::string& key : keys) EXPECT_TRUE(tw::web_assets().find(key)) << key;
}

TEST(AssetTable, UnknownKeysAreNotFound) {
  for (const char* key : {"", "/", "index.html", "/INDEX.html", "/index.html/", "/../web/index.html"})
    EXPECT_FALSE(tw::web_assets().find(key)) << key;
}

TEST(AssetTable, RequestPathsNameKeysAndTypes) {
  EXPECT_EQ(tw::page_key("/"), "/index.html");
  EXPECT_EQ(tw::page_key(""), "/index.html");
  EXPECT_EQ(tw::page_key("/son.html"), "/son.html");
  const std::pair<const char*, const char*> types[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/editor/model.js", "text/javascript; charset=utf-8"},
      {"/fonts/fonts.css", "text/css; charset=utf-8"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/icon.png", "image/png"},
      {"/noise", "application/octet-stream"},
  };
  for (const auto& [key, mime] : types) EXPECT_EQ(tw::asset_mime(key), mime) << key;
}

}  // namespace
