// A file open for reading, by handle: its bytes by position (so that several readers may share
// it), its identity, and a stamp of its size and times that tells whether another program has
// changed it since it was opened. Opening never waits on a pipe or device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_identity.h"

namespace kestrawin {

// Whether a file that is open, by any handle, keeps its names from being replaced or removed
// (Windows): a file the program is done with is then closed before it swaps files in the same
// folder. Where it is false (POSIX), a name can be replaced whatever holds the file open.
bool OpenFilesHoldTheirNames();

// What changes when another program writes a file or changes its attributes.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // the content's last change
  std::int64_t changed_ns = 0;   // the last change of the content, the attributes or the names
  std::int64_t names = 0;        // how many names the file has; 0 once it has none
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Whether two stamps of one file say it holds the same content: the same size and modification
// time (the change time also moves with its names and attributes).
inline bool SameContent(const FileStamp& a, const FileStamp& b) {
  return a.size == b.size && a.modified_ns == b.modified_ns;
}

class InputFile {
 public:
  InputFile() = default;  // not open
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();  // closes quietly when still open

  // Opens the regular file at `path`, links followed as for any name the user gives. Raises
  // EInOutError: 2 when it does not exist, 3 when the path names no folder, is too long or holds
  // a NUL byte, 5 when access is refused or it is no regular file (a folder, a pipe, a device).
  static InputFile OpenPath(const std::string& path);

  bool IsOpen() const { return native_ != kClosed; }
  // Reads up to `size` bytes from `offset` into `buffer` and returns how many it read: fewer only
  // at the end of the file, 0 from there on. Raises EInOutError.
  std::size_t ReadAt(std::int64_t offset, char* buffer, std::size_t size) const;
  const FileIdentity& Identity() const { return identity_; }
  const FileStamp& StampAtOpen() const { return stamp_; }
  // The stamp as it is now. Raises EInOutError.
  FileStamp StampNow() const;
  // What tells this file from a later one that takes its identity; what cannot be found out is
  // left unknown. Never raises.
  FileBirth Birth() const;
  // Closes the file. Raises EInOutError when the close fails; the file is closed all the same.
  void Close();

 private:
  friend class Folder;
  friend class AsideFile;
  friend struct LeftoverClaim;
  static constexpr std::intptr_t kClosed = -1;
  // Takes over an open handle and reads what the stamp and a copy need.
  static InputFile Adopt(std::intptr_t native);
  // The system's part: closes a handle, whatever comes of it.
  static void CloseQuietly(std::intptr_t native) noexcept;

  std::intptr_t native_ = kClosed;
  FileIdentity identity_;
  FileStamp stamp_;
  // What a copy that replaces the file takes over from it: on POSIX every mode bit, set-id and
  // sticky bits included; on Windows the attributes.
  std::uint32_t permissions_ = 0;
  std::uint32_t owner_ = 0;
  std::uint32_t group_ = 0;
  std::int64_t accessed_ns_ = 0;
};

}  // namespace kestrawin
