// POSIX only: its trees hold symbolic links and permission bits, which Wine cannot make.
// kestrawin-run with workers reading ahead against kestrawin-run on the run's own thread alone,
// over random trees and choices: every mode, backups on and off, links inside and outside the
// tree and links that lead nowhere (a failure in the middle), a backup that cannot be made, lone
// CRs, Ctrl-Z tails, a block that goes to the scratch file, a line too long to be read ahead, and
// a stop after some files. Each tree is made twice at the same place, once for each run: the
// report, the exit code, the error text and everything left in the tree must be the same.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

namespace fs = std::filesystem;

class TreeMaker {
 public:
  TreeMaker(std::uint32_t seed, fs::path root) : random_(seed), root_(std::move(root)) {}

  void Make() {
    fs::create_directories(root_ / "tree");
    fs::create_directories(root_ / "outside");
    Write("outside/o.txt", "a test outside\n");
    // Now and then a file with far more report than a block holds in memory, and one with a line
    // too long for a worker.
    if (Chance(10)) {
      std::string many;
      for (int i = 0; i < 45000; ++i) many += "a test line\n";
      Write("tree/many.txt", many);
    }
    if (Chance(10)) {
      Write("tree/long.txt", "short test\n" + std::string((1 << 20) + 4096, 'y') + "test\n");
    }
    MakeFolder("tree", 0);
    MakeLinks();
  }

 private:
  bool Chance(int percent) { return Below(100) < percent; }
  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

  void Write(const std::string& relative, const std::string& bytes) {
    const fs::path path = root_ / relative;
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

  std::string Line() {
    static const char* const kWords[] = {"test", "TEST", "Test", "te",          "st",  "x",
                                         "a",    "tes",  "t",    "caf\xC3\xA9", "TeSt"};
    std::string line;
    const int words = Below(6);
    for (int i = 0; i < words; ++i) {
      if (i > 0) line += Chance(10) ? "" : " ";
      line += Pick(kWords);
    }
    if (Chance(5) && !line.empty()) line.insert(Below(static_cast<int>(line.size())), "\r");
    return line;
  }

  std::string Content() {
    std::string text;
    const int lines = Below(12);
    for (int i = 0; i < lines; ++i) {
      text += Line();
      const int end = Below(10);
      if (i + 1 == lines && end == 0) break;  // no line end at the end
      text += end < 4 ? "\r\n" : "\n";
    }
    if (Chance(8))
      text +=
          "\x1A"
          "tail test\n";
    return text;
  }

  void MakeFolder(const std::string& relative, int depth) {
    static const char* const kStems[] = {"a", "T", "test", "notes", "x y", "T1", "copy"};
    static const char* const kEnds[] = {".txt", ".txt", ".txt", ".TXT", ".dat", ""};
    const int files = Below(7);
    for (int i = 0; i < files; ++i) {
      std::string name = std::string(Pick(kStems)) + std::to_string(i) + Pick(kEnds);
      if (Chance(8)) name = "Copy of " + name;
      if (Chance(5)) name = "." + name;
      Write(relative + "/" + name, Content());
      files_.push_back(relative + "/" + name);
      // A folder where the backup would go: with backups, the swap fails.
      if (Chance(4)) fs::create_directories(root_ / relative / ("Copy of " + name));
    }
    if (depth >= 3) return;
    static const char* const kFolders[] = {"s", "Sub", "RECYCLED", ".git", "Copy of D", "deep"};
    const int folders = Below(4);
    for (int i = 0; i < folders; ++i) {
      const std::string name = std::string(Pick(kFolders)) + std::to_string(i);
      fs::create_directories(root_ / relative / name);
      folders_.push_back(relative + "/" + name);
      MakeFolder(relative + "/" + name, depth + 1);
    }
  }

  // Links, each relative, so that the same tree made again links alike: in the tree's top or in
  // one of its folders, to a file or a folder of the tree, to one outside it, to one of the
  // folders above (a loop), or to nothing.
  void MakeLinks() {
    const int links = Below(5);
    for (int i = 0; i < links; ++i) {
      std::string folder = "tree";
      if (!folders_.empty() && Chance(50))
        folder = folders_[Below(static_cast<int>(folders_.size()))];
      // From the link's folder back up to the tree's top.
      std::string up;
      for (const char c : folder.substr(4)) up += c == '/' ? "../" : "";
      const std::string at = folder + "/link" + std::to_string(i) + ".txt";
      std::string target;
      switch (Below(6)) {
        case 0:
          if (files_.empty()) continue;
          target = up + files_[Below(static_cast<int>(files_.size()))].substr(5);  // below tree/
          break;
        case 1:
          target = up + "../outside/o.txt";
          break;
        case 2:
          target = "nowhere.txt";  // leads nowhere: the run fails there
          break;
        case 3:
          if (folders_.empty()) continue;
          target = up + folders_[Below(static_cast<int>(folders_.size()))].substr(5);
          break;
        case 4:
          target = up.empty() ? "." : up;
          break;
        default:
          target = up + "../outside";
          break;
      }
      fs::create_symlink(target, root_ / at);
    }
  }

  std::mt19937 random_;
  fs::path root_;
  std::vector<std::string> files_;
  std::vector<std::string> folders_;
};

// Everything below `root`: each name with its kind, its permission bits and its bytes or target.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& path = it->path();
    const std::string relative = path.lexically_relative(root).string();
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      entries[relative] = "gone while listed";
      continue;
    }
    const std::string bits = std::to_string(info.st_mode & 07777) + " ";
    if (S_ISLNK(info.st_mode)) {
      entries[relative] = "link " + fs::read_symlink(path).string();
    } else if (S_ISDIR(info.st_mode)) {
      entries[relative] = "folder " + bits;
    } else {
      std::string bytes;
      FILE* file = std::fopen(path.c_str(), "rb");
      char buffer[65536];
      for (std::size_t got; file && (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.append(buffer, got);
      }
      if (file) std::fclose(file);
      entries[relative] = "file " + bits + bytes;
    }
  }
  return entries;
}

