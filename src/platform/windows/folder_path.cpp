#include "platform/folder_path.h"

#include <windows.h>

#include "platform/failure.h"
#include "platform/windows/wide_text.h"

namespace kestrawin {

namespace {

// The length of the root of a full path: "C:\" or "\\server\share\" (its delimiter included).
std::size_t RootLength(const std::string& path) {
  if (path.starts_with("\\\\")) {
    std::size_t at = path.find('\\', 2);
    if (at == std::string::npos) return path.size();
    at = path.find('\\', at + 1);
    // "\\server\share" lacks the delimiter that ends its root.
    return at == std::string::npos ? path.size() + 1 : at + 1;
  }
  return path.size() >= 3 && path[1] == ':' ? 3 : std::min<std::size_t>(path.size(), 1);
}

}  // namespace

std::string NormalFolderPath(const std::string& path) {
  try {
    const std::wstring wide = WideText(path.empty() ? std::string(".") : path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (length == 0) return path;
      if (length < full.size()) {
        full.resize(length);
        break;
      }
      full.resize(length);
    }
    std::string normal = NarrowText(full);
    const std::size_t root = RootLength(normal);
    while (normal.size() > root && normal.back() == '\\') normal.pop_back();
    if (normal.size() < root) normal += '\\';  // "\\server\share" is the share's root
    return normal;
  } catch (const Exception&) {
    return path;  // a path the code page cannot hold, left as it was given
  }
}

std::vector<FolderStep> FoldersFromTheRoot(const std::string& folder) {
  const std::size_t root = RootLength(folder);
  std::vector<FolderStep> steps{{folder.substr(0, root), folder.substr(0, root)}};
  for (std::size_t begin = root; begin < folder.size();) {
    std::size_t end = folder.find('\\', begin);
    if (end == std::string::npos) end = folder.size();
    if (end > begin) steps.push_back({folder.substr(0, end), folder.substr(begin, end - begin)});
    begin = end + 1;
  }
  return steps;
}

}  // namespace kestrawin
