// The path's parts (declared in file_ops.h), on the system's delimiters.
#include "platform/file_ops.h"
#include "platform/path_delimiter.h"

namespace kestrawin {

namespace {

// The length of the folder part: up to and including the last delimiter; 0 when there is none.
std::size_t FolderLength(std::string_view path) {
  for (std::size_t end = path.size(); end > 0; --end) {
    if (IsPathDelimiter(path[end - 1])) return end;
  }
  return 0;
}

}  // namespace

std::string FolderPart(std::string_view path) {
  return std::string(path.substr(0, FolderLength(path)));
}

std::string NamePart(std::string_view path) {
  return std::string(path.substr(FolderLength(path)));
}

std::string WithTrailingDelimiter(std::string path) {
  if (path.empty() || !IsPathDelimiter(path.back())) path += PathDelimiter();
  return path;
}

}  // namespace kestrawin
