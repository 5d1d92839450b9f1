// A small file read and written whole: read at once into memory, and replaced in one step, as the
// settings file is (ini_profile.h's WriteProfileStrings): the new bytes go to a temporary file in
// the same folder, are flushed to the disk and renamed over the file, so that the file on the disk
// is always either the old one or the new one, never a mix, whatever happens to the process or the
// machine.
#pragma once

#include <string>
#include <string_view>

#include "platform/ini_profile.h"

namespace kestrawin {

// The bytes of the regular file at `path`, links followed. Raises EInOutError: 2 when it is
// missing, 3 when its folder is, 5 when it cannot be read or is no regular file.
std::string ReadWholeFile(const std::string& path);

// Puts `bytes` in place of the file at `path` (a link is written through to the file it leads
// to), creating it when missing, with the missing folders on the way made first when asked. The
// file keeps its permission bits. False when it cannot be written: a read-only file or folder, a
// folder the write may not make, a full disk. The file is then exactly as it was, and no
// temporary file (nor any folder the write made) remains. Never written over in place.
bool ReplaceWholeFile(const std::string& path, std::string_view bytes,
                      MissingFolders missing_folders = MissingFolders::kFail);

}  // namespace kestrawin
