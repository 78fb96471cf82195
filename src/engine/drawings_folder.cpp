/*
 * Finds where drawings are saved and writes one there. The folder is worked out from the
 * environment on each call, and the file name is a sanitized body field plus the current time. The
 * file is created exclusively, with a numbered suffix when the name is taken. route_perso_sauver
 * runs these steps in order: decode the image, make the folder, create the file.
 */
#include "engine/drawings_folder.h"


#include <cerrno>
#include <chrono>
#include <optional>

#include "engine/body.h"
#include "engine/fal_client.h"
#include "engine/disk.h"
#include "engine/os_error.h"
#include "engine/text.h"

namespace tw {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxNameChars = 40;

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// OneDrive and OneDriveConsumer are tried first, each only when its Documents folder exists. Then
// USERPROFILE is used, or HOME when that is unset, preferring its OneDrive/Documents when present.
// Nothing is returned when no home variable is set, which sends drawings_dir to the engine's own
// folder.
std::optional<fs::path> documents_dir() {
  for (const char* name : {"OneDrive", "OneDriveConsumer"}) {
    auto root = env_text(name);
    if (root && is_dir(fs::path(*root) / "Documents")) return fs::path(*root) / "Documents";
  }
  auto home = env_text("USERPROFILE");
  if (!home) home = env_text("HOME");
  if (!home) return std::nullopt;
  fs::path onedrive = fs::path(*home) / "OneDrive" / "Documents";
  return is_dir(onedrive) ? onedrive : fs::path(*home) / "Documents";
}

std::uint64_t now_millis() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock set before the epoch gives 0 rather than a wrapped huge value.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

fs::path drawings_dir(const fs::path& dir) {
  auto documents = documents_dir();
  if (!documents) return dir / "dessins";
  return *documents / "Tarnwick" / "Dessins";
}

std::string drawing_name(const Json& body) {
  const Json* name = body.is_object() && body.contains("name") ? &body["name"] : nullptr;
  if (!name || !name->is_string()) return "dessin";
  std::string out;
  // Each code point gives one character: kept when ASCII letter, digit or "-",
  // else "_" (so "/", "\\" and "." never reach the file name).
  for (unsigned char c : first_chars(name->get<std::string>(), kMaxNameChars)) {
    // UTF-8 continuation bytes are skipped, so a multibyte character yields one "_" from its lead
    // byte: "Élan" becomes "_lan".
    if ((c & 0xC0) == 0x80) continue;
    out += ascii_alnum(c) || c == '-' ? static_cast<char>(c) : '_';
  }
  return out.empty() ? "dessin" : out;
}

Result<fs::path> create_drawing_file(const fs::path& folder, const std::string& stem, const std::string& bytes) {
  for (unsigned n = 1;; ++n) {
    // Example: stem "chat_1700" tries chat_1700.png, then chat_1700_2.png, then chat_1700_3.png;
    // any write error other than a taken name stops the search.
    fs::path path = folder / (n == 1 ? stem + ".png" : stem + "_" + std::to_string(n) + ".png");
    auto created = write_new(path, bytes);
    if (!created.ok()) return created.err();
    if (created.value()) return path;
  }
}

ApiReply route_perso_sauver(const AppState& state, const Json& body) {
  auto image = image_from_body(body);
  if (!image.ok()) return image.err();
  auto bytes = decode_data_url(image.value());
  if (!bytes.ok()) return bytes.err();
  fs::path folder = drawings_dir(state.dir);
  // Every failure below is prefixed with the folder, so the user sees where the save was
  // attempted.
  const std::string where = "Dessin non enregistré dans « " + lossy_utf8(folder.string()) + " » : ";
  if (Status made = make_folder(folder); !made.ok()) return Err{where + made.error()};
  auto path = create_drawing_file(folder, drawing_name(body) + "_" + std::to_string(now_millis()), bytes.value());
  if (!path.ok()) return Err{where + path.error()};
  return Json{{"path", lossy_utf8(path.value().string())}};
}

}  // namespace tw
