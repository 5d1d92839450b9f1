/*
 * Keeps the record's head and the growing file lines in memory, and has Write put both out whole
 * each time. A failed write leaves files_written_ and unwritten_ as they were, so a later Add or
 * Finish sends the same lines again.
 */
#include "engine/run_recorder.h"

#include "platform/whole_file.h"

namespace kestrawin {

namespace {

constexpr std::chrono::seconds kWriteInterval{2};

}  // namespace

RunRecorder::RunRecorder(std::string path, std::string folder, RecordedBackups backups)
    : path_(std::move(path)) {
  head_.run = NewRunNumber();
  head_.backups = backups;
  head_.folder = std::move(folder);
}

void RunRecorder::Begin() {
  if (begun_) return;
  begun_ = true;
  Write();
}

void RunRecorder::Add(const RecordedFile& file) {
  if (head_.backups == RecordedBackups::kNone) return;
  lines_ += RecordLine(file);
  ++files_;
  unwritten_ = true;
  // A write that failed is tried again only once the interval has passed.
  if ((files_ >= 2 * files_written_ && !failed_) ||
      std::chrono::steady_clock::now() - last_write_ >= kWriteInterval) {
    // With 4 files in the last good write, the next falls due at the eighth, or at an earlier Add
    // once two seconds have passed.
    Write();
  }
}

bool RunRecorder::Finish() {
  if (begun_ && unwritten_) Write();
  return !failed_;
}

void RunRecorder::Write() {
  failed_ = !ReplaceWholeFile(path_, RecordHead(head_) + lines_, MissingFolders::kCreate);
  last_write_ = std::chrono::steady_clock::now();
  if (failed_) return;
  files_written_ = files_;
  unwritten_ = false;
}

}  // namespace kestrawin
