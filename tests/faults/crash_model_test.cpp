// What a power cut would leave, modelled from the file-system changes of a run in their order:
// the seam records each change a call makes, and for every point of the run the model takes the
// changes to names (create, rename, exchange, link, unlink) up to that point, in order, as a
// journalling file system keeps them, and a file's content only as far as it was flushed before
// that point; content written since its last flush may be anything. At every such point every name
// of the tree must hold its whole original or its whole change, every backup a whole original or
// the older backup, and while a file holds its original its backup name holds the older backup.
// Then the state of that point is made on the disk (what was not flushed holding other bytes) and
// the run is made again: it must clean up every hidden file, finish the swap the cut interrupted,
// and leave each file changed with its original as its backup. On this file system, and on one
// without hard links or the exchange of two names (through the seam).
//
// The same for a put-back of that run: at every point each name holds its whole original or its
// whole change, and a backup name its whole original until its file holds the original again; at
// the end every file holds its original and every backup name is free. The state of each point,
// made on the disk, is new files with new identities, which no record names: it must be cleaned
// up by the next replace run, which then leaves each file changed with its original as its backup.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fake_host.h"
#include "engine/put_back.h"
#include "faults/recorded_identity.h"
#include "faults/swept_files.h"
#include "platform/fault_injection.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

const FileCase kFiles[] = {
    {"a.txt", "one test\ntwo\n", "one done\ntwo\n"},
    {"crlf.txt", "x test\r\ny\r\n", "x done\r\ny\r\n"},
    {"same.txt", "nothing\n", "nothing\n"},
    {"sub/d.txt", std::string(300000, 'x') + "test", std::string(300000, 'x') + "done"},
};
const char kOldBackupBytes[] = "an older backup\n";

std::string IdentityOf(const std::string& path) {
  return RecordedIdentityOf(path);
}

