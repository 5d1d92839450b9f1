// A fresh folder for the files of one test, removed with everything in it when the test ends,
// and small helpers to put bytes into files and read them back.
#pragma once

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/path_delimiter.h"
#include "support/new_folder.h"

namespace kestrawin::io_test {

class ScratchFolder {
 public:
  ScratchFolder() {
    try {
      path_ = testing::NewTemporaryFolder("kestrawin-io-").string();
    } catch (const std::exception& failure) {
      ADD_FAILURE() << failure.what();
    }
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // Give back what a test took away, so that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink(ignored)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
      }
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` within the folder, joined by the system's delimiter.
  std::string operator/(std::string_view name) const {
    return path_ + PathDelimiter() + std::string(name);
  }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void MakeFolder(const std::string& path) {
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::path(path))) << path;
}

// A name that no text can be read from and that opening never waits on: a named pipe that no one
// writes to, in `folder`, on POSIX; the null device on Windows, whose file system has no pipes.
inline std::string NoRegularFile(const ScratchFolder& folder) {
#ifdef _WIN32
  (void)folder;
  return "\\\\.\\NUL";
#else
  const std::string pipe = folder / "pipe";
  EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  return pipe;
#endif
}

#ifndef _WIN32
inline bool RunningAsRoot() {
  return geteuid() == 0;
}
#endif

}  // namespace kestrawin::io_test
