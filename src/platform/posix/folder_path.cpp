/*
 * Works on absolute folder paths purely as text. One function turns a path into a normal form, and
 * the other splits a path into steps from the root down. Symbolic links are not resolved, and the
 * folders need not exist.
 */
#include "platform/folder_path.h"

#include "platform/working_folder.h"

namespace kestrawin {

std::string NormalFolderPath(const std::string& path) {
  std::string full = path;
  if (!full.starts_with('/')) {
    const std::string here = WorkingFolder();
    full = (here.empty() ? std::string("/") : here) + "/" + path;
  }
  std::vector<std::string> names;
  for (std::size_t begin = 0; begin < full.size();) {
    std::size_t end = full.find('/', begin);
    if (end == std::string::npos) end = full.size();
    const std::string name = full.substr(begin, end - begin);
    if (name == "..") {
      // At the root there is nothing to drop, so "/../a" becomes "/a".
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    begin = end + 1;
  }
  std::string normal;
  for (const std::string& name : names) normal += "/" + name;
  return normal.empty() ? std::string("/") : normal;
}

// Expects a leading "/". "/usr/lib" gives "/", then "/usr" named "usr", then "/usr/lib" named
// "lib".
std::vector<FolderStep> FoldersFromTheRoot(const std::string& folder) {
  std::vector<FolderStep> steps{{"/", "/"}};
  for (std::size_t begin = 1; begin < folder.size();) {
    std::size_t end = folder.find('/', begin);
    if (end == std::string::npos) end = folder.size();
    if (end > begin) steps.push_back({folder.substr(0, end), folder.substr(begin, end - begin)});
    begin = end + 1;
  }
  return steps;
}

}  // namespace kestrawin
