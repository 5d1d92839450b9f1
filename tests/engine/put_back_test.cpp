// Putting back the last replace run: every file the run changed comes back byte for byte and its
// backup name is free, on every kind of file system; a file changed since the run, or whose backup
// changed, is passed over and named; a run without backups, or one put back already, cannot be
// put back, while a display-only run leaves the record and a replace run replaces it; a run
// stopped part-way is put back as far as it went; a change written in the instant of the swap
// goes back under its name.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/put_back.h"
#include "fake_host.h"
#include "platform/fault_injection.h"
#include "platform/path_delimiter.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

struct FileCase {
  std::string name;
  std::string before;
  std::string after;  // once "test" is replaced with "done" throughout
};

std::vector<FileCase> Files() {
  std::vector<FileCase> files = {
      {"a.txt", "one test\ntwo\n", "one done\ntwo\n"},
      {"crlf.txt", "x test\r\ny\r\n\x1atest", "x done\r\ny\r\n\x1atest"},
      {"same.txt", "nothing\n", "nothing\n"},
      {"sub/d.txt", std::string(300000, 'x') + "test", std::string(300000, 'x') + "done"},
  };
#ifndef _WIN32
  // The record keeps every byte of a name: a tab, a backslash, a line break.
  files.push_back({"odd\t\\name\n.txt", "test\n", "done\n"});
#endif
  return files;
}

// A tree of Files(), with an older backup of sub/d.txt, the record of its runs kept in a folder
// of its own.
struct PutBackTree {
  PutBackTree() {
    for (const FileCase& f : Files()) tree.Write(f.name, f.before);
    tree.Write("sub/Copy of d.txt", "an older backup\n");
    record = scratch.Path("Kestrawin.lastrun");
  }

  // A run that replaces "test" with "done" throughout (action 2), or only shows (action 0).
  CollectedReport Run(bool backup, int threads = 1, int action = 2) {
    FakeHost host;
    host.SetThreads(threads);
    host.KeepRunRecord(record);
    RunChoices choices = Choices(tree.Root(), "test", "done", "*.txt", action);
    choices.backup = backup;
    host.RunWith(choices);
    return host.report;
  }

  // A put-back, its report; "(none)" when there was nothing to put back.
  std::vector<std::string> PutBack() {
    CollectedReport report;
    report.lines = {"(none)"};
    PutBackLastRun(record, report);
    return report.lines;
  }

  LastRunState State() const { return LookAtLastRun(record).state; }

  TempTree tree, scratch;
  std::string record;
};

// The put-back's report for the run's report: a block for each file the run changed, in its order.
std::vector<std::string> PutBackReportOf(const CollectedReport& run, std::string_view note) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i + 1 < run.lines.size(); ++i) {
    if (run.lines[i + 1].rfind("Line # ", 0) != 0) continue;
    lines.insert(lines.end(), {run.lines[i], "     " + std::string(note), ""});
  }
  const std::size_t files = lines.size() / 3;
  lines.push_back("Files put back: " + std::to_string(files));
  lines.push_back("Files not put back: 0");
  return lines;
}

TEST(PutBackTest, RestoresEveryFileByteForByteAndFreesTheBackupNames) {
  for (const unsigned missing :
       {0u, unsigned{kNameExchange}, unsigned{kHardLinks | kNameExchange}}) {
    for (const int threads : {1, 4}) {
      const std::string where =
          "missing " + std::to_string(missing) + ", threads " + std::to_string(threads);
      PutBackTree t;
      // The run, and its put-back, on a file system without what `missing` names.
      SimulateFileSystemWithout(missing);
      const CollectedReport run = t.Run(true, threads);
      const std::vector<std::string> report = t.PutBack();
      SimulateFileSystemWithout(0);
      EXPECT_EQ(report, PutBackReportOf(run, "Put back as it was before the run")) << where;
      std::set<std::string> names = {"sub/"};
      for (const FileCase& f : Files()) {
        EXPECT_EQ(t.tree.Read(f.name), f.before) << where << ": " << f.name;
        names.insert(f.name);
      }
      // Every backup name is free (the older one of sub/d.txt went with the run), nothing hidden
      // is left.
      EXPECT_EQ(t.tree.List(), names) << where;
      EXPECT_EQ(t.State(), LastRunState::kPutBack) << where;
    }
  }
}

