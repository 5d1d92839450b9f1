// A new, empty folder of a unique name in the system's temporary folder, for one test's files.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace kestrawin::testing {

// "<parent>/<prefix><random number>", made now; raises std::runtime_error when no such folder
// can be made.
inline std::filesystem::path NewFolderIn(const std::filesystem::path& parent,
                                         const std::string& prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = parent / (prefix + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) return candidate;
  }
  throw std::runtime_error("no new folder in " + parent.string());
}

// A new folder in the system's temporary folder.
inline std::filesystem::path NewTemporaryFolder(const std::string& prefix) {
  return NewFolderIn(std::filesystem::temp_directory_path(), prefix);
}

}  // namespace kestrawin::testing
