// Runs with workers reading ahead, where what was read ahead no longer holds at a file's turn: a
// file that another program changes after it was read, and a full disk that a worker or the run
// meets while a copy is written aside. The run does such a file again itself, so that the report
// and the tree are what a run on its own thread alone leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "fake_host.h"
#include "platform/fault_injection.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

using Lines = std::vector<std::string>;

enum class Change { kAppended, kReplacedByAnother, kGone };

// The change comes at the file's turn, after the worker has read it and before the run checks it:
// with 4 threads the run checks it itself, with 8 another thread does, after the turn.
TEST(ReadAheadTest, AFileChangedAfterItWasReadIsDoneAgainAtItsTurn) {
  for (const Change change : {Change::kAppended, Change::kReplacedByAnother, Change::kGone}) {
    for (const auto& [action, threads] : {std::pair{0, 4}, {0, 8}, {2, 4}, {2, 8}}) {
      SCOPED_TRACE("change " + std::to_string(static_cast<int>(change)) + ", action " +
                   std::to_string(action) + ", threads " + std::to_string(threads));
      // Where an open file keeps its names, no other program can replace or remove one that a
      // worker holds open.
      if (change != Change::kAppended && OpenFilesHoldTheirNames()) continue;
      TempTree tree, elsewhere;
      for (const char* name : {"a.txt", "b.txt", "c.txt"}) tree.Write(name, "no match\n");
      FakeHost host;
      host.SetThreads(threads);
      const std::string victim = tree.Path("b.txt");
      host.on_file_turn = [&](const std::string& path) {
        if (path != victim) return;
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

}  // namespace
}  // namespace kestrawin::testing
