/*
 * Derives the program's folder anew per call; ProgramFilePath's EInOutError passes through.
 */
#include "platform/program_path.h"

#include "platform/file_ops.h"

namespace kestrawin {

std::string ProgramFolder() {
  return FolderPart(ProgramFilePath());
}

}  // namespace kestrawin
