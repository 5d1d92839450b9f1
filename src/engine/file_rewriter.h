// The work on one file of a run: read it line by line, report every line the replacement changes
// and, in the replace modes, rewrite it behind its "Copy of " backup.
//
// What the rewrite guarantees: a file in which nothing changes is never renamed, copied or written;
// every byte that the replacement does not change comes back as it was (line ends, lone CRs, the
// tail from a Ctrl-Z on, bytes outside the code page); the new copy keeps the original's
// permission bits (and owner, where the process may set it); and when any step fails after the
// backup was made, the file is put back as it was before the error passes on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/replace_in_line.h"
#include "platform/file_ops.h"
#include "platform/line.h"
#include "platform/text_reader.h"
#include "platform/text_writer.h"

namespace kestrawin {

class ReplaceEngine;
struct RunContext;

class FileRewriter {
 public:
  // `path` is the file as the walk reached it (and as the report names it); `target` the file that
  // is read and rewritten (the same, or the file a link leads to).
  FileRewriter(ReplaceEngine& engine, RunContext& run, const std::string& path,
               const std::string& target);
  void Run();

 private:
  enum class Outcome { kDone, kLeftUnchanged };

  Outcome LineLoop();
  bool PassOverUnchangedLines();
  Outcome HandleLine();
  void BeginRewrite();
  void MakeBackup();
  void WriteLineAsRead();
  void WriteChangedLine();
  bool LoneCrInsideOccurrence() const;
  void Finish();
  void PutFileBack();
  void Report(std::string_view text);
  void NoteProgress(std::size_t bytes);

  ReplaceEngine& engine_;
  RunContext& run_;
  const std::string& path_;
  std::string target_;
  std::string backup_name_;
  bool display_only_;
  bool first_change_only_;

  TextReader& reader_;  // the run's
  TextWriter writer_;
  bool rewriting_ = false;        // the backup exists and the copy is being written
  bool rest_copied_ = false;      // everything after the last tested line is in the copy
  FileIdentity copy_identity_{};  // the new copy, once created
  bool have_copy_ = false;

  std::int64_t line_number_ = 0;
  std::int64_t changed_ = 0;
  std::int64_t offset_ = 0;  // file offset of the next line
  std::size_t bytes_since_progress_ = 0;
  TextLine line_;
  std::string new_line_;
  std::vector<Occurrence> occurrences_;
};

}  // namespace kestrawin
