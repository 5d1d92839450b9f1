// Runs with workers reading ahead, where what was read ahead no longer holds at a file's turn: a
// file that another program changes after it was read, a full disk that a worker or the run meets
// while a copy is written aside, and the Actions group switched while files of later folders were
// read in the other mode. The run does such a file again itself, so that the report and the tree
// are what a run on its own thread alone leaves. And what the read-ahead costs: each file opened
// once, and no more handles held than its bound.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "engine/read_ahead.h"
#include "fake_host.h"
#include "gate.h"
#include "platform/fault_injection.h"
#include "platform/handle_room.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/scope_exit.h"
#include "run_outcome.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

using Lines = std::vector<std::string>;

enum class Change { kAppended, kReplacedByAnother, kGone };

// The change comes once a worker has read the file and before its check; the run holds back at
// its first file until then, so that the file is read ahead whatever the machine's speed.
TEST(ReadAheadTest, AFileChangedAfterItWasReadIsDoneAgainAtItsTurn) {
  for (const Change change : {Change::kAppended, Change::kReplacedByAnother, Change::kGone}) {
    for (const auto& [action, threads] : {std::pair{0, 4}, {0, 8}, {2, 4}, {2, 8}}) {
      SCOPED_TRACE("change " + std::to_string(static_cast<int>(change)) + ", action " +
                   std::to_string(action) + ", threads " + std::to_string(threads));
      // Where an open file keeps its names, no other program can replace or remove one that a
      // worker holds open.
      if (change != Change::kAppended && OpenFilesHoldTheirNames()) continue;
      // There, a run that swaps files reads none ahead.
      if (action == 2 && OpenFilesHoldTheirNames()) continue;
      TempTree tree, elsewhere;
      for (const char* name : {"a.txt", "b.txt", "c.txt"}) tree.Write(name, "no match\n");
      FakeHost host;
      host.SetThreads(threads);
      const std::string victim = tree.Path("b.txt");
      Gate made;
      host.on_between_files = [&] { made.Wait(); };
      host.on_file_read_ahead = [&](const std::string& path) {
        if (path != victim) return;
        const ScopeExit note([&] { made.Open(); });
        switch (change) {
          case Change::kAppended:
            std::ofstream(path, std::ios::app | std::ios::binary) << "a test\n";
            break;
          case Change::kReplacedByAnother:
            elsewhere.Write("b.txt", "one test\n");
            std::filesystem::rename(elsewhere.Path("b.txt"), path);
            break;
          case Change::kGone:
            ASSERT_TRUE(std::filesystem::remove(path));
            break;
        }
      };
      RunChoices choices = Choices(tree.Root(), "test", "X", "*.txt", action);
      choices.backup = false;
      std::string failure;
      try {
        host.RunWith(choices);
      } catch (const EInOutError& error) {
        failure = error.Message();
      }
      ASSERT_TRUE(made.IsOpen()) << "the file was not read ahead";
      const bool replace = action == 2;
      switch (change) {
        case Change::kAppended:
          EXPECT_EQ(host.report.lines,
                    (Lines{victim, "Line # 2", "     a test", "     a X", "", "Files scanned: 3",
                           replace ? "Files changed 1" : "Files flagged for change 1",
                           replace ? "Lines changed 1" : "Lines flagged for change 1"}));
          EXPECT_EQ(tree.Read("b.txt"), replace ? "no match\na X\n" : "no match\na test\n");
          break;
        case Change::kReplacedByAnother:
          EXPECT_EQ(host.report.lines[0], victim);
          EXPECT_EQ(host.report.lines[2], "     one test");
          EXPECT_EQ(tree.Read("b.txt"), replace ? "one X\n" : "one test\n");
          break;
        case Change::kGone:
          // As on one thread: the open at its turn finds nothing, and the file is passed over.
          EXPECT_EQ(failure, "");
          EXPECT_EQ(
              host.report.lines,
              (Lines{victim, "     Passed over: the file was gone before it was read", "",
                     "Files scanned: 3", replace ? "Files changed 0" : "Files flagged for change 0",
                     replace ? "Lines changed 0" : "Lines flagged for change 0"}));
          break;
      }
      for (const std::string& name : tree.List()) EXPECT_NE(name[0], '.') << name;
    }
  }
}

