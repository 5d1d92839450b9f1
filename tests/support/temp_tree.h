// A temporary folder tree for tests: files written from bytes, read back as bytes, removed with
// everything in it at the end.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

namespace kestrawin::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrawin-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempTree() {
    std::error_code ignored;
    // Make everything writable again so that the whole tree can go.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
    }
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The root with a trailing "/".
  std::string Root() const { return root_.string() + "/"; }
  std::string Path(const std::string& relative) const { return Root() + relative; }

  void Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // A symbolic link at `relative` whose text is `target`.
  void Link(const std::string& target, const std::string& relative) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    if (symlink(target.c_str(), path.c_str()) != 0)
      throw std::runtime_error("cannot link " + relative);
  }
  void MakeFolder(const std::string& relative) const {
    std::filesystem::create_directories(root_ / relative);
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + relative);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& relative) const {
    struct stat st;
    return lstat((root_ / relative).c_str(), &st) == 0;
  }
  // Every path below the root, relative, folders with a trailing "/".
  std::set<std::string> List() const {
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      std::string relative = entry.path().lexically_relative(root_).string();
      if (entry.is_directory() && !entry.is_symlink()) relative += '/';
      paths.insert(relative);
    }
    return paths;
  }
  struct stat Stat(const std::string& relative) const {
    struct stat st {};
    if (lstat((root_ / relative).c_str(), &st) != 0) throw std::runtime_error("no " + relative);
    return st;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace kestrawin::testing
