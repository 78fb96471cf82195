#include "engine/disk.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "engine/os_error.h"
#include "engine/route_memory.h"
#include "engine/text.h"

namespace tw {

namespace {

std::atomic<DiskHook> disk_hook{nullptr};

Err errno_text() { return Err{last_os_error_text()}; }

constexpr std::size_t kTemporaryTail = 6;  // mkostemp's "XXXXXX"

// A temporary of ours: "<name>.tmp-XXXXXX".
bool temporary_name(std::string_view name) {
  return name.size() > kTemporaryMark.size() + kTemporaryTail &&
         name.substr(name.size() - kTemporaryTail - kTemporaryMark.size(), kTemporaryMark.size()) ==
             kTemporaryMark;
}

// A temporary file being written, under its file lock: the lock tells every other
// writer, in this process or another, that its writer lives.
struct Temporary {
  fs::path path;
  Fd lock;
};

// A new temporary beside `path`, locked; made again when a cleaner removed it before the lock.
Result<Temporary> new_temporary(const fs::path& path) {
  for (;;) {
    std::string temp = path.string() + std::string(kTemporaryMark) + "XXXXXX";
    if (!disk_step(DiskStep::open, temp)) return errno_text();
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return errno_text();
    struct stat st {};
    if (::flock(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &st) != 0) {
      const Err failed = errno_text();
      ::unlink(temp.c_str());
      return failed;
    }
    if (st.st_nlink == 0) continue;
    ::fchmod(fd.get(), 0644);
    return Temporary{fs::path(temp), std::move(fd)};
  }
}

// The file written whole and flushed, under a temporary name beside `path`
// (so the final rename stays in one folder). The temporary goes on failure; on
// success its lock is held until the caller has renamed it.
Result<Temporary> write_temporary(const fs::path& path, std::string_view bytes) {
  remove_dead_temporaries(path.parent_path());
  auto made = new_temporary(path);
  if (!made.ok()) return made.err();
  Temporary& temp = made.value();
  // The data's own descriptor is closed to see a failing close; the lock stays on a copy.
  Fd fd(::dup(temp.lock.get()));
  Status written = fd ? write_all(fd.get(), bytes) : errno_text();
  if (written.ok() && (!disk_step(DiskStep::fsync, temp.path) || ::fsync(fd.get()) != 0))
    written = errno_text();
  if (written.ok()) written = fd.close();
  if (written.ok()) return std::move(made.value());
  ::unlink(temp.path.c_str());
  return written.err();
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Status Fd::close() {
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return errno_text();
  return {};
}

void set_disk_hook(DiskHook hook) { disk_hook = hook; }

bool disk_step(DiskStep step, const fs::path& path) {
  const DiskHook hook = disk_hook;
  if (!hook) return true;
  const int failure = hook(step, path.c_str());
  if (failure == 0) return true;
  errno = failure;
  return false;
}

Status make_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Err{os_error_text(ec)};
  return {};
}

Result<OwnFile> open_own_file(const fs::path& path, std::uint64_t cap, const char* too_big) {
  if (!disk_step(DiskStep::open, path)) return errno_text();
  OwnFile file{Fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))};
  struct stat st {};
  int why = file.fd ? 0 : errno;
  if (file.fd && ::fstat(file.fd.get(), &st) != 0) why = errno;
  if (why == ENXIO || (why == 0 && !S_ISREG(st.st_mode))) why = EINVAL;
  if (why == 0 && static_cast<std::uint64_t>(st.st_size) > cap) why = EFBIG;
  if (why == 0) {
    file.size = static_cast<std::uint64_t>(st.st_size);
    return file;
  }
  const std::string name = "« " + lossy_utf8(path.filename().string()) + " »";
  Err failed{why == ELOOP ? name + " est un lien : il n'est pas suivi."
             : why == EINVAL
                 ? name + " n'est pas un fichier ordinaire (un tube, un appareil ou un dossier) : il n'est pas lu."
             : why == EFBIG ? std::string(too_big)
                            : os_error_text(why)};
  errno = why;
  return failed;
}

Result<std::string> read_own_file(const OwnFile& file, const char* too_big) {
  if (!hold_route_bytes(file.size)) {
    errno = ENOMEM;
    return Err{kMemoryFull};
  }
  // A file grown since it was opened is refused, never read past the bytes taken.
  return read_fd(file.fd.get(), file.size, too_big);
}

Result<std::string> read_own_file(const fs::path& path, std::uint64_t cap, const char* too_big) {
  auto file = open_own_file(path, cap, too_big);
  if (!file.ok()) return file.err();
  return read_own_file(file.value(), too_big);
}

Result<std::string> read_fd(int fd, std::uint64_t cap, const char* too_big) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno_text();
  const bool regular = S_ISREG(st.st_mode);
  if (regular && static_cast<std::uint64_t>(st.st_size) > cap) return Err{too_big};
  std::string out;
  if (regular) out.reserve(static_cast<size_t>(st.st_size));
  std::array<char, 1 << 16> buf;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_text();
    if (n == 0) return out;
    if (out.size() + static_cast<size_t>(n) > cap) return Err{too_big};
    out.append(buf.data(), static_cast<size_t>(n));
  }
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_text();
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void sync_folder(const fs::path& folder) {
  // The entry has changed already, so a failure here is not the caller's failure.
  if (!disk_step(DiskStep::fsync, folder)) return;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Status write_replacing(const fs::path& path, std::string_view bytes) {
  auto temp = write_temporary(path, bytes);
  if (!temp.ok()) return temp.err();
  const fs::path& written = temp.value().path;
  if (!disk_step(DiskStep::rename, path) || ::rename(written.c_str(), path.c_str()) != 0) {
    const Err failed = errno_text();
    ::unlink(written.c_str());
    return failed;
  }
  sync_folder(path.parent_path());
  return {};
}

Result<bool> write_new(const fs::path& path, std::string_view bytes) {
  auto temp = write_temporary(path, bytes);
  if (!temp.ok()) return temp.err();
  const fs::path& written = temp.value().path;
  const bool moved = rename_no_replace(written, path);
  const int why = errno;
  if (!moved) ::unlink(written.c_str());
  if (!moved && why != EEXIST) return Err{os_error_text(why)};
  if (moved) sync_folder(path.parent_path());
  return moved;
}

bool rename_no_replace(const fs::path& from, const fs::path& to) {
  if (!disk_step(DiskStep::rename, to)) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  return ::unlink(from.c_str()) == 0;
}

void remove_dead_temporaries(const fs::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!temporary_name(name)) continue;
    Fd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat held {};
    struct stat there {};
    if (!fd || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer lives
    // Still the file locked, not one made since under the same name.
    if (::fstatat(dir.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        there.st_ino != held.st_ino || there.st_dev != held.st_dev)
      continue;
    ::unlinkat(dir.get(), name.c_str(), 0);
  }
}

Status remove_file(const fs::path& path) {
  if (!disk_step(DiskStep::remove, path)) return errno_text();
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return errno_text();
  sync_folder(path.parent_path());
  return {};
}

}  // namespace tw
