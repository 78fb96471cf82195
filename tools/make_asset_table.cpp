// Build-time tool: compresses a folder's files with Brotli into one blob and writes
// the C++ table that indexes it, with the SHA-256 digests of the scripts.
//
//   make_asset_table <table-name> <root> <out.cpp> <out.bin> [--join PAGE=BUNDLE] <file>...
//
// Files are given relative to <root>; keys are those paths with a leading "/". A file
// given as <key>=<path> is read from that path and served under that key (bundles of
// installed packages).
// With --join, the page's script tags that load files of the bundle's folder are
// served as a few tags loading the parts of BUNDLE (BUNDLE-1.js, BUNDLE-2.js...),
// which hold those scripts joined in the page's order, written in ASCII: a few
// requests and compiles instead of one per file. The files themselves stay in
// the table as they are.
#include "engine/text.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  std::size_t offset = 0;
  std::size_t stored = 0;
  std::size_t size = 0;
  std::string digest;  // empty unless a script
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool is_text(const std::string& key) {
  for (const char* ext : {".html", ".js", ".css", ".json", ".svg", ".txt", ".md"})
    if (key.ends_with(ext)) return true;
  return false;
}

bool is_script(const std::string& key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

std::string brotli(const std::string& data, bool text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli compression failed");
  out.resize(size);
  return out;
}

// "'sha256-" + standard base64 of the SHA-256 + "'"
std::string sha256_source(const std::string& data) {
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(data.data(), data.size(), hash, &length, EVP_sha256(), nullptr))
    throw std::runtime_error("sha256 failed");
  std::string b64(4 * ((length + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), hash, length);
  b64.resize(n);
  return "'sha256-" + b64 + "'";
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string asm_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

void write_if_changed(const fs::path& path, const std::string& content) {
  if (fs::exists(path)) {
    if (read_file(path) == content) return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

struct Joined {
  std::string page;
  std::vector<std::pair<std::string, std::string>> parts;  // key, scripts
};

// `<script src="SRC"></script>` alone on its line: SRC, else empty.
std::string script_src(const std::string& line) {
  static const std::string open = "<script src=\"", close = "\"></script>";
  const auto first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line.compare(first, open.size(), open) != 0) return {};
  const auto end = line.find('"', first + open.size());
  if (end == std::string::npos || line.compare(end, close.size(), close) != 0) return {};
  if (line.find_first_not_of(" \t\r", end + close.size()) != std::string::npos) return {};
  return line.substr(first + open.size(), end - first - open.size());
}

// Non-ASCII characters as \u escapes (a pair for those beyond the BMP), the same
// characters in strings, patterns and comments: the browser decodes an all-ASCII
// script straight into one-byte text, where a few accents made the whole of it
// two-byte.
std::string ascii_escaped(const std::string& utf8, const std::string& name) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t cp = tw::next_code_point(utf8, i);
    if (cp == tw::kBadCodePoint) throw std::runtime_error(name + ": not UTF-8");
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    // "\\é" would become a backslash and a "u"
    if (!out.empty() && out.back() == '\\') throw std::runtime_error(name + ": a backslash before a non-ASCII character");
    char buf[16];
    if (cp < 0x10000) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
    } else {
      const char32_t v = cp - 0x10000;
      std::snprintf(buf, sizeof buf, "\\u%04X\\u%04X", static_cast<unsigned>(0xd800 + (v >> 10)),
                    static_cast<unsigned>(0xdc00 + (v & 0x3ff)));
    }
    out += buf;
  }
  return out;
}

// The joined scripts come in this many parts of about the same size: the browser
// compiles each on a background thread as it arrives, side by side, where one
// bundle kept the page waiting on a single thread. Three opened the editor a
// little sooner than two (less side by side) and four (more requests waiting
// for one of the browser's six connections to an origin).
constexpr std::size_t kJoinedParts = 3;

// "editor/editor.js", 2 -> "editor/editor-2.js"
std::string part_key(const std::string& bundle_key, std::size_t n) {
  const fs::path key(bundle_key);
  return (key.parent_path() / (key.stem().string() + "-" + std::to_string(n) + key.extension().string()))
      .generic_string();
}

// Classic scripts share one global scope, so joined in order they run as the
// separate tags did; each keeps a line naming its file, for stack traces.
Joined join_scripts(const fs::path& root, const std::string& page, const std::string& bundle_key) {
  const std::string folder = fs::path(bundle_key).parent_path().generic_string() + "/";
  std::vector<std::string> before, after, scripts;
  std::size_t total = 0;
  std::istringstream lines(read_file(root / page));
  for (std::string line; std::getline(lines, line);) {
    const std::string src = script_src(line);
    if (src.empty() || !src.starts_with(folder)) {
      (scripts.empty() ? before : after).push_back(line);
      continue;
    }
    scripts.push_back("// " + src + "\n" + ascii_escaped(read_file(root / src), src) + "\n");
    total += scripts.back().size();
  }
  Joined out;
  for (const std::string& script : scripts) {
    if (out.parts.empty() || (out.parts.back().second.size() * kJoinedParts >= total && out.parts.size() < kJoinedParts))
      out.parts.emplace_back(part_key(bundle_key, out.parts.size() + 1), std::string());
    out.parts.back().second += script;
  }
  for (const std::string& line : before) out.page += line + "\n";
  for (const auto& [key, bundle] : out.parts) out.page += "<script src=\"" + key + "\"></script>\n";
  for (const std::string& line : after) out.page += line + "\n";
  return out;
}