struct Result {
  Outcome outcome;
  std::map<std::string, std::string> tree;
};

std::vector<std::string> RandomChoices(std::mt19937& random, const std::string& dir) {
  const auto below = [&random](int n) { return static_cast<int>(random() % n); };
  static const char* const kFind[] = {"test", "Test", "te", "st", "TE", "tes"};
  static const char* const kReplace[] = {"X", "", "test test", "Replaced", "T"};
  static const char* const kMasks[] = {"*.txt", "*", "T*.txt", "*.TXT", "*.t?t"};
  std::vector<std::string> args = {"--dir",     dir,
                                   "--find",    kFind[below(6)],
                                   "--replace", kReplace[below(5)],
                                   "--mask",    kMasks[below(5)],
                                   "--action",  std::to_string(below(4) - 1),
                                   "--line",    std::to_string(below(2))};
  if (below(2)) args.push_back("--match-case");
  args.push_back(below(2) ? "--backup" : "--no-backup");
  if (below(5) == 0) args.push_back("--no-recurse");
  if (below(5) == 0) {
    args.push_back("--stop-after");
    args.push_back(std::to_string(below(8)));
  }
  return args;
}

Result RunOnFreshTree(std::uint32_t seed, const std::vector<std::string>& choices, int threads,
                      const TempTree& place) {
  std::error_code ignored;
  fs::remove_all(place.Path("at"), ignored);
  TreeMaker(seed, place.Path("at")).Make();
  std::vector<std::string> args = choices;
  args.push_back("--threads");
  args.push_back(std::to_string(threads));
  TempTree scratch;
  Result result;
  result.outcome = RunTool(args, scratch);
  result.tree = Snapshot(place.Path("at"));
  return result;
}

TEST(DifferentialTest, WorkersReadingAheadChangeNothingTheRunShowsOrLeaves) {
  TempTree place;
  std::mt19937 random(20240613);
  int changed = 0, failed = 0, stopped = 0;
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t seed = random();
    const std::vector<std::string> choices = RandomChoices(random, place.Path("at/tree"));
    std::string shown;
    for (const std::string& arg : choices) shown += " " + Quote(arg);
    SCOPED_TRACE("seed " + std::to_string(seed) + ":" + shown);

    const Result alone = RunOnFreshTree(seed, choices, 1, place);
    const Result ahead = RunOnFreshTree(seed, choices, 8, place);
    EXPECT_EQ(ahead.outcome.exit_code, alone.outcome.exit_code);
    EXPECT_EQ(ahead.outcome.err, alone.outcome.err);
    EXPECT_EQ(ahead.outcome.out, alone.outcome.out);
    EXPECT_EQ(ahead.tree, alone.tree);
    if (::testing::Test::HasFailure()) return;  // one case says enough

    failed += alone.outcome.exit_code != 0;
    stopped += alone.outcome.out.find("Search interrupted\n") != std::string::npos;
    changed += alone.outcome.out.find("\nLine # ") != std::string::npos;
  }
  // The rounds must reach what they are for.
  EXPECT_GT(changed, 10);
  EXPECT_GT(failed, 0);
  EXPECT_GT(stopped, 0);
  std::printf("differential: %d rounds with changes, %d failed runs, %d stopped runs\n", changed,
              failed, stopped);
}

// A tree wider than the windows of work read ahead (files, folders, open files), so that the
// workers hold back and start again many times over.
TEST(DifferentialTest, ATreeWiderThanTheReadAheadLeavesWhatTheRunAloneLeaves) {
  TempTree place;
  const auto make = [&place] {
    std::error_code ignored;
    fs::remove_all(place.Path("wide"), ignored);
    for (int folder = 0; folder < 40; ++folder) {
      for (int file = 0; file < 40; ++file) {
        const std::string name = "wide/d" + std::to_string(folder) + "/f" + std::to_string(file);
        const TempTree& tree = place;
        tree.Write(name + ".txt", file % 7 == 0 ? "one test\n" : "nothing\n");
      }
    }
  };
  for (const char* action : {"0", "2"}) {
    SCOPED_TRACE(std::string("action ") + action);
    const std::vector<std::string> choices = {
        "--dir", place.Path("wide"), "--find", "test", "--mask", "*.txt", "--action", action};
    Result results[2];
    for (int i = 0; i < 2; ++i) {
      make();
      std::vector<std::string> args = choices;
      args.insert(args.end(), {"--threads", i == 0 ? "1" : "8"});
      TempTree scratch;
      results[i].outcome = RunTool(args, scratch);
      results[i].tree = Snapshot(place.Path("wide"));
    }
    EXPECT_EQ(results[1].outcome.exit_code, 0);
    EXPECT_EQ(results[1].outcome.out, results[0].outcome.out);
    EXPECT_EQ(results[1].tree, results[0].tree);
  }
}

}  // namespace
}  // namespace kestrawin::testing
