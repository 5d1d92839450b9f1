// What a power cut would leave, modelled from the file-system changes of a run in their order:
// the seam records each change a call makes, and for every point of the run the model takes the
// changes to names (create, rename, exchange, link, unlink) up to that point, in order, as a
// journalling file system keeps them, and a file's content only as far as it was flushed before
// that point; content written since its last flush may be anything. At every such point every name
// of the tree must hold its whole original or its whole change, and every backup a whole original
// or the older backup.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fake_host.h"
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
    const std::size_t slash = relative.rfind('/');
    const std::string folder_path = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
    const auto folder = folders_.find(folder_path);
    if (folder == folders_.end()) return std::nullopt;
    const auto names = names_.find(folder->second);
    if (names == names_.end()) return std::nullopt;
    const auto name = names->second.find(relative.substr(slash + 1));
    if (name == names->second.end()) return std::nullopt;
    const auto file = files_.find(name->second);
    if (file == files_.end()) return "<not a file>";
    return file->second.dirty ? "<unknown>" : file->second.on_disk;
  }

 private:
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

TEST(CrashModelTest, APowerCutAtAnyPointLeavesEachNameWholeOldOrNew) {
  int cuts = 0, changes_seen = 0;
  // The run's own thread alone, and workers that read ahead and write copies aside meanwhile.
  for (const int threads : {1, 4}) {
    for (bool backup : {true, false}) {
      TempTree tree;
      for (const FileCase& f : kFiles) tree.Write(f.name, f.before);
      tree.Write(BackupOf("sub/d.txt"), kOldBackupBytes);
      CrashModel model(tree);
      std::vector<FileSystemChange> changes;
      SetChangeRecorder([&changes](const FileSystemChange& change) { changes.push_back(change); });
      FakeHost host;
      host.SetThreads(threads);
      RunChoices choices = Choices(tree.Root(), "test", "done", "*.txt", 2);
      choices.backup = backup;
      host.RunWith(choices);
      SetChangeRecorder(nullptr);
      ASSERT_FALSE(changes.empty());
      changes_seen += static_cast<int>(changes.size());

      for (std::size_t cut = 0; cut <= changes.size(); ++cut) {
        if (cut > 0) model.Apply(changes[cut - 1]);
        ++cuts;
        const std::string where = "after " + std::to_string(cut) + " changes" +
                                  (backup ? ", with backups" : "") + ", threads " +
                                  std::to_string(threads);
        for (const FileCase& f : kFiles) {
          const std::optional<std::string> now = model.AfterPowerCut(f.name);
          EXPECT_TRUE(now && (*now == f.before || *now == f.after))
              << where << ": " << f.name << " would hold "
              << (now ? now->substr(0, 40) : "nothing");
          const std::optional<std::string> kept = model.AfterPowerCut(BackupOf(f.name));
          const bool older = f.name == "sub/d.txt";
          if (!kept) {
            EXPECT_FALSE(older && now == f.before) << where << ": the older backup is gone";
            continue;
          }
          EXPECT_TRUE((older && *kept == kOldBackupBytes) || *kept == f.before)
              << where << ": " << BackupOf(f.name) << " would hold " << kept->substr(0, 40);
        }
        if (::testing::Test::HasFailure()) return;
      }
      // The end of the run, as the program sees it.
      for (const FileCase& f : kFiles) EXPECT_EQ(tree.Read(f.name), f.after) << f.name;
    }
  }
  std::printf("crash model: %d changes recorded, %d power cuts checked\n", changes_seen, cuts);
}

}  // namespace
}  // namespace kestrawin::testing
