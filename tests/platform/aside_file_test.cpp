#include "platform/aside_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/fault_injection.h"
#include "platform/file_ops.h"
#include "platform/folder.h"
#include "platform/hidden_name.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/scratch_folder.h"

namespace kestrawin {
namespace {

using io_test::ReadBytes;
using io_test::ScratchFolder;
using io_test::WriteBytes;

// A scratch folder with one file, "like.txt", that an aside copy is made for.
class AsideFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(folder_ / "like.txt", "0123456789");
    open_ = Folder::OpenPath(folder_.path());
    ASSERT_TRUE(open_.has_value());
    like_ = open_->OpenFile("like.txt");
  }

  ScratchFolder folder_;
  std::optional<Folder> open_;
  InputFile like_;
};

TEST_F(AsideFileTest, WritesEveryByteInOrderWhateverTheChunks) {
  constexpr std::size_t kBuffer = AsideFile::kBufferSize;
  // Chunks that fill the buffer exactly, overflow it, and span several buffers from any offset.
  const std::size_t lengths[] = {
      0,           1,           100, kBuffer - 101, kBuffer, 1, kBuffer + 1, 3 * kBuffer + 5, 7,
      kBuffer - 8, 2 * kBuffer, 0,   12345};
  std::string expected;
  AsideFile copy = open_->CreateAside(like_);
  char fill = 'a';
  for (std::size_t length : lengths) {
    const std::string chunk(length, fill++);
    copy.Write(chunk);
    expected += chunk;
  }
  copy.WriteLine("last", LineEnd::kCrLf);
  copy.WriteLine("", LineEnd::kNone);
  copy.CopyFrom(like_, 2, 5);
  copy.CopyFrom(like_, 8, -1);
  expected +=
      "last\r\n234"
      "89";
  copy.Finish();
  EXPECT_TRUE(copy.Finished());
  EXPECT_TRUE(ReadBytes(folder_ / copy.Name()) == expected);
}

TEST_F(AsideFileTest, HiddenUniqueAndGoneWhenDropped) {
  std::string first_name;
  {
    AsideFile first = open_->CreateAside(like_);
    AsideFile second = open_->CreateAside(like_);
    first_name = first.Name();
    EXPECT_EQ(first.Name().rfind(".kestrawin-", 0), 0u) << first.Name();
    EXPECT_NE(first.Name(), second.Name());
    EXPECT_LT(first.Name().size(), 40u);
    second.Write("abandoned");
    second.Finish();
    EXPECT_TRUE(FileExists(folder_ / second.Name()));
    first.Drop();
    EXPECT_FALSE(first.Exists());
    EXPECT_FALSE(FileExists(folder_ / first_name));
    // Moved, the copy stays one file that the new owner removes.
    AsideFile moved = std::move(second);
    EXPECT_FALSE(second.Exists());
    EXPECT_TRUE(moved.Exists());
  }
  EXPECT_EQ(ListFolder(folder_.path(), kAttrAnyFile)->size(), 3u);  // ".", "..", like.txt
}

TEST_F(AsideFileTest, ANameAlreadyTakenMeansTheNextOne) {
  // The names the next copies would get: the same run's tag, the serials that follow.
  const std::string last = NewHiddenName();
  const std::size_t dash = last.rfind('-');
  const std::string stem = last.substr(0, dash + 1);
  const long serial = std::stol(last.substr(dash + 1));
  for (long taken = serial + 1; taken <= serial + 5; ++taken) {
    WriteBytes(folder_ / (stem + std::to_string(taken) + ".new"), "someone's");
  }
  AsideFile copy = open_->CreateAside(like_);
  EXPECT_EQ(copy.Name(), stem + std::to_string(serial + 6) + ".new");
  copy.Drop();
  for (long taken = serial + 1; taken <= serial + 5; ++taken) {
    EXPECT_EQ(ReadBytes(folder_ / (stem + std::to_string(taken) + ".new")), "someone's");
  }
  // Another run's names are its own: a new run's tag is drawn anew.
  StartHiddenNamesOfNewRun();
  EXPECT_NE(NewHiddenName().substr(0, dash + 1), stem);
}

TEST_F(AsideFileTest, FailuresCarryTheirCodesAndLeaveNothing) {
  struct Case {
    const char* name;
    FaultSite site;
    int error_number;
    int code;
  };
  const Case cases[] = {
      {"a full disk at a write", FaultSite::kWrite, ENOSPC, kSystemDiskFull},
      {"a full disk at the flush", FaultSite::kSync, ENOSPC, kSystemDiskFull},
  };
  const auto write_and_finish = [](AsideFile& copy) {
    copy.Write(std::string(AsideFile::kBufferSize + 1, 'x'));
    copy.Finish();
  };
  // The flush is the last call of its kind: where the system starts the write-back of each
  // buffer written out, those calls come first. They are counted in a copy that goes through.
  ResetFaultCounts();
  {
    AsideFile copy = open_->CreateAside(like_);
    write_and_finish(copy);
  }
  const int flush_call = FaultCallCount(FaultSite::kSync);
  for (const Case& c : cases) {
    AsideFile copy = open_->CreateAside(like_);
    const std::string name = copy.Name();
    ArmFault(c.site, c.site == FaultSite::kSync ? flush_call : 1, c.error_number);
    try {
      write_and_finish(copy);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const EInOutError& failure) {
      EXPECT_EQ(failure.ErrorCode(), c.code) << c.name;
    }
    DisarmFaults();
    copy.Drop();
    EXPECT_FALSE(FileExists(folder_ / name)) << c.name;
  }
  AsideFile none;
  EXPECT_THROW(none.Write("x"), EInOutError);
}

TEST_F(AsideFileTest, CopyOfAFileThatEndedTooSoonFails) {
  AsideFile copy = open_->CreateAside(like_);
  try {
    copy.CopyFrom(like_, 5, 20);
    ADD_FAILURE() << "copied past the end";
  } catch (const EInOutError& failure) {
    EXPECT_EQ(failure.ErrorCode(), 100);
  }
}

}  // namespace
}  // namespace kestrawin
