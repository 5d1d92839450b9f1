#include "engine/done_files.h"

namespace kestrawin {

void DoneFiles::Record(const SwappedInFile& file, const FileIdentity& replaced) {
  files_[file.identity] = file;
  replaced_.insert(replaced);
}

bool DoneFiles::Holds(const InputFile& file) const {
  const auto found = files_.find(file.Identity());
  if (found == files_.end()) return false;
  const SwappedInFile& done = found->second;
  // Asked only where the identity is one of the run's, which is seldom.
  const FileBirth birth = file.Birth();
  if (done.birth.has_generation && birth.has_generation) {
    return done.birth.generation == birth.generation;
  }
  if (done.birth.born_ns != 0 && birth.born_ns != 0) return done.birth.born_ns == birth.born_ns;
  // Nothing tells one file from the other but what changes when either is written: the run's own
  // copy, untouched since its swap, is the one file that still has these.
  const FileStamp& now = file.StampAtOpen();
  return now.size == done.stamp.size && now.modified_ns == done.stamp.modified_ns &&
         now.changed_ns == done.stamp.changed_ns;
}

}  // namespace kestrawin
