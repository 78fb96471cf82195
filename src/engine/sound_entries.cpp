/*
 * Works on the sound library through directory descriptors. Each path below "sons" is reached by
 * opening its folders one step at a time with O_NOFOLLOW, then acting relative to the last folder,
 * so a link in place of a folder stops the walk. Moves try a no-replace rename first. They fall
 * back to a copy across file systems, or to link-then-unlink where that flag is unsupported.
 */
#include "engine/sound_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/os_error.h"

namespace tw {

namespace {

// The folder holding `relative`, each step below "sons" opened without following a link.
Fd folder_of(const fs::path& sons, const fs::path& relative) {
  // The "sons" folder itself is opened following links; only the steps below it refuse them.
  Fd folder(::open(sons.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const fs::path& step : relative.parent_path()) {
    // After a failed step, the invalid Fd is returned, with errno left by that open for callers to
    // inspect.
    if (!folder) break;
    folder = Fd(::openat(folder.get(), step.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return folder;
}

// Copies an entry into a new one, then removes it: a trash on another file system.
bool copy_then_remove(int from_dir, const char* from, int to_dir, const char* to) {
  Fd source(::openat(from_dir, from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!source) return false;
  Fd target(::openat(to_dir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!target) return false;
  auto bytes = read_fd(source.get(), kMaxFileBytes, "");
  const bool copied = bytes.ok() && write_all(target.get(), bytes.value()).ok() &&
                      ::fsync(target.get()) == 0 && target.close().ok();
  if (!copied) {
    // Saved before unlinkat can change errno; if nothing set it, EIO still gives the caller a
    // cause.
    const int why = errno;
    ::unlinkat(to_dir, to, 0);
    errno = why ? why : EIO;
    return false;
  }
  return ::unlinkat(from_dir, from, 0) == 0;
}

}  // namespace

Result<Fd> open_trash(const fs::path& sons) {
  if (auto made = make_folder(sons); !made.ok()) return made.err();
  Fd folder(::open(sons.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return Err{last_os_error_text()};
  // EEXIST is accepted because whatever already stands there is checked by the O_NOFOLLOW open
  // below.
  if (::mkdirat(folder.get(), kTrashName, 0755) != 0 && errno != EEXIST) return Err{last_os_error_text()};
  Fd trash(::openat(folder.get(), kTrashName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (trash) return trash;
  // Kept because fstatat may overwrite errno; a link gets its own sentence, and any other failure
  // reports the open's error.
  const int why = errno;
  struct stat st {};
  if (::fstatat(folder.get(), kTrashName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return Err{"La corbeille « sons/_corbeille » est un lien et non un dossier de la bibliothèque : "
               "rien n'a été supprimé. Remplace-la par un vrai dossier."};
  return Err{os_error_text(why)};
}

Result<std::optional<struct stat>> library_entry(const fs::path& sons, const fs::path& relative) {
  const Fd folder = folder_of(sons, relative);
  struct stat st {};
  if (folder && ::fstatat(folder.get(), relative.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return std::optional<struct stat>(st);
  // errno comes from the folder walk or from fstatat; these three values mean something on the way
  // is missing, is not a folder, or is a link.
  if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::optional<struct stat>();
  return Err{last_os_error_text()};
}

bool move_library_entry(const fs::path& sons, const fs::path& from, const fs::path& to) {
  if (!disk_step(DiskStep::rename, sons / to)) return false;
  const Fd from_dir = folder_of(sons, from);
  const Fd to_dir = folder_of(sons, to);
  if (!from_dir || !to_dir) return false;
  const std::string to_name = to.filename().string();
  const std::string source = from.filename().string();
  if (::renameat2(from_dir.get(), source.c_str(), to_dir.get(), to_name.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno == EXDEV) return copy_then_remove(from_dir.get(), source.c_str(), to_dir.get(), to_name.c_str());
  // EINVAL or ENOSYS mean RENAME_NOREPLACE is unsupported; any other errno, such as EEXIST, is
  // left for the caller.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link never replaces either.
  if (::linkat(from_dir.get(), source.c_str(), to_dir.get(), to_name.c_str(), 0) != 0) return false;
  return ::unlinkat(from_dir.get(), source.c_str(), 0) == 0;
}

Status remove_library_entry(const fs::path& sons, const fs::path& relative) {
  if (!disk_step(DiskStep::remove, sons / relative)) return Err{last_os_error_text()};
  const Fd folder = folder_of(sons, relative);
  // A folder missing on the way means the entry is already gone, which counts as success.
  if (!folder && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) return {};
  if (!folder) return Err{last_os_error_text()};
  if (::unlinkat(folder.get(), relative.filename().c_str(), 0) != 0 && errno != ENOENT)
    return Err{last_os_error_text()};
  ::fsync(folder.get());
  return {};
}

}  // namespace tw
