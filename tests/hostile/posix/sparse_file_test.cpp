// POSIX only: a sparse file of more than 4 GiB with a match near its end, and the peak resident
// memory through getrusage. The report must name the right line and memory must stay far below
// the file's size.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fake_host.h"
#include "engine/report_blocks.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

using Lines = std::vector<std::string>;

long MaxResidentKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(HostileContentTest, SparseFileBeyondFourGiBReportsTheRightLineInBoundedMemory) {
  constexpr off_t kMiB = off_t{1} << 20;
  constexpr off_t kFourGiB = off_t{4} << 30;
  TempTree tree;
  const std::string path = tree.Path("big.txt");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  if (ftruncate(fd, kFourGiB + 64 * 1024) != 0) {
    close(fd);
    GTEST_SKIP() << "the file system holds no file of this size";
  }
  // 4096 lines of NUL bytes, each a MiB with its LF; then 999 NUL bytes closed by the LF that
  // opens the match's line; then NUL bytes to the end, with no line end.
  for (off_t k = 1; k <= 4096; ++k) ASSERT_EQ(pwrite(fd, "\n", 1, k * kMiB - 1), 1);
  const std::string near_end = "\nnear the end: a test\n";
  ASSERT_EQ(pwrite(fd, near_end.data(), near_end.size(), kFourGiB + 999),
            static_cast<ssize_t>(near_end.size()));
  ASSERT_EQ(close(fd), 0);
  const struct stat before = tree.Stat("big.txt");

  const long resident_before = MaxResidentKiB();
  FakeHost host;
  RunChoices choices = Choices(tree.Root(), "test", "X", "big.txt", 0);
  choices.match_case = true;
  host.RunWith(choices);
  const long grown_kib = MaxResidentKiB() - resident_before;

  EXPECT_EQ(host.report.lines, (Lines{path, "Line # 4098", "     near the end: a test",
                                      "     near the end: a X", "", "Files scanned: 1",
                                      "Files flagged for change 1", "Lines flagged for change 1"}));
  // Bounded by a few read blocks and the longest line (a MiB), not by the file's 4 GiB.
  EXPECT_LT(grown_kib, 256 * 1024);
  const struct stat after = tree.Stat("big.txt");
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace kestrawin::testing
