// A temporary folder tree for tests: files written from bytes, read back as bytes, removed with
// everything in it at the end. Relative paths are written with "/" on every system; the paths
// handed to the program use the system's own delimiter.
#pragma once

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/path_delimiter.h"
#include "support/new_folder.h"

namespace kestrawin::testing {

// `relative` with the system's delimiter in place of each "/".
inline std::string SystemRelative(std::string relative) {
  std::replace(relative.begin(), relative.end(), '/', PathDelimiter());
  return relative;
}

class TempTree {
 public:
  TempTree() : root_(NewTemporaryFolder("kestrawin-")) {}
  ~TempTree() {
    std::error_code ignored;
    // Make everything writable again so that the whole tree can go.
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The root with a trailing delimiter.
  std::string Root() const { return root_.string() + PathDelimiter(); }
  std::string Path(const std::string& relative) const { return Root() + SystemRelative(relative); }

  void Write(const std::string& relative, const std::string& bytes) const {
    const std::filesystem::path path = At(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
#ifndef _WIN32
  // A symbolic link at `relative` whose text is `target`.
  void Link(const std::string& target, const std::string& relative) const {
    const std::filesystem::path path = At(relative);
    std::filesystem::create_directories(path.parent_path());
    if (symlink(target.c_str(), path.c_str()) != 0)
      throw std::runtime_error("cannot link " + relative);
  }
#endif
  // A symbolic link at `relative` whose text is `target`; false when this system makes none here
  // (Wine's CreateSymbolicLinkW makes nothing, and Windows makes one only for a user allowed to).
  bool SymbolicLink(const std::string& target, const std::string& relative) const {
    const std::filesystem::path path = At(relative);
    std::filesystem::create_directories(path.parent_path());
    std::error_code error;
    if (std::filesystem::is_directory(path.parent_path() / target, error)) {
      std::filesystem::create_directory_symlink(target, path, error);
    } else {
      std::filesystem::create_symlink(target, path, error);
    }
    return !error && std::filesystem::symlink_status(path, error).type() ==
                         std::filesystem::file_type::symlink;
  }
  // A further way to reach the file `target` (relative to the root) at `relative`: a symbolic
  // link on POSIX, a hard link on Windows, where Wine makes no symbolic links.
  void FileLink(const std::string& target, const std::string& relative) const {
#ifdef _WIN32
    std::filesystem::create_directories(At(relative).parent_path());
    std::filesystem::create_hard_link(At(target), At(relative));
#else
    const std::filesystem::path from = At(relative).parent_path();
    Link(std::filesystem::relative(At(target), from).string(), relative);
#endif
  }
  void MakeFolder(const std::string& relative) const {
    std::filesystem::create_directories(At(relative));
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(At(relative), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + relative);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& relative) const {
    std::error_code error;
    return std::filesystem::symlink_status(At(relative), error).type() !=
           std::filesystem::file_type::not_found;
  }
  // Every path below the root, relative, with "/" between names, folders with a trailing "/".
  std::set<std::string> List() const {
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      std::string relative = entry.path().lexically_relative(root_).generic_string();
      if (entry.is_directory() && !entry.is_symlink()) relative += '/';
      paths.insert(relative);
    }
    return paths;
  }
#ifndef _WIN32
  struct stat Stat(const std::string& relative) const {
    struct stat st {};
    if (lstat(At(relative).c_str(), &st) != 0) throw std::runtime_error("no " + relative);
    return st;
  }
#endif

 private:
  std::filesystem::path At(const std::string& relative) const {
    return root_ / relative;
  }

  std::filesystem::path root_;
};

}  // namespace kestrawin::testing