TEST(PutBackTest, AFileChangedSinceTheRunIsPassedOverAndNamed) {
  PutBackTree t;
  t.Run(true);
  t.tree.Write("a.txt", "one done\ntwo\nand more\n");  // written over in place
  // Replaced by a new file of the very same bytes: another file all the same.
  t.tree.Write("crlf.new", "x done\r\ny\r\n\x1atest");
  std::filesystem::rename(t.tree.Path("crlf.new"), t.tree.Path("crlf.txt"));
  std::filesystem::remove(t.tree.Path("sub/Copy of d.txt"));
  const std::vector<std::string> report = t.PutBack();

  const auto block_of = [&](const std::string& name) {
    const std::string path = t.tree.Path(name);
    for (std::size_t i = 0; i + 1 < report.size(); ++i) {
      if (report[i] == path) return report[i + 1];
    }
    return std::string("(no block)");
  };
  EXPECT_EQ(block_of("a.txt"), "     Changed since the run: not put back");
  EXPECT_EQ(block_of("crlf.txt"), "     Changed since the run: not put back");
  EXPECT_EQ(block_of("sub/d.txt"), "     Its backup changed since the run: not put back");
  ASSERT_GE(report.size(), 2u);
  EXPECT_EQ(report[report.size() - 1], "Files not put back: 3");
  // What changed stays as it is, with the backups that are left.
  EXPECT_EQ(t.tree.Read("a.txt"), "one done\ntwo\nand more\n");
  EXPECT_EQ(t.tree.Read("Copy of a.txt"), "one test\ntwo\n");
  EXPECT_EQ(t.tree.Read("crlf.txt"), "x done\r\ny\r\n\x1atest");
  EXPECT_EQ(t.tree.Read("sub/d.txt"), Files()[3].after);
}

TEST(PutBackTest, OnlyTheLastReplaceRunWithBackupsCanBePutBackAndOnlyOnce) {
  PutBackTree t;
  EXPECT_EQ(t.State(), LastRunState::kNone);
  EXPECT_EQ(t.PutBack(), std::vector<std::string>{"(none)"});

  t.Run(false);
  EXPECT_EQ(t.State(), LastRunState::kNoBackups);
  EXPECT_EQ(t.PutBack(), std::vector<std::string>{"(none)"});
  EXPECT_EQ(t.tree.Read("a.txt"), "one done\ntwo\n");

  // A replace run replaces the record; a display-only run leaves it.
  for (const FileCase& f : Files()) t.tree.Write(f.name, f.before);
  t.Run(true);
  t.Run(true, 1, 0);
  EXPECT_EQ(t.State(), LastRunState::kCanPutBack);
  EXPECT_EQ(LookAtLastRun(t.record).files, Files().size() - 1);
  EXPECT_NE(t.PutBack(), std::vector<std::string>{"(none)"});
  EXPECT_EQ(t.tree.Read("a.txt"), "one test\ntwo\n");

  // A second put-back does nothing.
  t.tree.Write("a.txt", "edited since\n");
  EXPECT_EQ(t.State(), LastRunState::kPutBack);
  EXPECT_EQ(t.PutBack(), std::vector<std::string>{"(none)"});
  EXPECT_EQ(t.tree.Read("a.txt"), "edited since\n");

  // A replace run that changed nothing leaves nothing to put back.
  PutBackTree unchanged;
  unchanged.tree.Write("a.txt", "nothing here\n");
  FakeHost host;
  host.KeepRunRecord(unchanged.record);
  host.RunWith(Choices(unchanged.tree.Root(), "absent", "done", "a.txt", 2));
  EXPECT_EQ(unchanged.State(), LastRunState::kNoChange);

  std::filesystem::resize_file(t.record, 30);
  EXPECT_EQ(t.State(), LastRunState::kUnreadable);
  EXPECT_EQ(t.PutBack(), std::vector<std::string>{"(none)"});
}

