// A new file written aside in a folder, under a short hidden name of its own, to take the place
// of a file in one atomic step once it is whole and on the disk (Folder::SwapIn). It is created
// exclusively, so that nothing that exists is ever opened, and never through a link, with what
// the file it is to replace has: on POSIX every mode bit (set-user-id only where the copy keeps
// the file's owner, set-group-id only where it keeps the group), the owner and group where the
// process may set them, the access control list and the extended attributes a user may set
// (user.*, and security.* where the system lets the process, but never security.capability); on
// Windows its security descriptor where the process may set it, and its attributes (hidden,
// system, archive; read-only only as it takes the name). What the file system cannot set
// (ENOSYS, EOPNOTSUPP, EPERM) it goes without. From its creation until it is swapped in or
// dropped it is held open, and on POSIX locked, which tells a later run that a running program
// is at work on it (see Folder::CleanUpLeftovers). Dropping it, or destroying it, removes it
// again: a run that ends in any way but a kill or a power cut leaves none behind. Its name comes
// from NewHiddenName (hidden_name.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_sink.h"
#include "platform/file_identity.h"
#include "platform/input_file.h"
#include "platform/known_file.h"
#include "platform/line.h"

namespace kestrawin {

class InputFile;

// What stands under the file's name once the copy has taken it: what a later look at the file
// needs to know it again.
using SwappedInFile = KnownFile;

class AsideFile : public ByteSink {
 public:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  AsideFile() = default;  // none
  AsideFile(AsideFile&& other) noexcept;
  AsideFile& operator=(AsideFile&& other) noexcept;
  AsideFile(const AsideFile&) = delete;
  AsideFile& operator=(const AsideFile&) = delete;
  ~AsideFile() override { Drop(); }

  // Whether there is a file aside (written, finished or not; false once dropped or swapped in).
  bool Exists() const { return !name_.empty(); }
  const std::string& Name() const { return name_; }
  const FileIdentity& Identity() const { return identity_; }

  // Buffered. Raises EInOutError when writing out a full buffer fails (112 for a full disk); the
  // bytes that were buffered are then dropped, never written twice. The file's write-back to the
  // disk starts as its buffers are written out (asked for on Linux; Windows starts it itself).
  void Write(std::string_view bytes) override;
  void WriteLine(std::string_view text, LineEnd end) {
    Write(text);
    Write(LineEndBytes(end));
  }
  // Copies the bytes [from, to) of `file` (to < 0: up to its end). Raises EInOutError, 100 ("Read
  // beyond end of file") when the file ends before `to`.
  void CopyFrom(const InputFile& file, std::int64_t from, std::int64_t to);
  // Writes out what is buffered and waits until the whole content is on the disk; the file stays
  // open until it is swapped in or dropped. Raises EInOutError; the file stays aside until it is
  // dropped.
  void Finish();
  bool Finished() const { return finished_; }
  // Removes the file, quietly, unless it was swapped in; nothing happens when there is none.
  void Drop() noexcept;
  // After a swap that gave the file's name this copy: what stands under the name now.
  const SwappedInFile& SwappedIn() const { return swapped_in_; }
  // After such a swap with a backup: what stands under the backup name, the original (or, on a
  // file system without hard links, its copy); an empty identity where that cannot be told.
  const KnownFile& BackupKept() const { return backup_kept_; }

 private:
  friend class Folder;
  static constexpr std::intptr_t kClosed = -1;

  // The system's part.
  void WriteOut(const char* data, std::size_t size);
  void StartWriteBack();
  // The content and, where writing took them off, the set-id bits, on the disk.
  void Sync();
  void CloseQuietly() noexcept;
  void RemoveQuietly() noexcept;
  // The name now belongs to the file it replaced: nothing is left to remove, and the copy is
  // closed.
  void TakenIn() noexcept;

  void Flush();

  std::intptr_t native_ = kClosed;         // the file, while it is written
  std::intptr_t folder_native_ = kClosed;  // its folder, a handle of its own
  std::string name_;
  FileIdentity identity_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::int64_t written_ = 0;     // bytes written out
  std::int64_t write_back_ = 0;  // bytes whose write-back has been started
  std::uint32_t mode_ = 0;       // POSIX: the mode bits to set again once the content is written
  bool finished_ = false;
  SwappedInFile swapped_in_;
  KnownFile backup_kept_;
};

}  // namespace kestrawin