std::string table_source(const std::string& name, const fs::path& blob, const std::string& blob_bytes,
                         const std::vector<Entry>& entries) {
  const std::string symbol = "tw_asset_blob_" + name;
  std::ostringstream cpp;
  // The blob's digest makes the source change whenever the blob does, so no
  // compiler cache can hand back an object holding older bytes.
  cpp << "// Generated by make_asset_table; do not edit.\n"
      << "// blob " << sha256_source(blob_bytes) << "\n"
      << "#include \"assets/asset_table.h\"\n\n"
      << "__asm__(\".section .rodata\\n.balign 16\\n.global " << symbol << "\\n.hidden " << symbol
      << "\\n" << symbol << ":\\n.incbin \" " << cpp_string("\"" + asm_escape(blob.string()) + "\"")
      << " \"\\n.byte 0\\n.previous\\n\");\n"
      << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
      << "namespace tw {\nnamespace {\n"
      << "const AssetEntry entries[] = {\n";
  for (const Entry& e : entries)
    cpp << "    {" << cpp_string(e.key) << ", " << e.offset << "u, " << e.stored << "u, " << e.size
        << "u},\n";
  if (entries.empty()) cpp << "    {\"\", 0u, 0u, 0u},\n";
  cpp << "};\n"
      << "const ScriptDigest digests[] = {\n";
  std::size_t scripts = 0;
  for (const Entry& e : entries) {
    if (e.digest.empty()) continue;
    cpp << "    {" << cpp_string(e.key) << ", " << cpp_string(e.digest) << "},\n";
    ++scripts;
  }
  if (scripts == 0) cpp << "    {\"\", \"\"},\n";
  cpp << "};\n}  // namespace\n\n"
      << "const AssetTable& " << name << "() {\n"
      << "  static const AssetTable table{std::span(entries, " << entries.size() << "u), std::span(digests, "
      << scripts << "u), " << symbol << "};\n"
      << "  return table;\n}\n}  // namespace tw\n";
  return cpp.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: make_asset_table <table-name> <root> <out.cpp> <out.bin> <file>...\n";
    return 2;
  }
  try {
    const std::string name = argv[1];
    const fs::path root = argv[2];
    const fs::path out_cpp = argv[3];
    const fs::path out_bin = argv[4];
    std::vector<std::string> files(argv + 5, argv + argc);
    std::string join_page, join_bundle;
    if (!files.empty() && files[0] == "--join") {
      if (files.size() < 2 || files[1].find('=') == std::string::npos) throw std::runtime_error("--join takes PAGE=BUNDLE");
      join_page = files[1].substr(0, files[1].find('='));
      join_bundle = files[1].substr(files[1].find('=') + 1);
      files.erase(files.begin(), files.begin() + 2);
    }
    std::map<std::string, std::string> made;
    if (!join_page.empty()) {
      Joined joined = join_scripts(root, join_page, join_bundle);
      made[join_page] = std::move(joined.page);
      for (auto& [key, bundle] : joined.parts) {
        files.push_back(key);
        made[key] = std::move(bundle);
      }
    }
    std::ranges::sort(files);
    files.erase(std::unique(files.begin(), files.end()), files.end());

    std::vector<Entry> entries;
    std::string blob;
    for (const std::string& arg : files) {
      const std::size_t eq = arg.find('=');
      const std::string rel = arg.substr(0, eq);
      const auto it = made.find(rel);
      const std::string data = it != made.end() ? it->second
                               : read_file(eq == std::string::npos ? root / rel : fs::path(arg.substr(eq + 1)));
      Entry e;
      e.key = "/" + fs::path(rel).generic_string();
      const std::string packed = brotli(data, is_text(e.key));
      e.offset = blob.size();
      e.stored = packed.size();
      e.size = data.size();
      if (is_script(e.key)) e.digest = sha256_source(data);
      blob += packed;
      entries.push_back(std::move(e));
    }
    std::ranges::sort(entries, {}, &Entry::key);
    write_if_changed(out_bin, blob);
    write_if_changed(out_cpp, table_source(name, fs::absolute(out_bin), blob, entries));
  } catch (const std::exception& e) {
    std::cerr << "make_asset_table: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
