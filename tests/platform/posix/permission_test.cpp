// POSIX only: permission bits, which Windows does not have. As root every check passes, so
// these tests also run as another user (see as_another_user).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/folder.h"
#include "platform/folder_enum.h"
#include "platform/in_out_error.h"
#include "platform/scratch_folder.h"
#include "platform/text_reader.h"

namespace kestrawin {
namespace {

using io_test::ScratchFolder;
using io_test::WriteBytes;

int OpenFailureCode(const std::string& path) {
  TextReader reader;
  try {
    reader.Open(path);
  } catch (const EInOutError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// Sets the umask for the life of the object.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }

 private:
  mode_t old_;
};

int ModeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST(TextReaderTest, UnreadableFileIsAccessDenied) {
  if (io_test::RunningAsRoot()) GTEST_SKIP() << "root reads every file";
  ScratchFolder folder;
  WriteBytes(folder / "secret.txt", "x\n");
  chmod((folder / "secret.txt").c_str(), 0200);
  EXPECT_EQ(OpenFailureCode(folder / "secret.txt"), kAccessDenied);
}

TEST(AsideFilePermissionTest, TakesExactlyTheModeBitsOfTheFileItReplaces) {
  const Umask umask(077);
  const struct {
    int mode;
    int expected;
  } cases[] = {
      {0754, 0754},  // not reduced by the umask
      {0604, 0604},
      {0444, 0444},  // written all the same
      // The copy keeps the file's owner and group here, so its set-id bits too, once written.
      {04755, 04755},
      {02750, 02750},
      {01777, 01777},
  };
  ScratchFolder folder;
  WriteBytes(folder / "like.txt", "0123456789");
  const std::optional<Folder> open = Folder::OpenPath(folder.path());
  ASSERT_TRUE(open.has_value());
  for (const auto& c : cases) {
    ASSERT_EQ(chmod((folder / "like.txt").c_str(), c.mode), 0);
    const InputFile like = open->OpenFile("like.txt");
    AsideFile copy = open->CreateAside(like);
    copy.Write("x");
    copy.Finish();
    EXPECT_EQ(ModeOf(folder / copy.Name()), c.expected) << "mode " << c.mode;
  }
}

}  // namespace
}  // namespace kestrawin
