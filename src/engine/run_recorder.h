// The record of the run under way (run_record.h), written whole in one step (whole_file.h) as the
// run goes, so that a run stopped, failed or killed part-way can be put back as far as it went:
// when the run first replaces (at its start, or at its first rewrite when it started display-only
// and was switched), whenever the files it names have doubled since the last write or two seconds
// have passed with a file rewritten since, and at the run's end. It names only files whose new
// content has taken its name; one whose swap a power cut then undid holds its original, which a
// put-back leaves as it is. Missing folders on the way to the record are made.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/run_record.h"

namespace kestrawin {

class RunRecorder {
 public:
  // The record at `path` of a run in `folder`, which keeps its backups or not.
  RunRecorder(std::string path, std::string folder, RecordedBackups backups);

  // The run replaces: the record takes the place of the last run's, once.
  void Begin();
  // A file rewritten behind its backup (ignored in a run without backups).
  void Add(const RecordedFile& file);
  // Writes what is not yet written. False when the record's last write failed: the run cannot
  // then be put back in full.
  bool Finish();

  const std::string& Path() const { return path_; }

 private:
  void Write();

  std::string path_;
  RunRecord head_;     // the record without its files
  std::string lines_;  // the files' lines, in the order they were rewritten
  std::int64_t files_ = 0;
  std::int64_t files_written_ = 0;
  std::chrono::steady_clock::time_point last_write_;
  bool begun_ = false;
  bool unwritten_ = false;
  bool failed_ = false;
};

}  // namespace kestrawin