class CrashModel {
 public:
  // The tree as it stands before the run: everything in it is on the disk.
  explicit CrashModel(const TempTree& tree) {
    AddFolder(tree.Root(), "");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Root())) {
      const std::string path = entry.path().string();
      const std::string relative = entry.path().lexically_relative(tree.Root()).generic_string();
      const std::string folder = IdentityOf(entry.path().parent_path().string());
      if (entry.is_directory() && !entry.is_symlink()) {
        AddFolder(path, relative + "/");
        names_[folder][entry.path().filename().string()] = IdentityOf(path);
      } else {
        const std::string id = IdentityOf(path);
        names_[folder][entry.path().filename().string()] = id;
        if (entry.is_regular_file() && !entry.is_symlink()) {
          files_[id] = File{tree.Read(relative), tree.Read(relative), false};
        }
      }
    }
  }

  void Apply(const FileSystemChange& change) {
    using Kind = FileSystemChange::Kind;
    switch (change.kind) {
      case Kind::kCreate:
        names_[change.folder][change.name] = change.file;
        files_[change.file] = File{};
        break;
      case Kind::kWrite: {
        File& file = files_[change.file];
        const std::size_t end = static_cast<std::size_t>(change.offset) + change.bytes.size();
        if (file.content.size() < end) file.content.resize(end, '\0');
        file.content.replace(static_cast<std::size_t>(change.offset), change.bytes.size(),
                             change.bytes);
        file.dirty = true;
        break;
      }
      case Kind::kTruncate:
        files_[change.file].content.resize(static_cast<std::size_t>(change.offset), '\0');
        files_[change.file].dirty = true;
        break;
      case Kind::kDataSync:
        if (files_.count(change.file) != 0) {
          files_[change.file].on_disk = files_[change.file].content;
          files_[change.file].dirty = false;
        }
        break;
      case Kind::kRename: {
        const std::string object = names_[change.folder][change.name];
        names_[change.folder].erase(change.name);
        names_[change.to_folder][change.to_name] = object;
        break;
      }
      case Kind::kExchange:
        std::swap(names_[change.folder][change.name], names_[change.to_folder][change.to_name]);
        break;
      case Kind::kLink:
        names_[change.to_folder][change.to_name] = names_[change.folder][change.name];
        break;
      case Kind::kUnlink:
        names_[change.folder].erase(change.name);
        break;
      case Kind::kFolderSync:
        break;
    }
  }

  // What a power cut now would leave under `relative` (a path below the top): nothing when the
  // name is gone, "<unknown>" when its content was written but not flushed since.
  std::optional<std::string> AfterPowerCut(const std::string& relative) const {
    const std::optional<std::string> object = ObjectAt(relative);
    if (!object) return std::nullopt;
    const auto file = files_.find(*object);
    if (file == files_.end()) return "<not a file>";
    return file->second.dirty ? "<unknown>" : file->second.on_disk;
  }

  // Makes what a power cut now would leave in the empty folder `root`: every folder, every name
  // (a file's further names as hard links), and each file's flushed content, or other bytes where
  // it was written since.
  void MakeAfterPowerCut(const std::string& root) const {
    std::map<std::string, std::string> folder_paths;  // identity -> path below root, with "/"
    for (const auto& [relative, identity] : folders_) {
      folder_paths[identity] = relative;
      std::filesystem::create_directories(root + "/" + relative);
    }
    std::map<std::string, std::string> made;  // file identity -> path of its first name
    for (const auto& [folder, names] : names_) {
      const auto folder_path = folder_paths.find(folder);
      if (folder_path == folder_paths.end()) continue;
      for (const auto& [name, object] : names) {
        const auto file = files_.find(object);
        if (file == files_.end()) continue;  // a folder, made above
        const std::string path = root + "/" + folder_path->second + name;
        if (made.count(object) != 0) {
          std::filesystem::create_hard_link(made[object], path);
          continue;
        }
        const std::string bytes =
            file->second.dirty ? "<lost in the power cut>" : file->second.on_disk;
        std::ofstream(path, std::ios::binary) << bytes;
        made[object] = path;
      }
    }
  }

 private:
  std::optional<std::string> ObjectAt(const std::string& relative) const {
    const std::size_t slash = relative.rfind('/');
    const std::string folder_path = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
    const auto folder = folders_.find(folder_path);
    if (folder == folders_.end()) return std::nullopt;
    const auto names = names_.find(folder->second);
    if (names == names_.end()) return std::nullopt;
    const auto name = names->second.find(relative.substr(slash + 1));
    if (name == names->second.end()) return std::nullopt;
    return name->second;
  }

  struct File {
    std::string content;  // as the program wrote it
    std::string on_disk;  // as of its last flush
    bool dirty = false;   // written since then
  };

  void AddFolder(const std::string& path, const std::string& relative) {
    folders_[relative] = IdentityOf(path);
  }

  std::map<std::string, std::string> folders_;  // relative path with "/" -> identity
  std::map<std::string, std::map<std::string, std::string>> names_;  // folder -> name -> object
  std::map<std::string, File> files_;
};

// The changes to the file system that `action` makes, in their order.
std::vector<FileSystemChange> ChangesOf(const std::function<void()>& action) {
  std::vector<FileSystemChange> changes;
  SetChangeRecorder([&changes](const FileSystemChange& change) { changes.push_back(change); });
  action();
  SetChangeRecorder(nullptr);
  return changes;
}

struct CutFigures {
  int changes = 0;
  int cuts = 0;
  int cleaned = 0;  // cuts after which the run made again cleaned up hidden files
};

