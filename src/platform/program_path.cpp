#include "platform/program_path.h"

#include "platform/path_delimiter.h"

namespace kestrawin {

std::string FolderOfFile(std::string_view file_path) {
  for (std::size_t end = file_path.size(); end > 0; --end) {
    if (IsPathDelimiter(file_path[end - 1])) return std::string(file_path.substr(0, end));
  }
  return {};
}

std::string ProgramFolder() {
  return FolderOfFile(ProgramFilePath());
}

}  // namespace kestrawin
