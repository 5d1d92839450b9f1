// POSIX only: symbolic links, named pipes, the exchange of two names in one rename and paths
// longer than PATH_MAX, as this system has them; the Windows folder has its own test.
#include "platform/folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/scratch_folder.h"
#include "platform/swap_steps.h"

namespace kestrawin {
namespace {

using io_test::ReadBytes;
using io_test::ScratchFolder;
using io_test::TrySwapIn;
using io_test::WriteBytes;
using io_test::WrittenAside;

// The names in a folder, hidden ones included, so that a leftover aside file shows up. The folder
// must be one that can be listed, since the listing is used without a test.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  const std::optional<std::vector<FolderEntry>> listing = ListFolder(folder, kAttrAnyFile);
  for (const FolderEntry& entry : *listing) {
    if (entry.name != "." && entry.name != "..") names.insert(entry.name);
  }
  return names;
}

// lstat describes a link itself and not its target, which lets the caller tell a link from a file.
// On failure the zeroed struct comes back and the test is marked as failed.
struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// One row of the swap table: the state before, what the file system lacks, what happens in
// between, and the outcome with the contents expected afterwards. Contents are compared as text,
// with "<link>" and "<folder>" standing for names that are no regular file.
struct SwapCase {
  const char* name;
  bool backup;
  bool older_backup;  // "Copy of a.txt" holds "older" before the swap
  // What the file system lacks (FileSystemFeature), as the seam makes it.
  unsigned missing;
  // Done between the open of a.txt and the swap, as another program or a fault would.
  std::function<void(const ScratchFolder&)> meanwhile;
  // The outcome: kSwapped, kFileChanged, or the code of the failure raised.
  std::variant<SwapOutcome, int> outcome;
  std::string file_after;    // a.txt
  std::string backup_after;  // "Copy of a.txt", or "" when there is none
};

// Mode "ab" adds to the very file that is already open elsewhere, so its size changes but its
// identity does not. Replacing the name by a rename is the opposite case.
void Append(const ScratchFolder& f) {
  std::FILE* file = std::fopen((f / "a.txt").c_str(), "ab");
  ASSERT_NE(file, nullptr);
  std::fputs(" and more", file);
  std::fclose(file);
}

TEST(FolderSwapTest, NameHoldsOldOrNewAndTheOlderBackupGoesOnlyWithTheSwap) {
  // The fault is armed only when the returned function runs, after the copy has been written
  // aside. A failing first write therefore hits the swap's own copying of the backup, not the
  // preparation.
  const auto fault = [](FaultSite site, int nth, int error_number) {
    return [=](const ScratchFolder&) { ArmFault(site, nth, error_number); };
  };
  // Another program at work just before the N-th rename, in the gap the swap's test leaves.
  const auto at_rename = [](int nth, void (*change)(const ScratchFolder&)) {
    // Holds the scratch folder by reference, so the action must be disarmed before that folder
    // goes. The loop below does so straight after the swap.
    return [=](const ScratchFolder& f) {
      ArmAction(FaultSite::kRename, nth, [&f, change] { change(f); });
    };
  };
  // The rename puts another file under the name, while the file opened before lives on without
  // one. Its contents alone are not the point: the name now belongs to something else.
  const auto replace = [](const ScratchFolder& f) {
    WriteBytes(f / "other", "theirs");
    ASSERT_EQ(rename((f / "other").c_str(), (f / "a.txt").c_str()), 0);
  };
  // These are masks of what is lacking, so kAll is 0 and kNoLinks is the hard link bit itself.
  constexpr unsigned kAll = 0, kNoLinks = kHardLinks, kNoExchange = kNameExchange;
  constexpr unsigned kNeither = kHardLinks | kNameExchange;
  // In "older backup replaced" a.txt holds "old" and the backup "older"; afterwards they hold
  // "new" and "old", and "older" is gone. In each row that does not end in kSwapped, an "older"
  // that was there must still be there. The rows with faults also fix the codes raised: EPERM
  // gives kAccessDenied, EIO 1117 and ENOSPC 112.
  const SwapCase cases[] = {
      {"without backup", false, true, kAll, nullptr, SwapOutcome::kSwapped, "new", "older"},
      {"first backup", true, false, kAll, nullptr, SwapOutcome::kSwapped, "new", "old"},
      {"older backup replaced", true, true, kAll, nullptr, SwapOutcome::kSwapped, "new", "old"},
      {"neither links nor exchange", true, true, kNeither, nullptr, SwapOutcome::kSwapped, "new",
       "old"},
      {"neither, without backup", false, false, kNeither, nullptr, SwapOutcome::kSwapped, "new",
       ""},
      {"appended meanwhile", false, false, kAll,
       [](const ScratchFolder& f) { WriteBytes(f / "a.txt", "old and more"); },
       SwapOutcome::kFileChanged, "old and more", ""},
      {"replaced meanwhile", true, true, kAll, [replace](const ScratchFolder& f) { replace(f); },
       SwapOutcome::kFileChanged, "theirs", "older"},
      {"a link put in its place", false, false, kAll,
       [](const ScratchFolder& f) {
         // The name must be free first, since symlink does not replace an existing one.
         ASSERT_EQ(unlink((f / "a.txt").c_str()), 0);
         ASSERT_EQ(symlink("elsewhere", (f / "a.txt").c_str()), 0);
       },
       SwapOutcome::kFileChanged, "<link>", ""},
      {"a folder at the backup name", true, false, kAll,
       [](const ScratchFolder& f) { ASSERT_EQ(mkdir((f / "Copy of a.txt").c_str(), 0700), 0); },
       kAccessDenied, "old", "<folder>"},
      // In the gap between the swap's test and the copy taking the name: the original goes back,
      // with what was appended, by whatever way the file system has.
      {"appended in the gap", true, true, kAll, at_rename(1, Append), SwapOutcome::kFileChanged,
       "old and more", "older"},
      {"appended in the gap, no exchange", true, true, kNoExchange, at_rename(1, Append),
       SwapOutcome::kFileChanged, "old and more", "older"},
      {"appended in the gap, neither", true, true, kNeither, at_rename(1, Append),
       SwapOutcome::kFileChanged, "old and more", "older"},
      {"appended in the gap, neither, without backup", false, false, kNeither, at_rename(1, Append),
       SwapOutcome::kFileChanged, "old and more", ""},
      {"appended in the gap, without backup", false, true, kAll, at_rename(1, Append),
       SwapOutcome::kFileChanged, "old and more", "older"},
      {"replaced in the gap", true, true, kAll,
       at_rename(1,
                 [](const ScratchFolder& f) {
                   // Unlike "replaced meanwhile", this happens when the swap has already made its
                   // test. The other program's file must still end up under a.txt, and the older
                   // backup under its own name.
                   WriteBytes(f / "other", "theirs");
                   ASSERT_EQ(rename((f / "other").c_str(), (f / "a.txt").c_str()), 0);
                 }),
       SwapOutcome::kFileChanged, "theirs", "older"},
      {"no hard links on this file system", true, true, kAll, fault(FaultSite::kLink, 1, EPERM),
       SwapOutcome::kSwapped, "new", "old"},
      {"no exchange on this file system", true, true, kAll, fault(FaultSite::kRename, 1, EINVAL),
       SwapOutcome::kSwapped, "new", "old"},
      {"the name cannot be replaced", true, true, kAll, fault(FaultSite::kRename, 1, EPERM),
       kAccessDenied, "old", "older"},
      {"the name cannot be replaced, no exchange", true, true, kNoExchange,
       fault(FaultSite::kRename, 1, EPERM), kAccessDenied, "old", "older"},
      // The copy took the name; the original then goes back under it.
      {"the backup cannot take its name", true, true, kAll, fault(FaultSite::kRename, 2, EPERM),
       kAccessDenied, "old", "older"},
      {"the backup cannot take its name, neither", true, false, kNeither,
       fault(FaultSite::kRename, 2, EPERM), kAccessDenied, "old", ""},
      {"the backup cannot be linked", true, true, kAll, fault(FaultSite::kLink, 1, EIO), 1117,
       "old", "older"},
      {"the backup cannot be copied", true, true, kNoLinks, fault(FaultSite::kWrite, 1, ENOSPC),
       112, "old", "older"},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared first and so destroyed last, after the folder, file and copy that were opened in
    // it.
    ScratchFolder scratch;
    WriteBytes(scratch / "a.txt", "old");
    if (c.older_backup) WriteBytes(scratch / "Copy of a.txt", "older");
    // Taken before the swap, because afterwards the name belongs to another file. The times are
    // compared with the backup's below.
    const struct stat original = StatOf(scratch / "a.txt");
    std::optional<Folder> folder = Folder::OpenPath(scratch.path());
    ASSERT_TRUE(folder.has_value());
    InputFile file = folder->OpenFile("a.txt");
    AsideFile copy = WrittenAside(*folder, file, "new");
    // Set only now, so that the copy was prepared on a complete file system and just the swap has
    // to do without.
    SimulateFileSystemWithout(c.missing);
    // A row with nullptr holds an empty function, which must not be called.
    if (c.meanwhile) c.meanwhile(scratch);

    const std::variant<SwapOutcome, int> outcome =
        TrySwapIn(*folder, copy, "a.txt", file, c.backup);
    // Both settings outlast the call, so they are cleared before the checks below and the next row
    // use the file system.
    DisarmFaults();
    SimulateFileSystemWithout(0);
    EXPECT_EQ(outcome, c.outcome);
    // After a swap the copy bears the name a.txt, and otherwise it must have been removed. Either
    // way nothing is left under its own name.
    EXPECT_FALSE(copy.Exists());

    const struct stat now = StatOf(scratch / "a.txt");
    // The kind is asked first because reading follows a link: "elsewhere" does not exist, so a
    // link would read as an empty file.
    EXPECT_EQ(S_ISLNK(now.st_mode) ? "<link>" : ReadBytes(scratch / "a.txt"), c.file_after);
    std::set<std::string> expected_names = {"a.txt"};
    if (!c.backup_after.empty()) {
      expected_names.insert("Copy of a.txt");
      const std::string backup = scratch / "Copy of a.txt";
      EXPECT_EQ(S_ISDIR(StatOf(backup).st_mode) ? "<folder>" : ReadBytes(backup), c.backup_after);
      if (c.backup_after == "old") {
        // The very original, or a copy of it with its times.
        EXPECT_EQ(StatOf(backup).st_mtim.tv_nsec, original.st_mtim.tv_nsec);
        EXPECT_EQ(StatOf(backup).st_mtim.tv_sec, original.st_mtim.tv_sec);
      }
    }
    // Nothing left under a hidden name.
    EXPECT_EQ(Names(scratch.path()), expected_names);
    // Compared as a whole variant, so that an error code can never pass for an outcome. The flag
    // for unsynced swaps is checked after a swap only.
    const bool swapped = outcome == std::variant<SwapOutcome, int>(SwapOutcome::kSwapped);
    if (swapped) {
      EXPECT_TRUE(folder->HasUnsyncedSwaps());
    }
  }
}

TEST(FolderTest, OpensFilesAndSubfoldersByNameNeverThroughALink) {
  ScratchFolder scratch;
  WriteBytes(scratch / "file.txt", "x");
  ASSERT_EQ(mkdir((scratch / "sub").c_str(), 0700), 0);
  // Nobody writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(mkfifo((scratch / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("file.txt", (scratch / "to_file").c_str()), 0);
  ASSERT_EQ(symlink("sub", (scratch / "to_sub").c_str()), 0);
  std::optional<Folder> folder = Folder::OpenPath(scratch.path());
  ASSERT_TRUE(folder.has_value());
  // The last name is 10 characters long with a zero byte after "file.txt". Cut off at that byte it
  // would open the real file and give 0, so it must be refused before it reaches the system.
  const struct {
    std::string name;
    int code;  // 0: opened
  } files[] = {
      {"file.txt", 0},
      {"missing", kFileNotFound},
      {"to_file", kPathNotFound},  // a link is never opened
      {"sub", kAccessDenied},
      {"pipe", kAccessDenied},  // and not waited on
      {std::string("file.txt\0y", 10), kPathNotFound},
  };
  for (const auto& c : files) {
    // Stays 0 when nothing is raised, which is the code that the table gives for an opened file.
    int code = 0;
    try {
      const InputFile file = folder->OpenFile(c.name);
      EXPECT_EQ(file.StampAtOpen().size, 1);
    } catch (const EInOutError& failure) {
      code = failure.ErrorCode();
    }
    EXPECT_EQ(code, c.code) << c.name;
  }
  EXPECT_TRUE(folder->OpenSubfolder("sub").has_value());
  EXPECT_FALSE(folder->OpenSubfolder("to_sub").has_value());
  EXPECT_FALSE(folder->OpenSubfolder("file.txt").has_value());
  EXPECT_FALSE(folder->OpenSubfolder("missing").has_value());
  // OpenPath follows the link that OpenSubfolder refuses, and both ways must arrive at the same
  // folder.
  EXPECT_EQ(folder->OpenSubfolder("sub")->Identity(),
            Folder::OpenPath(scratch / "to_sub")->Identity());
}

TEST(FolderTest, FollowsLinksToWhatTheyFinallyName) {
  ScratchFolder scratch;
  const std::string root = scratch.path();
  ASSERT_EQ(mkdir((scratch / "in").c_str(), 0700), 0);
  WriteBytes(scratch / "in/file.txt", "x");
  ASSERT_EQ(mkdir((scratch / "in/deep").c_str(), 0700), 0);
  // A link that ends at a file or a named folder gives the folder holding it and the name in
  // there: "up" goes through "in/deep" and back, so its holder is "in". For "dot" and "dotdot" the
  // end is the scratch folder itself, so it is the holder and the name is empty.
  const struct {
    const char* link;
    std::string text;
    std::string holder;  // relative to the scratch folder, "" for itself
    std::string name;
    std::uint32_t kind;
    int failure;
  } cases[] = {
      {"rel", "in/file.txt", "in", "file.txt", kAttrArchive, 0},
      {"abs", root + "/in/file.txt", "in", "file.txt", kAttrArchive, 0},
      {"chain", "rel", "in", "file.txt", kAttrArchive, 0},
      {"up", "in/deep/../file.txt", "in", "file.txt", kAttrArchive, 0},
      {"folder", "in/deep/", "in", "deep", kAttrDirectory, 0},
      {"dot", ".", "", "", kAttrDirectory, 0},
      {"dotdot", "in/..", "", "", kAttrDirectory, 0},
      {"dangling", "in/missing", "", "", 0, kFileNotFound},
      {"loop", "loop", "", "", 0, kPathNotFound},
  };
  for (const auto& c : cases) {
    // symlink does not look at its target, so "loop" can name itself and "dangling" a file that is
    // not there.
    ASSERT_EQ(symlink(c.text.c_str(), (scratch / c.link).c_str()), 0) << c.link;
  }
  std::optional<Folder> folder = Folder::OpenPath(root);
  for (const auto& c : cases) {
    const LinkEnd end = folder->FollowLink(c.link, scratch / c.link);
    EXPECT_EQ(end.failure, c.failure) << c.link;
    // A failed walk must leave no folder open, and so there is no identity to compare below.
    if (c.failure != 0) {
      EXPECT_FALSE(end.holder.IsOpen()) << c.link;
      continue;
    }
    const std::string holder = c.holder.empty() ? root : scratch / c.holder;
    // Identities are compared rather than paths, since one folder can be reached by several
    // spellings.
    EXPECT_EQ(end.holder.Identity(), Folder::OpenPath(holder)->Identity()) << c.link;
    EXPECT_EQ(end.name, c.name) << c.link;
    EXPECT_EQ(end.kind, c.kind) << c.link;
  }
  // The report path: each link's text joined to the folder that holds it.
  EXPECT_EQ(folder->FollowLink("chain", scratch / "chain").path, root + "/in/file.txt");
  // The ".." stays in the report path: the texts are joined, not brought to normal form.
  EXPECT_EQ(folder->FollowLink("up", scratch / "up").path, root + "/in/deep/../file.txt");
  // An absolute text replaces what came before, so nothing of "shown/" is left.
  EXPECT_EQ(folder->FollowLink("abs", "shown/abs").path, root + "/in/file.txt");
}

TEST(FolderTest, LiesWithinItselfAndItsAncestorsOnly) {
  ScratchFolder scratch;
  ASSERT_EQ(mkdir((scratch / "a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((scratch / "a/b").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((scratch / "c").c_str(), 0700), 0);
  // Opening "." below the scratch path gives the scratch folder itself, which serves as the common
  // ancestor.
  const auto open = [&](const char* name) { return *Folder::OpenPath(scratch / name); };
  const Folder a = open("a"), b = open("a/b"), c = open("c"), top = open(".");
  EXPECT_TRUE(a.LiesWithin(a));
  EXPECT_TRUE(b.LiesWithin(a));
  EXPECT_TRUE(b.LiesWithin(top));
  EXPECT_FALSE(a.LiesWithin(b));
  EXPECT_FALSE(c.LiesWithin(a));
  EXPECT_FALSE(top.LiesWithin(a));
  // The way up does not stop at the scratch folder: every folder lies within the root.
  EXPECT_TRUE(top.LiesWithin(*Folder::OpenPath("/")));
}

// Removes a chain of folders, each named `part`, below `top`, from the deepest up: their paths
// are too long for any call that takes a whole path.
void RemoveChain(const std::string& top, const std::string& part, int depth) {
  // fds[n] is the folder n levels below top, with fds[0] as top itself. All stay open, because
  // each folder is removed by its short name relative to its parent.
  std::vector<int> fds = {open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  for (int level = 0; level < depth; ++level) {
    fds.push_back(openat(fds.back(), part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  // Only an empty folder can be removed, hence the deepest first. With a depth of 2, level 2 goes
  // through fds[1] and then level 1 through fds[0].
  for (int level = depth; level >= 1; --level) {
    close(fds[level]);
    unlinkat(fds[level - 1], part.c_str(), AT_REMOVEDIR);
  }
  close(fds[0]);
}

TEST(FolderTest, OpensAPathLongerThanTheSystemTakesInOneCall) {
  ScratchFolder scratch;
  std::string path = scratch.path();
  const std::string part(200, 'd');
  int depth = 0;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Each pass adds a slash and 200 letters. With a PATH_MAX of 4096 and a scratch path of 30
  // characters, 20 passes give 4050, and the 21st ends the loop at 4251.
  while (path.size() <= PATH_MAX) {
    ASSERT_EQ(mkdirat(fd, part.c_str(), 0700), 0);
    ++depth;
    // Each step goes from the parent's descriptor, as the whole path soon becomes too long for one
    // call. The parent is closed once its child is open, so only one is held at a time.
    const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
    path += "/" + part;
  }
  struct stat deepest;
  // Asked of the descriptor, since stat could not take the long path. The inode is what the folder
  // opened by its path must match.
  ASSERT_EQ(fstat(fd, &deepest), 0);
  close(fd);
  const std::optional<Folder> folder = Folder::OpenPath(path + "/");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->Identity().inode, deepest.st_ino);
  EXPECT_FALSE(Folder::OpenPath(path + "/missing").has_value());
  EXPECT_FALSE(Folder::OpenPath("").has_value());
  // Taken down level by level while the scratch folder still exists, as its own removal works from
  // a path.
  RemoveChain(scratch.path(), part, depth);
}

}  // namespace
}  // namespace kestrawin
