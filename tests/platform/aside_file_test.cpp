#include "platform/text_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <string>

#include "platform/file_ops.h"
#include "platform/in_out_error.h"
#include "platform/scratch_folder.h"

namespace kestrawin {
namespace {

using io_test::ReadBytes;
using io_test::ScratchFolder;
using io_test::WriteBytes;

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
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

TEST(TextWriterTest, WritesEveryByteInOrderWhateverTheChunks) {
  ScratchFolder folder;
  constexpr std::size_t kBuffer = TextWriter::kBufferSize;
  // Chunks that fill the buffer exactly, overflow it, and span several buffers from any offset.
  const std::size_t lengths[] = {
      0,           1,           100, kBuffer - 101, kBuffer, 1, kBuffer + 1, 3 * kBuffer + 5, 7,
      kBuffer - 8, 2 * kBuffer, 0,   12345};
  std::string expected;
  TextWriter writer;
  writer.Create(folder / "out.txt");
  char fill = 'a';
  for (std::size_t length : lengths) {
    const std::string chunk(length, fill++);
    writer.Write(chunk);
    expected += chunk;
  }
  writer.WriteLine("last", LineEnd::kCrLf);
  writer.WriteLine("", LineEnd::kNone);
  expected += "last\r\n";
  writer.Close();
  EXPECT_FALSE(writer.IsOpen());
  EXPECT_TRUE(ReadBytes(folder / "out.txt") == expected);
}

TEST(TextWriterTest, CreateEmptiesAnExistingFile) {
  ScratchFolder folder;
  for (int mode : {-1, 0640}) {
    WriteBytes(folder / "old.txt", "old content that is longer");
    TextWriter writer;
    writer.Create(folder / "old.txt", mode);
    writer.Write("new");
    writer.Close();
    EXPECT_EQ(ReadBytes(folder / "old.txt"), "new") << "mode " << mode;
  }
}

TEST(TextWriterTest, ModeGivesExactlyThosePermissionBits) {
  ScratchFolder folder;
  const Umask umask(077);
  const struct {
    int mode;
    int expected;
  } cases[] = {
      {-1, 0600},                    // 0666 less the umask
      {0754, 0754},                  // not reduced by the umask
      {0604, 0604},  {04755, 0755},  // no set-id bit for a copy
      {01777, 0777},
  };
  for (const auto& c : cases) {
    const std::string path = folder / std::to_string(c.mode);
    TextWriter writer;
    writer.Create(path, c.mode);
    EXPECT_EQ(PermissionBits(writer.Descriptor()), c.expected) << "mode " << c.mode;
    writer.Close();
    EXPECT_EQ(ModeOf(path), c.expected) << "mode " << c.mode;
  }
}

int CloseFailureCode(TextWriter& writer) {
  try {
    writer.Close();
  } catch (const EInOutError& error) {
    return error.ErrorCode();
  }
  return 0;
}

TEST(TextWriterTest, FullDiskFailsAtCloseOrWrite) {
  {
    TextWriter writer;
    writer.Create("/dev/full");
    writer.WriteLine("fits in the buffer", LineEnd::kCrLf);
    EXPECT_EQ(CloseFailureCode(writer), kDiskFull);
    EXPECT_FALSE(writer.IsOpen());
  }
  {
    TextWriter writer;
    writer.Create("/dev/full");
    try {
      writer.Write(std::string(TextWriter::kBufferSize + 1, 'x'));
      ADD_FAILURE() << "a write that fills the buffer must fail";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.ErrorCode(), kDiskFull);
      EXPECT_EQ(std::string(error.what()), "I/O error 112");
    }
    // What was buffered is gone with the failed write and is not tried again.
    EXPECT_EQ(CloseFailureCode(writer), 0);
  }
}

TEST(TextWriterTest, CreateFailuresCarryTheirCodes) {
  ScratchFolder folder;
  mkdir((folder / "sub").c_str(), 0700);
  const struct {
    const char* name;
    std::string path;
    int code;
  } cases[] = {
      {"missing folder", folder / "missing/out.txt", kPathNotFound},
      {"a path too long", folder / std::string(PATH_MAX, 'p'), kPathNotFound},
      // Without the check the system would create "out.txt".
      {"a NUL in the path", folder / std::string("out.txt\0x", 9), kPathNotFound},
      {"a folder", folder / "sub", kAccessDenied},
  };
  for (const auto& c : cases) {
    TextWriter writer;
    try {
      writer.Create(c.path);
      ADD_FAILURE() << c.name << ": created";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.ErrorCode(), c.code) << c.name;
    }
    EXPECT_FALSE(writer.IsOpen()) << c.name;
  }
  EXPECT_FALSE(FileExists(folder / "out.txt"));
}

TEST(TextWriterTest, WriteWhenNotOpenFails) {
  TextWriter writer;
  EXPECT_THROW(writer.Write("x"), EInOutError);
}

TEST(TextWriterTest, DestructorDropsWhatIsBuffered) {
  ScratchFolder folder;
  {
    TextWriter writer;
    writer.Create(folder / "abandoned.txt");
    writer.Write("not written");
  }
  EXPECT_EQ(ReadBytes(folder / "abandoned.txt"), "");
}

}  // namespace
}  // namespace kestrawin
