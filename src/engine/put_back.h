// Putting back the last replace run from the backups it kept, as its record names them
// (run_record.h): each file whose name still holds what the run wrote takes its original again
// from its backup "Copy of NAME", whose name is then free, by a swap as crash-safe as the run's
// (Folder::PutBack); a file changed since the run, or whose backup changed, is passed over, and
// its block says so. The report shows a block for each file and a summary. Only the last run can
// be put back, and only once: the record then says it was. A put-back stopped part-way (by a
// failure, a kill or a power cut) can be made again and finishes the work; a file it had put back
// is found so, and counted as put back. In each folder it works in, it first cleans up the hidden
// files that an interrupted run or put-back left there, as a run does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/run_state.h"

namespace kestrawin {

enum class LastRunState {
  kNone,        // no replace run has been recorded
  kUnreadable,  // the record cannot be read
  kNoBackups,   // the last replace run kept no backups
  kPutBack,     // it was put back already
  kNoChange,    // it changed no file
  kCanPutBack,
};

struct LastRun {
  LastRunState state = LastRunState::kNone;
  std::string folder;     // the folder the run started in
  std::size_t files = 0;  // the files it rewrote behind their backups
};

// What the record at `record_path` tells of the last replace run. Never raises.
LastRun LookAtLastRun(const std::string& record_path);

// Why the last run cannot be put back, as a line for the user; empty for kCanPutBack.
std::string_view CannotPutBackReason(LastRunState state);

// Puts back the last run that the record at `record_path` names. False, with nothing changed and
// the report untouched, when it cannot be put back (LookAtLastRun says why). Otherwise the report
// is emptied and gets a block for each file (its path, then "     Put back as it was before the
// run", "     Changed since the run: not put back" or "     Its backup changed since the run: not
// put back", then an empty line) and the summary. Raises EInOutError when a step
// fails, after the report's last line has named the file or folder: the record then still offers
// the run, so that the put-back can be made again. Raises EWriteFailure when the record cannot be
// marked as put back.
bool PutBackLastRun(const std::string& record_path, ReportLines& report);

}  // namespace kestrawin
