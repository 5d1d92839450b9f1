// What a later look needs to know a file again, and whether a file looked at now still holds the
// content it held then: the same file (its identity, and its birth where the file system tells
// one, so that a new file on a number given out again is another file) of the same size and
// modification time. The change time is not asked: it moves with every name a file is given or
// loses (a put-back's own further names among them), not with its content.
#pragma once

#include "platform/file_identity.h"
#include "platform/input_file.h"

namespace kestrawin {

struct KnownFile {
  FileIdentity identity;
  FileBirth birth;
  FileStamp stamp;
};

// What an open file is now (its stamp as at its open).
inline KnownFile KnownFileOf(const InputFile& file) {
  return KnownFile{file.Identity(), file.Birth(), file.StampAtOpen()};
}

// Whether `now` is the file `known` with the content it had: the same identity, the same birth
// where both tell one, the same size and modification time.
inline bool HoldsKnownContent(const KnownFile& known, const KnownFile& now) {
  if (known.identity != now.identity) return false;
  if (known.birth.has_generation && now.birth.has_generation &&
      known.birth.generation != now.birth.generation) {
    return false;
  }
  if (known.birth.born_ns != 0 && now.birth.born_ns != 0 &&
      known.birth.born_ns != now.birth.born_ns) {
    return false;
  }
  return SameContent(known.stamp, now.stamp);
}

}  // namespace kestrawin
