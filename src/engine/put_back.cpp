#include "engine/put_back.h"

#include <optional>
#include <set>
#include <vector>

#include "engine/leftover_report.h"
#include "engine/report_path.h"
#include "engine/run_record.h"
#include "engine/walk_rules.h"
#include "platform/failure.h"
#include "platform/folder.h"
#include "platform/folder_enum.h"
#include "platform/hidden_name.h"
#include "platform/in_out_error.h"
#include "platform/whole_file.h"

namespace kestrawin {

namespace {

struct ReadRecord {
  LastRunState state = LastRunState::kNone;
  std::optional<RunRecord> record;
};

ReadRecord ReadRecordAt(const std::string& record_path) {
  ReadRecord read;
  std::string text;
  try {
    text = ReadWholeFile(record_path);
  } catch (const EInOutError& failure) {
    const bool missing = failure.NotThere();
    read.state = missing ? LastRunState::kNone : LastRunState::kUnreadable;
    return read;
  }
  read.record = ParseRecord(text);
  if (!read.record) {
    read.state = LastRunState::kUnreadable;
  } else if (read.record->backups == RecordedBackups::kNone) {
    read.state = LastRunState::kNoBackups;
  } else if (read.record->state == RecordState::kPutBack) {
    read.state = LastRunState::kPutBack;
  } else if (read.record->files.empty()) {
    read.state = LastRunState::kNoChange;
  } else {
    read.state = LastRunState::kCanPutBack;
  }
  return read;
}

std::string_view OutcomeLine(PutBackOutcome outcome) {
  switch (outcome) {
    case PutBackOutcome::kPutBack:
      return "Put back as it was before the run";
    case PutBackOutcome::kFileChanged:
      return "Changed since the run: not put back";
    case PutBackOutcome::kBackupChanged:
      return "Its backup changed since the run: not put back";
  }
  return {};
}

// The put-back of one record, folder by folder in the record's order; a folder is held open for
// as long as its files follow one another, and its changes go to the disk before it is let go.
class PutBack {
 public:
  explicit PutBack(ReportLines& report) : report_(report) {}

  void Do(const RunRecord& record) {
    for (const RecordedFile& file : record.files) {
      if (!folder_ || file.folder != folder_path_) EnterFolder(file.folder);
      Report(file, PutBackFile(file));
    }
    LeaveFolder();
  }

  std::int64_t PutBackCount() const { return put_back_; }
  std::int64_t NotPutBackCount() const { return not_put_back_; }

 private:
  void EnterFolder(const std::string& folder_path) {
    LeaveFolder();
    folder_path_ = folder_path;
    folder_ = OpenIfThere(folder_path);
    if (!folder_ || !cleaned_.insert(folder_path).second) return;
    // Hidden files an interrupted run or put-back left here are done with first, as a run does.
    const std::optional<std::vector<FolderEntry>> listing = folder_->List(kWalkListed);
    if (!listing) return;
    ReportLeftovers(report_, folder_path,
                    folder_->CleanUpLeftovers(*listing, LeftoverAction::kCleanUp),
                    LeftoverAction::kCleanUp);
  }

  // The folder, or none when it is gone; a failure to open it for another reason ends the
  // put-back, the report naming the folder.
  std::optional<Folder> OpenIfThere(const std::string& folder_path) {
    try {
      return Folder::OpenPathOrRaise(folder_path);
    } catch (const EInOutError& failure) {
      if (failure.NotThere()) {
        return std::nullopt;
      }
      report_.Append(ReportPath(folder_path));
      throw;
    }
  }

  void LeaveFolder() {
    if (folder_ && folder_->HasUnsyncedSwaps()) {
      try {
        folder_->Sync();
      } catch (...) {
        // The report names the folder whose changes may not have reached the disk.
        report_.Append(ReportPath(folder_path_));
        throw;
      }
    }
    folder_.reset();
  }

  // A folder that can no longer be opened holds none of the run's files any more.
  PutBackOutcome PutBackFile(const RecordedFile& file) {
    if (!folder_) return PutBackOutcome::kFileChanged;
    try {
      return folder_->PutBack(file.name, BackupNameOf(file.name), file.written, file.original);
    } catch (...) {
      report_.Append(ReportPath(file.folder + file.name));
      throw;
    }
  }

  void Report(const RecordedFile& file, PutBackOutcome outcome) {
    ++(outcome == PutBackOutcome::kPutBack ? put_back_ : not_put_back_);
    report_.Append(ReportPath(file.folder + file.name));
    report_.AppendJoined(kBodyIndent, OutcomeLine(outcome));
    report_.Append("");
  }

  ReportLines& report_;
  std::optional<Folder> folder_;
  std::string folder_path_;
  std::set<std::string> cleaned_;  // the folders whose leftovers were looked at
  std::int64_t put_back_ = 0;
  std::int64_t not_put_back_ = 0;
};

// The record says the run was put back, unless another run has recorded itself there meanwhile.
void MarkPutBack(const std::string& record_path, RunRecord record) {
  const ReadRecord now = ReadRecordAt(record_path);
  if (!now.record || now.record->run != record.run) return;
  record.state = RecordState::kPutBack;
  if (!ReplaceWholeFile(record_path, RecordText(record))) throw EWriteFailure(record_path);
}

}  // namespace

LastRun LookAtLastRun(const std::string& record_path) {
  LastRun last;
  try {
    const ReadRecord read = ReadRecordAt(record_path);
    last.state = read.state;
    if (read.record) {
      last.folder = read.record->folder;
      last.files = read.record->files.size();
    }
  } catch (const std::exception&) {
    last.state = LastRunState::kUnreadable;
  }
  return last;
}

std::string_view CannotPutBackReason(LastRunState state) {
  switch (state) {
    case LastRunState::kNone:
      return "There is no replace run to put back";
    case LastRunState::kUnreadable:
      return "The record of the last run cannot be read: it cannot be put back";
    case LastRunState::kNoBackups:
      return "The last run kept no backups: it cannot be put back";
    case LastRunState::kPutBack:
      return "The last run was put back already";
    case LastRunState::kNoChange:
      return "The last run changed no file: there is nothing to put back";
    case LastRunState::kCanPutBack:
      break;
  }
  return {};
}

bool PutBackLastRun(const std::string& record_path, ReportLines& report) {
  const ReadRecord read = ReadRecordAt(record_path);
  if (read.state != LastRunState::kCanPutBack) return false;
  report.Clear();
  // The put-back's hidden names are its own: those that an earlier run of this process left are
  // leftovers like any other.
  StartHiddenNamesOfNewRun();
  PutBack put_back(report);
  put_back.Do(*read.record);
  MarkPutBack(record_path, *read.record);
  report.Append("Files put back: " + std::to_string(put_back.PutBackCount()));
  report.Append("Files not put back: " + std::to_string(put_back.NotPutBackCount()));
  return true;
}

}  // namespace kestrawin
