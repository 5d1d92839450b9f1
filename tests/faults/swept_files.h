// What the sweeps over a replace run share: a file of the tree with its content before the run and
// after it, and the names a rewrite gives beside it.
#pragma once

#include <string>

namespace kestrawin::testing {

struct FileCase {
  std::string name;    // relative to the tree's top
  std::string before;  // its content before the run
  std::string after;   // and after a run that replaces "test" with "done" throughout
};

// The backup name of a file, in its folder.
inline std::string BackupOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return name.substr(0, start) + "Copy of " + name.substr(start);
}

// Whether a name (relative to the tree's top) is one of the hidden files a rewrite makes aside.
inline bool IsHidden(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return name.compare(slash == std::string::npos ? 0 : slash + 1, 11, ".kestrawin-") == 0;
}

}  // namespace kestrawin::testing
