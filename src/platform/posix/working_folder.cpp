/*
 * Asks getcwd with a buffer that doubles while it is too small; any other failure gives an empty
 * path.
 */
#include "platform/working_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrawin {

std::string WorkingFolder() {
  std::string path(4096, '\0');
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return {};
    path.resize(path.size() * 2);
  }
  path.resize(std::strlen(path.c_str()));
  return path;
}

}  // namespace kestrawin
