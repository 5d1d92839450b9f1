// The system's part of a settings write (WriteProfileStrings, whose steps are the same on every
// system): the one file the write goes to, read before it is replaced in one rename or, where its
// folder takes no new name, written over in place. For the platform's own sources only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrawin::profile_target {

// How a replacement in one rename ended.
enum class Replacement {
  kDone,
  kFolderRefused,  // the folder takes no new name, or no rename onto the file's
  kFailed,
};

class TargetFile {
 public:
  virtual ~TargetFile() = default;

  // Reads the file as it is now, opening it for writing as well: a file that cannot be written
  // fails here, before anything changes. A missing file is no failure; a file that is no regular
  // file is.
  virtual bool Read() = 0;
  // What Read found.
  virtual bool Exists() const = 0;
  virtual const std::string& Bytes() const = 0;

  // Makes the folders missing on the way to the file, as a configuration folder wants them. They
  // go again, deepest first and only while empty, when this goes, unless KeepFolders() was called.
  // False when one cannot be made or a name on the way is no folder.
  virtual bool MakeMissingFolders() = 0;
  virtual void KeepFolders() = 0;

  // Puts `bytes` in place of the file in one rename (through a temporary file in the same
  // folder, flushed first, which takes over the file's attributes), or leaves everything as it
  // was.
  virtual Replacement Replace(std::string_view bytes) = 0;
  // Writes `bytes` over the content of the file that was read, not atomically; when a write
  // fails, the old bytes are written back. False also when the name no longer leads to the file
  // that was read.
  virtual bool OverwriteInPlace(std::string_view bytes) = 0;
};

// The file that a write to `path` goes to: what it finally names when it is a link, the path
// itself when nothing is there yet. Null when the path leads nowhere.
std::unique_ptr<TargetFile> OpenTarget(const std::string& path);

}  // namespace kestrawin::profile_target
