#include "platform/file_ops.h"

#include "platform/path_delimiter.h"
#include "platform/windows/native_path.h"
#include "platform/windows/sys_calls.h"
#include "platform/windows/wide_text.h"

namespace kestrawin {

namespace {

// The longest path the system takes, in UTF-16 units.
constexpr std::size_t kLongestPath = 32767;
// The longest name of one entry, in UTF-16 units (a byte gives at most one).
constexpr std::size_t kLongestName = 255;

// The attributes of what `path` finally names, links followed; INVALID_FILE_ATTRIBUTES when
// nothing is there.
DWORD AttributesBehindLinks(const std::string& path) {
  if (PathRefusal(path) != 0) return INVALID_FILE_ATTRIBUTES;
  const std::wstring system_path = SystemPath(path);
  if (system_path.empty()) return INVALID_FILE_ATTRIBUTES;
  const DWORD attributes = win::Attributes(system_path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return attributes;
  }
  const HANDLE handle = win::CreateFile(system_path, FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = win::FileInformation(handle, info);
  win::CloseHandle(handle);
  return known ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int PathRefusal(const std::string& path) {
  if (path.find('\0') != std::string::npos) return ERROR_INVALID_NAME;
  // Each byte gives at most one UTF-16 unit; only a path that may be too long is converted.
  if (path.size() > kLongestPath && SystemPath(path).size() > kLongestPath) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  // No file system of Windows takes a longer name (and Wine would report such a name missing).
  std::size_t begin = 0;
  for (std::size_t end = 0; end <= path.size(); ++end) {
    if (end < path.size() && !IsPathDelimiter(path[end])) continue;
    const std::string_view name = std::string_view(path).substr(begin, end - begin);
    if (name.size() > kLongestName && WideText(name).size() > kLongestName) {
      return ERROR_FILENAME_EXCED_RANGE;
    }
    begin = end + 1;
  }
  return 0;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = AttributesBehindLinks(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_DEVICE);
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = AttributesBehindLinks(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace kestrawin