TEST(PutBackTest, ARunStoppedPartWayIsPutBackAsFarAsItWent) {
  PutBackTree t;
  FakeHost host;
  host.SetThreads(1);
  host.KeepRunRecord(t.record);
  host.on_between_files = [&host] {
    if (host.FilesChanged >= 1) host.RequestStop();
  };
  host.RunWith(Choices(t.tree.Root(), "test", "done", "*.txt", 2));
  ASSERT_EQ(host.FilesChanged, 1);
  EXPECT_EQ(LookAtLastRun(t.record).files, 1u);
  const std::vector<std::string> report = t.PutBack();
  EXPECT_EQ(report.back(), "Files not put back: 0");
  EXPECT_EQ(report[report.size() - 2], "Files put back: 1");
  for (const FileCase& f : Files()) EXPECT_EQ(t.tree.Read(f.name), f.before) << f.name;
}

// A record that cannot be written changes nothing of the run but a block before its summary.
TEST(PutBackTest, ARecordThatCannotBeWrittenIsNotedAndTheRunGoesOn) {
  TempTree tree, scratch;
  tree.Write("a.txt", "one test\n");
  scratch.Write("file", "a file where the record's folder would be\n");
  const std::string record = scratch.Path("file") + PathDelimiter() + "Kestrawin.lastrun";
  FakeHost host;
  host.KeepRunRecord(record);
  host.RunWith(Choices(tree.Root(), "test", "done", "*.txt", 2));
  EXPECT_EQ(tree.Read("a.txt"), "one done\n");
  const std::vector<std::string>& lines = host.report.lines;
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 6, lines.end() - 3),
      (std::vector<std::string>{
          record, "     The record of this run could not be written: it cannot be put back in full",
          ""}));
  EXPECT_EQ(lines.back(), "Lines changed 1");
  EXPECT_EQ(LookAtLastRun(record).state, LastRunState::kNone);
}

TEST(PutBackTest, AChangeWrittenInTheInstantOfTheSwapGoesBackUnderItsName) {
  // Where the file system exchanges two names, and where it only renames (with a further name to
  // look through); without hard links nothing can look, as for a run's swap.
  for (const unsigned missing : {0u, unsigned{kNameExchange}}) {
    TempTree tree, scratch;
    tree.Write("a.txt", "one test\n");
    const std::string record = scratch.Path("Kestrawin.lastrun");
    FakeHost host;
    host.KeepRunRecord(record);
    host.RunWith(Choices(tree.Root(), "test", "done", "*.txt", 2));
    SimulateFileSystemWithout(missing);
    // Just before the swap's first rename, another program appends to the run's file.
    ArmAction(FaultSite::kRename, 1, [&tree] { tree.Write("a.txt", "one done\nappended\n"); });
    CollectedReport report;
    PutBackLastRun(record, report);
    DisarmFaults();
    SimulateFileSystemWithout(0);
    const std::string where = "missing " + std::to_string(missing);
    EXPECT_TRUE(FaultDelivered()) << where;
    EXPECT_EQ(tree.Read("a.txt"), "one done\nappended\n") << where;
    EXPECT_EQ(tree.Read("Copy of a.txt"), "one test\n") << where;
    EXPECT_EQ(tree.List(), (std::set<std::string>{"a.txt", "Copy of a.txt"})) << where;
    ASSERT_EQ(report.lines.size(), 5u) << where;
    EXPECT_EQ(report.lines[1], "     Changed since the run: not put back") << where;
  }
}

}  // namespace
}  // namespace kestrawin::testing