// Whichever thread the one failing write falls to, and whatever it was writing (a copy aside made
// by a worker, or by the run for a file it does itself, reached through a link), the file is done
// again and nothing of the failure shows.
TEST(ReadAheadTest, OneFullDiskWriteAnywhereLeavesTheRunAsWithoutIt) {
  const auto make_tree = [](const TempTree& tree) {
    std::string big;
    for (int i = 0; i < 30000; ++i) big += i % 3 == 0 ? "a test line\n" : "another line\n";
    tree.Write("big.txt", big);
    tree.Write("Copy of big.txt", "an older backup\n");
    tree.Write("data.dat", big);
    tree.FileLink("data.dat", "link.txt");
    for (int i = 0; i < 12; ++i) {
      tree.Write("s" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".txt",
                 i % 2 ? "one test\r\ntwo\r\n" : "nothing\n");
    }
  };
  const auto run = [](const TempTree& tree, int threads, FakeHost& host) {
    RunChoices choices = Choices(tree.Root(), "test", "done", "*.txt", 2);
    choices.backup = true;
    host.SetThreads(threads);
    host.RunWith(choices);
  };

  TempTree reference;
  make_tree(reference);
  FakeHost alone;
  run(reference, 1, alone);
  const std::set<std::string> names = reference.List();
  const std::string reference_report = alone.report.Text();

  int faults = 0;
  for (int nth = 1; nth < 60; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth));
    TempTree tree;
    make_tree(tree);
    FakeHost host;
    ArmFault(FaultSite::kWrite, nth, ENOSPC);
    run(tree, 4, host);
    DisarmFaults();
    if (!FaultDelivered()) break;
    ++faults;
    // The report names the tree's own paths: compared below the root.
    std::string report = host.report.Text();
    for (std::size_t at; (at = report.find(tree.Root())) != std::string::npos;) {
      report.replace(at, tree.Root().size(), reference.Root());
    }
    EXPECT_EQ(report, reference_report);
    EXPECT_EQ(tree.List(), names);
    for (const std::string& name : names) {
      if (name.back() == '/') continue;
      EXPECT_EQ(tree.Read(name), reference.Read(name)) << name;
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(faults, 5);
}

// Many folders of files, most of which hold the find text: with 8 threads the workers have read
// far ahead of the run when it reaches the second folder.
void MakeWideTree(const TempTree& tree) {
  for (int folder = 0; folder < 12; ++folder) {
    for (int file = 0; file < 20; ++file) {
      tree.Write("d" + std::to_string(folder) + "/f" + std::to_string(file) + ".txt",
                 file % 5 == 0 ? "nothing\n" : "one test\ntwo\nthree test\n");
    }
  }
}

// The Actions group clicked at the start of the sixth folder (the seventh pump): every file from
// there on is done in the new mode, whatever mode a worker read it in, and none before it.
TEST(ReadAheadTest, TheActionsGroupSwitchedMidRunHoldsForTheFilesAfterIt) {
  for (const auto& [from, to] : {std::pair{0, 2}, {2, 0}}) {
    SCOPED_TRACE("from action " + std::to_string(from) + " to " + std::to_string(to));
    std::optional<RunOutcome> alone;
    for (const int threads : {1, 8}) {
      TempTree tree;
      MakeWideTree(tree);
      FakeHost host;
      host.SetThreads(threads);
      host.on_pump = [to = to](FakeHost& h) {
        if (h.pumps == 7) h.ActionRGrpClick(ChoicesOfItems(to, 1).action);
      };
      RunChoices choices = Choices(tree.Root(), "test", "done", "*.txt", from);
      choices.backup = true;
      host.RunWith(choices);
      const RunOutcome outcome = OutcomeOf(tree, host);
      if (!alone) {
        alone = outcome;
        continue;
      }
      // The folders' order is the file system's, the same for both trees made alike.
      EXPECT_EQ(outcome.report, alone->report);
      EXPECT_EQ(outcome.files, alone->files);
    }
  }
}

// Every file is opened once, by a worker or by the run, as on one thread: a run with threads
// opens no more files and folders than the run alone does.
TEST(ReadAheadTest, EachFileAndFolderIsOpenedOnce) {
  for (const int action : {0, 2}) {
    SCOPED_TRACE("action " + std::to_string(action));
    std::vector<int> opens;
    for (const int threads : {1, 8}) {
      TempTree tree;
      MakeWideTree(tree);
      FakeHost host;
      host.SetThreads(threads);
      RunChoices choices = Choices(tree.Root(), "test", "done", "*.txt", action);
      choices.backup = false;
      ResetFaultCounts();
      host.RunWith(choices);
      opens.push_back(FaultCallCount(FaultSite::kOpen));
    }
#ifndef _WIN32
    // Display-only: the top folder, 12 folders, 240 files. Replace: besides, each of the 192
    // files changed has a copy aside, made with a handle of its own folder.
    EXPECT_EQ(opens[0], action == 0 ? 1 + 12 + 240 : 1 + 12 + 240 + 2 * 192);
    EXPECT_EQ(opens[1], opens[0]);
#else
    // Windows looks at a name through a handle: the check of each of the 12 folders read ahead
    // opens one, and nothing else is opened more.
    EXPECT_EQ(opens[1], opens[0] + 12);
#endif
  }
}

#ifdef __linux__
int HandlesOpenNow() {
  int open = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++open;
  }
  return open;
}

// What the workers hold open never passes the bound the read-ahead is sized to: sampled on the
// workers' threads as each file is read.
TEST(ReadAheadTest, HandlesHeldStayWithinTheBound) {
  TempTree tree;
  MakeWideTree(tree);
  FakeHost host;
  host.SetThreads(8);
  const int before = HandlesOpenNow();
  std::mutex mutex;
  int most = 0;
  host.on_file_read_ahead = [&](const std::string&) {
    const int now = HandlesOpenNow();
    const std::lock_guard<std::mutex> lock(mutex);
    most = std::max(most, now);
  };
  host.RunWith(Choices(tree.Root(), "test", "done", "*.txt", 2));
  ASSERT_GT(most, before) << "no file was read ahead";
  const std::size_t bound = ReadAhead::MostHandles(HandlesLeft(), 7);
  EXPECT_LE(static_cast<std::size_t>(most - before), bound);
}
#endif

}  // namespace
}  // namespace kestrawin::testing
