#pragma once
// The engine's few ways of touching the disk, each durable and close-on-exec:
// folders, files written whole through a temporary file, renames that never
// replace. The sound library, the AI memory and the drawings all go through it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "engine/result.h"

namespace tw {

namespace fs = std::filesystem;

// Largest file the engine reads or downloads into memory: 300 MiB.
inline constexpr std::uint64_t kMaxFileBytes = 300ull * 1024 * 1024;

// An open file descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, so that a failing close is seen.
  Status close();

 private:
  int fd_ = -1;
};

// The steps a test can fail or stop the process at (see set_disk_hook).
enum class DiskStep { open, fsync, rename, remove };
// Returns 0 to let the step run, or an errno value it then fails with.
using DiskHook = int (*)(DiskStep step, const char* path);
// Test seam: every step of this module asks the hook first. Not for production use.
void set_disk_hook(DiskHook hook);
// Asks the hook about a step done outside this module; false with errno set when it fails.
bool disk_step(DiskStep step, const fs::path& path);

Status make_folder(const fs::path& folder);

// One of the engine's own files (the AI memory, the legacy key files, the sound
// library's journal and its sounds) opened for reading: without blocking (a pipe in
// its place never holds the caller), without following a link out of its folder,
// and checked on the opened descriptor as a regular file of at most `cap` bytes.
struct OwnFile {
  Fd fd;
  std::uint64_t size = 0;
};
// Anything else fails with a sentence (`too_big` past the cap), errno set: ENOENT when
// nothing is there, ELOOP for a link, EINVAL for what is no regular file, EFBIG past the cap.
Result<OwnFile> open_own_file(const fs::path& path, std::uint64_t cap, const char* too_big);
// The whole of such a file, its size first taken from the running route's memory
// ("Mémoire réservée pleine : …", errno ENOMEM, when it does not fit).
Result<std::string> read_own_file(const OwnFile& file, const char* too_big);
Result<std::string> read_own_file(const fs::path& path, std::uint64_t cap, const char* too_big);
// Reads the whole file, or fails with `too_big` when it holds more than `cap` bytes.
Result<std::string> read_fd(int fd, std::uint64_t cap, const char* too_big);
// Writes every byte to an open file.
Status write_all(int fd, std::string_view bytes);
// Makes the entries of a folder (a rename, a new file) durable; best effort.
void sync_folder(const fs::path& folder);

// What marks the temporary files this module writes: "<name>.tmp-XXXXXX".
inline constexpr std::string_view kTemporaryMark = ".tmp-";

// Removes the temporaries ("<name>.tmp-XXXXXX") that writers left in the folder when
// they died: a writer holds its temporary's file lock while it lives. Every write
// below does it for its folder first; best effort.
void remove_dead_temporaries(const fs::path& folder);

// Replaces `path` with `bytes`: a reader sees the old file or the new one whole.
Status write_replacing(const fs::path& path, std::string_view bytes);
// Creates `path` with `bytes` whole, never replacing: false when the name is taken.
Result<bool> write_new(const fs::path& path, std::string_view bytes);
// Renames without ever replacing an existing entry; false with errno EEXIST when
// `to` is taken.
bool rename_no_replace(const fs::path& from, const fs::path& to);
// Removes a file durably; a file already gone is no failure.
Status remove_file(const fs::path& path);

}  // namespace tw
