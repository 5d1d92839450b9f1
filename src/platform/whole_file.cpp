/*
 * Reads small files into memory and replaces them through profile_target, where a target is opened
 * and read before its folders are made and its bytes replaced.
 */
#include "platform/whole_file.h"

#include <memory>

#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/profile_target.h"

namespace kestrawin {

std::string ReadWholeFile(const std::string& path) {
  InputFile file = InputFile::OpenPath(path);
  std::string bytes(static_cast<std::size_t>(file.StampAtOpen().size), '\0');
  std::size_t got = 0;
  for (;;) {
    // The size at open is only a first guess: a file of 10 bytes fills the buffer, which grows to
    // 4106 so that the next read can return 0.
    if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
    const std::size_t read =
        file.ReadAt(static_cast<std::int64_t>(got), bytes.data() + got, bytes.size() - got);
    if (read == 0) break;
    got += read;
  }
  bytes.resize(got);
  file.Close();
  return bytes;
}

bool ReplaceWholeFile(const std::string& path, std::string_view bytes,
                      MissingFolders missing_folders) {
  using profile_target::Replacement;
  const std::unique_ptr<profile_target::TargetFile> file = profile_target::OpenTarget(path);
  if (!file || !file->Read()) return false;
  if (!file->Exists() && missing_folders == MissingFolders::kCreate &&
      !file->MakeMissingFolders()) {
    return false;
  }
  if (file->Replace(bytes) != Replacement::kDone) return false;
  // Reached only after kDone, so a failed replacement never keeps its folders.
  file->KeepFolders();
  return true;
}

}  // namespace kestrawin
