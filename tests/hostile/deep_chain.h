// A chain of nested folders deeper than a path may be long, for tests of the walk.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace kestrawin::testing {

// A chain of folders "dd/dd/..." (or of another name) made and removed through descriptors, since
// its deeper paths are too long for any call that takes a whole path. The folders at levels 1,
// depth / 2 and depth each hold a file "t.txt" with the line "test".
class DeepChain {
 public:
  DeepChain(const std::string& root, int depth, std::string name = "dd")
      : root_(root), name_(std::move(name)) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; level <= depth && fd >= 0; ++level) {
      if (mkdirat(fd, name_.c_str(), 0700) != 0) break;
      const int next = openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = next;
      made_ = level;
      if (level == 1 || level == depth / 2 || level == depth) WriteFileAt(fd, "t.txt", "test\n");
    }
    if (fd >= 0) close(fd);
  }
  ~DeepChain() { Remove(); }
  DeepChain(const DeepChain&) = delete;
  DeepChain& operator=(const DeepChain&) = delete;

  int made() const { return made_; }
  // The path of the folder at `level` (1 is the root's own "dd").
  std::string FolderPath(int level) const {
    std::string path = root_;
    for (int i = 0; i < level; ++i) path += name_ + "/";
    return path;
  }
  // The bytes of a file in the folder at `level`, read through descriptors.
  std::string ReadAt(int level, const char* name) const {
    const int fd = OpenLevel(level);
    std::string bytes;
    const int file = openat(fd, name, O_RDONLY | O_CLOEXEC);
    char buffer[256];
    ssize_t got;
    while (file >= 0 && (got = read(file, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
    if (file >= 0) close(file);
    close(fd);
    return file >= 0 ? bytes : "<missing>";
  }
  // The names in the folder at `level`, less the next folder of the chain.
  std::set<std::string> NamesAt(int level) const {
    std::set<std::string> names;
    DIR* dir = fdopendir(OpenLevel(level));
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name != name_) names.insert(name);
    }
    closedir(dir);
    return names;
  }

 private:
  static void WriteFileAt(int folder, const char* name, const std::string& bytes) {
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  int OpenLevel(int level) const {
    int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < level; ++i) {
      const int next = openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      fd = next;
    }
    return fd;
  }

  static void RemoveFilesIn(int folder) {
    DIR* dir = fdopendir(dup(folder));
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      if (entry->d_type != DT_DIR) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) unlinkat(folder, name.c_str(), 0);
  }

  // From the deepest folder up: its files, then the folder itself.
  void Remove() {
    int fd = OpenLevel(made_);
    for (int level = made_; level >= 1 && fd >= 0; --level) {
      RemoveFilesIn(fd);
      const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      close(fd);
      unlinkat(parent, name_.c_str(), AT_REMOVEDIR);
      fd = parent;
    }
    if (fd >= 0) close(fd);
    made_ = 0;
  }

  std::string root_;
  std::string name_;
  int made_ = 0;
};

}  // namespace kestrawin::testing