// After the cut `where`, made on the disk: the run made again finishes everything.
void RunAgainAfterCut(const CrashModel& model, bool backup, const std::string& where,
                      CutFigures& figures) {
  TempTree after;
  model.MakeAfterPowerCut(after.Root());
  bool hidden = false;
  for (const std::string& name : after.List()) hidden = hidden || IsHidden(name);
  FakeHost host;
  RunChoices choices = Choices(after.Root(), "test", "done", "*.txt", 2);
  choices.backup = backup;
  host.RunWith(choices);
  const std::string report = host.report.Text();
  EXPECT_EQ(report.find("Cleaned up after an interrupted run: ") != std::string::npos, hidden)
      << where << ", run again:\n"
      << report;
  EXPECT_EQ(report.find("Left in place after an interrupted run"), std::string::npos)
      << where << ", run again:\n"
      << report;
  figures.cleaned += hidden;
  for (const std::string& name : after.List()) {
    EXPECT_FALSE(IsHidden(name)) << where << ", run again: left " << name;
  }
  for (const FileCase& f : kFiles) {
    EXPECT_EQ(after.Read(f.name), f.after) << where << ", run again: " << f.name;
    const std::string copy = BackupOf(f.name);
    const bool older = f.name == "sub/d.txt";
    if (backup && f.before != f.after) {
      EXPECT_EQ(after.Read(copy), f.before) << where << ", run again: " << copy;
    } else if (older) {
      EXPECT_EQ(after.Read(copy), kOldBackupBytes) << where << ", run again: " << copy;
    } else {
      EXPECT_FALSE(after.Exists(copy)) << where << ", run again: " << copy;
    }
  }
}

void CutEverywhere(int threads, bool backup, unsigned missing, CutFigures& figures) {
  TempTree tree;
  for (const FileCase& f : kFiles) tree.Write(f.name, f.before);
  tree.Write(BackupOf("sub/d.txt"), kOldBackupBytes);
  CrashModel model(tree);
  SimulateFileSystemWithout(missing);
  const std::vector<FileSystemChange> changes = ChangesOf([&] {
    FakeHost host;
    host.SetThreads(threads);
    RunChoices choices = Choices(tree.Root(), "test", "done", "*.txt", 2);
    choices.backup = backup;
    host.RunWith(choices);
  });
  ASSERT_FALSE(changes.empty());
  figures.changes += static_cast<int>(changes.size());

  for (std::size_t cut = 0; cut <= changes.size(); ++cut) {
    if (cut > 0) model.Apply(changes[cut - 1]);
    ++figures.cuts;
    const std::string where = "after " + std::to_string(cut) + " changes" +
                              (backup ? ", with backups" : "") + ", threads " +
                              std::to_string(threads) +
                              (missing != 0 ? ", without hard links and exchange" : "");
    for (const FileCase& f : kFiles) {
      const std::optional<std::string> now = model.AfterPowerCut(f.name);
      EXPECT_TRUE(now && (*now == f.before || *now == f.after))
          << where << ": " << f.name << " would hold " << (now ? now->substr(0, 40) : "nothing");
      const std::optional<std::string> kept = model.AfterPowerCut(BackupOf(f.name));
      const bool older = f.name == "sub/d.txt";
      // While the name holds the original, the backup name holds what it held before.
      if (now == f.before && f.before != f.after) {
        EXPECT_EQ(kept, older ? std::optional<std::string>(kOldBackupBytes) : std::nullopt)
            << where << ": " << BackupOf(f.name) << " changed before its file";
        continue;
      }
      if (!kept) {
        EXPECT_FALSE(older && backup) << where << ": the older backup is gone";
        continue;
      }
      EXPECT_TRUE((older && *kept == kOldBackupBytes) || *kept == f.before)
          << where << ": " << BackupOf(f.name) << " would hold " << kept->substr(0, 40);
    }
    if (::testing::Test::HasFailure()) return;
    // Made again with every feature, as a later run on that disk would be.
    SimulateFileSystemWithout(0);
    RunAgainAfterCut(model, backup, where, figures);
    SimulateFileSystemWithout(missing);
    if (::testing::Test::HasFailure()) return;
  }
  SimulateFileSystemWithout(0);
  // The end of the run, as the program sees it.
  for (const FileCase& f : kFiles) EXPECT_EQ(tree.Read(f.name), f.after) << f.name;
}

