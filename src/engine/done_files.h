// The files a run has rewritten, each known by its identity and its birth (file_identity.h), so
// that a file reached again, through a link or by another name, is never rewritten twice, while
// a new file that another program made on a number the system gave out again is done like any
// other. Where the file system tells no birth, the file's size and times at its swap stand in.
#pragma once

#include <unordered_map>
#include <unordered_set>

#include "platform/aside_file.h"
#include "platform/file_identity.h"
#include "platform/input_file.h"

namespace kestrawin {

class DoneFiles {
 public:
  // A copy that has just taken its file's name from the file of identity `replaced`.
  void Record(const SwappedInFile& file, const FileIdentity& replaced);
  // Whether the open `file` is one the run has rewritten.
  bool Holds(const InputFile& file) const;
  // Whether a file known only by its identity, read before its turn, may be one the run has
  // rewritten or one it replaced since: true for both, and now and then for another file that
  // took a number given out again.
  bool MayHold(const FileIdentity& identity) const {
    return files_.contains(identity) || replaced_.contains(identity);
  }

 private:
  std::unordered_map<FileIdentity, SwappedInFile, FileIdentityHash> files_;
  std::unordered_set<FileIdentity, FileIdentityHash> replaced_;
};

}  // namespace kestrawin
