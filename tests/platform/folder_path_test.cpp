// The folder list's listing on every system: what it raises where no folder can be listed.
#include "platform/folder_enum.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/in_out_error.h"
#include "platform/scratch_folder.h"

namespace kestrawin {
namespace {

using io_test::ScratchFolder;
using io_test::WriteBytes;

TEST(FolderPathTest, ListingAMissingFolderOrAFileRaisesItsCode) {
  ScratchFolder scratch;
  WriteBytes(scratch / "file.txt", "");
  const struct {
    std::string path;
    int code;
  } failures[] = {{scratch / "missing", kFileNotFound}, {scratch / "file.txt", kPathNotFound}};
  for (const auto& f : failures) {
    try {
      ListSubfolderNames(f.path);
      ADD_FAILURE() << f.path;
    } catch (const EInOutError& failure) {
      EXPECT_EQ(failure.ErrorCode(), f.code) << f.path;
    }
  }
}

}  // namespace
}  // namespace kestrawin
