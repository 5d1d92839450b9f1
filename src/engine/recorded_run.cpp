// The record a replace run keeps of the files it rewrote, so that it can be put back.
#include "engine/replace_engine.h"
#include "engine/report_path.h"

namespace kestrawin {

void ReplaceEngine::BeginRunRecord(const std::string& folder) {
  recorder_.reset();
  if (record_path_.empty()) return;
  recorder_ = std::make_unique<RunRecorder>(
      record_path_, folder, KeepBackup ? RecordedBackups::kKept : RecordedBackups::kNone);
  if (!DisplayOnly) recorder_->Begin();
}

void ReplaceEngine::RecordRewritten(const RecordedFile& file) {
  if (!recorder_) return;
  // A run that started display-only replaces from its first rewrite on.
  recorder_->Begin();
  recorder_->Add(file);
}

void ReplaceEngine::FinishRunRecord() {
  if (!recorder_) return;
  const std::unique_ptr<RunRecorder> recorder = std::move(recorder_);
  if (recorder->Finish()) return;
  ReportMemo->Append(ReportPath(recorder->Path()));
  ReportMemo->Append(
      "     The record of this run could not be written: it cannot be put back in full");
  ReportMemo->Append("");
}

void ReplaceEngine::FinishRunRecordQuietly() noexcept {
  if (!recorder_) return;
  try {
    recorder_->Finish();
  } catch (...) {
    // On the way out of the failure that ended the run, which is what the run reports.
  }
  recorder_.reset();
}

}  // namespace kestrawin