// The state of a put-back at a point: each file its whole original or change, its backup its
// original while the file holds its change; `finished`: every file its original, every backup
// name free.
void CheckPutBackCut(const CrashModel& model, bool finished, const std::string& where) {
  for (const FileCase& f : kFiles) {
    const std::optional<std::string> now = model.AfterPowerCut(f.name);
    const std::optional<std::string> kept = model.AfterPowerCut(BackupOf(f.name));
    EXPECT_TRUE(now && (*now == f.before || (!finished && *now == f.after)))
        << where << ": " << f.name << " would hold " << (now ? now->substr(0, 40) : "nothing");
    if (f.before == f.after || finished) {
      EXPECT_EQ(kept, std::nullopt) << where << ": " << BackupOf(f.name) << " is left";
    } else if (now == f.after) {
      EXPECT_EQ(kept, f.before) << where << ": " << BackupOf(f.name) << " went before its file";
    } else {
      EXPECT_TRUE(!kept || *kept == f.before)
          << where << ": " << BackupOf(f.name) << " would hold " << kept->substr(0, 40);
    }
  }
}

void CutPutBackEverywhere(unsigned missing, CutFigures& figures) {
  TempTree tree, scratch;
  for (const FileCase& f : kFiles) tree.Write(f.name, f.before);
  tree.Write(BackupOf("sub/d.txt"), kOldBackupBytes);
  const std::string record = scratch.Path("Kestrawin.lastrun");
  SimulateFileSystemWithout(missing);
  {
    FakeHost host;
    host.KeepRunRecord(record);
    RunChoices choices = Choices(tree.Root(), "test", "done", "*.txt", 2);
    choices.backup = true;
    host.RunWith(choices);
  }
  // The run's changes are on the disk: it flushed every folder.
  CrashModel model(tree);
  const std::vector<FileSystemChange> changes = ChangesOf([&record] {
    CollectedReport report;
    PutBackLastRun(record, report);
  });
  ASSERT_FALSE(changes.empty());
  figures.changes += static_cast<int>(changes.size());

  for (std::size_t cut = 0; cut <= changes.size(); ++cut) {
    if (cut > 0) model.Apply(changes[cut - 1]);
    ++figures.cuts;
    const std::string where = "put-back, after " + std::to_string(cut) + " changes" +
                              (missing != 0 ? ", without " + std::to_string(missing) : "");
    CheckPutBackCut(model, false, where);
    if (::testing::Test::HasFailure()) return;
    SimulateFileSystemWithout(0);
    RunAgainAfterCut(model, true, where, figures);
    SimulateFileSystemWithout(missing);
    if (::testing::Test::HasFailure()) return;
  }
  SimulateFileSystemWithout(0);
  CheckPutBackCut(model, true, "put-back, at its end");
  for (const FileCase& f : kFiles) EXPECT_EQ(tree.Read(f.name), f.before) << f.name;
}

TEST(CrashModelTest, APowerCutAtAnyPointLeavesEachNameWholeOldOrNew) {
  CutFigures figures;
  for (const unsigned missing : {0u, unsigned{kHardLinks | kNameExchange}}) {
    // The run's own thread alone, and workers that read ahead and write copies aside meanwhile.
    for (const int threads : {1, 4}) {
      for (bool backup : {true, false}) {
        CutEverywhere(threads, backup, missing, figures);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  std::printf("crash model: %d changes recorded, %d power cuts checked, %d runs cleaned up\n",
              figures.changes, figures.cuts, figures.cleaned);
}

}  // namespace
}  // namespace kestrawin::testing

namespace kestrawin::testing {
namespace {

TEST(CrashModelTest, APowerCutAtAnyPointOfAPutBackLeavesEachNameWhole) {
  CutFigures figures;
  for (const unsigned missing :
       {0u, unsigned{kNameExchange}, unsigned{kHardLinks | kNameExchange}}) {
    CutPutBackEverywhere(missing, figures);
    if (::testing::Test::HasFailure()) return;
  }
  std::printf(
      "crash model, put-back: %d changes recorded, %d power cuts checked, %d runs cleaned "
      "up\n",
      figures.changes, figures.cuts, figures.cleaned);
}

}  // namespace
}  // namespace kestrawin::testing
