/*
 * Finds the user's home and configuration folders. ConfigHomeVariable and HomeFolder read the
 * environment and the user database, while UserConfigurationFolder works only on the two values it
 * is given. A value that does not start with a slash counts as unset.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kestrawin {
namespace {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The home folder of the user database's entry for the real user; empty when there is none.
std::string UserDatabaseHome() {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  for (;;) {
    struct passwd entry;
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    // The buffer doubles up to 1 MiB, from 16384 in six steps; ERANGE at that size counts as no
    // entry.
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr) return {};
    // pw_dir points into buffer, so it is copied into the returned string before buffer goes.
    return found->pw_dir;
  }
}

}  // namespace

std::string ConfigHomeVariable() {
  return EnvironmentValue("XDG_CONFIG_HOME");
}

std::string HomeFolder() {
  std::string home = EnvironmentValue("HOME");
  if (home.starts_with('/')) return home;
  home = UserDatabaseHome();
  return home.starts_with('/') ? home : std::string();
}

namespace {

// Keeps a lone slash: "/home/u//" gives "/home/u", and "//" gives "/".
std::string WithoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return std::string(path);
}

}  // namespace

std::string UserConfigurationFolder(std::string_view config_home_variable, std::string_view home) {
  if (config_home_variable.starts_with('/')) return WithoutTrailingSlashes(config_home_variable);
  const std::string home_folder = home.starts_with('/') ? WithoutTrailingSlashes(home) : "/";
  // The root is dropped before joining, so "/" gives "/.config" and not "//.config".
  return (home_folder == "/" ? std::string() : home_folder) + "/.config";
}

}  // namespace kestrawin
