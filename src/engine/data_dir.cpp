/*
 * Builds the per-user data path under XDG_DATA_HOME or the home folder. The home folder comes from
 * HOME, then the password database, then "/".
 */
#include "engine/data_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tw {
namespace {

std::filesystem::path home_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  // No HOME: the account's own home folder.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace

std::filesystem::path data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is ignored, as if it were unset.
  if (xdg && std::filesystem::path(xdg).is_absolute()) base = xdg;
  else base = home_dir() / ".local" / "share";
  return base / kBundleId;
}

}  // namespace tw
