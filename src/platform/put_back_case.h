// Where a put-back stands, from what a file's name and its backup name hold now: the part of
// Folder::PutBack that is the same on every system. For the platform's own sources only.
#pragma once

#include <optional>
#include <string_view>

#include "platform/folder.h"
#include "platform/folder_enum.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/known_file.h"

namespace kestrawin {

enum class PutBackCase {
  kDone,                // the name holds the original already
  kDoneBackupNameLeft,  // the same, and the backup name is a further name of it, which goes
  kFileChanged,
  kBackupChanged,
  kToSwap,  // the name holds the run's content, the backup name the original
};

// The regular file under `name` in `folder`, open, never through a link; empty when nothing, a
// link or something other than a regular file stands there. Raises EInOutError when it cannot be
// opened for another reason: a failure never passes for a change.
inline std::optional<InputFile> OpenIfThere(const Folder& folder, std::string_view name) {
  try {
    return folder.OpenFile(name);
  } catch (const EInOutError& failure) {
    // Missing, or a link (refused as an invalid name).
    if (failure.NotThere()) {
      return std::nullopt;
    }
    // Refused: access, or no regular file, which is what stands there now.
    const std::optional<EntryStatus> status = folder.StatusOf(name);
    if (failure.ErrorCode() == kAccessDenied && status && status->kind != kAttrArchive) {
      return std::nullopt;
    }
    throw;
  }
}

// The outcome of a case that changes nothing; empty for one that does.
inline std::optional<PutBackOutcome> OutcomeWithoutChange(PutBackCase put_back_case) {
  switch (put_back_case) {
    case PutBackCase::kDone:
      return PutBackOutcome::kPutBack;
    case PutBackCase::kFileChanged:
      return PutBackOutcome::kFileChanged;
    case PutBackCase::kBackupChanged:
      return PutBackOutcome::kBackupChanged;
    case PutBackCase::kDoneBackupNameLeft:
    case PutBackCase::kToSwap:
      break;
  }
  return std::nullopt;
}

inline PutBackCase PutBackCaseOf(const std::optional<InputFile>& named,
                                 const std::optional<InputFile>& kept, const KnownFile& written,
                                 const KnownFile& original) {
  if (!named) return PutBackCase::kFileChanged;
  const KnownFile now = KnownFileOf(*named);
  if (HoldsKnownContent(original, now)) {
    return kept && kept->Identity() == named->Identity() ? PutBackCase::kDoneBackupNameLeft
                                                         : PutBackCase::kDone;
  }
  if (!HoldsKnownContent(written, now)) return PutBackCase::kFileChanged;
  if (!kept || !HoldsKnownContent(original, KnownFileOf(*kept))) return PutBackCase::kBackupChanged;
  return PutBackCase::kToSwap;
}

}  // namespace kestrawin
