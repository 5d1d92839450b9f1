// The work on one file of a run: read it line by line, report every line the replacement changes
// and, in the replace modes, rewrite it behind its "Copy of " backup.
//
// What the rewrite guarantees: a file in which nothing changes is never renamed, copied or written;
// every byte that the replacement does not change comes back as it was (line ends, lone CRs, the
// tail from a Ctrl-Z on, bytes outside the code page); the new copy is written aside and takes the
// file's name in one atomic step once it is whole and on the disk (see Folder::SwapIn), with the
// original's permission bits (and owner, where the process may set it), so that the file's name
// holds its whole original or its whole change at every instant, whatever happens to the process
// or the machine. A file left unchanged for any reason keeps its older backup. A file's block is
// held back until the file is known to hold no CR inside a text found, so that such a file is
// reported with a note alone, in every mode. A file that another program changes while it is
// rewritten is left as that program made it.
//
// The work comes in two halves, which a caller may run apart: Scan reads the file, reports its
// block (all but its end) and writes the new copy aside; Complete, on the run's thread, checks the
// file and swaps the copy in, ends the block and raises the counters.
//
// When a failure ends the run, the report's last line names the file: its path, when its block
// had not begun, else a line of its block that says what became of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/replace_in_line.h"
#include "platform/aside_file.h"
#include "platform/input_file.h"
#include "platform/line.h"

namespace kestrawin {

class Folder;
class HeldReport;
class ReplaceEngine;
class TextReader;
struct RunContext;

class FileRewriter {
 public:
  // The file `name` in `folder`; `path` names it in the report, `target_path` is its own path (the
  // same, or the path a link leads to), from which the backup's path in the report is formed.
  FileRewriter(ReplaceEngine& engine, RunContext& run, Folder& folder, std::string name,
               std::string path, std::string target_path);
  // Both halves. Raises what a step raises, after the report's last line has named the file.
  void Run();

  // What the first half leaves for the second.
  enum class ScanEnd {
    kNothing,       // no line changes: nothing was reported
    kBlockClosed,   // the block was closed with a note: the file stays as it is, uncounted
    kBlockToClose,  // display-only: the block waits for its end and its count
    kCopyToSwapIn,  // the new copy is aside and on the disk, and waits for its swap
  };
  ScanEnd Scan();
  void Complete(ScanEnd end);

 private:
  enum class Step { kGoOn, kStop };
  enum class Block {
    kNotBegun,  // nothing of the file reported
    kHeld,      // its lines held back (see HeldReport)
    kOpen,      // its lines shown, the block not yet ended
    kClosed,
  };

  Step LineLoop();
  bool PassOverUnchangedLines();
  Step HandleLine();
  Step BeginBlock();
  void ReleaseBlock();
  void BeginRewrite();
  void WriteLineAsRead();
  void WriteChangedLine();
  void CloseBlockWithNote(const std::string& note);
  void SwapCopyIn();
  void CountAndCloseBlock();
  void ReportFailure();
  // To the file's block: held back or shown, as the block stands.
  void Report(std::string_view text);
  void ReportJoined(std::string_view prefix, std::string_view text);
  void NoteProgress(std::size_t bytes);
  std::string BackupName() const;
  std::string BackupPath() const;

  ReplaceEngine& engine_;
  RunContext& run_;
  Folder& folder_;
  std::string name_;
  std::string path_;
  std::string target_path_;
  bool display_only_;
  bool first_change_only_;
  bool keep_backup_;

  TextReader& reader_;  // the run's
  HeldReport& held_;    // the run's
  InputFile file_;
  AsideFile copy_;
  Block block_ = Block::kNotBegun;

  std::int64_t line_number_ = 0;
  std::int64_t changed_ = 0;
  std::int64_t offset_ = 0;  // file offset of the next line
  std::size_t bytes_since_progress_ = 0;
  TextLine line_;
  std::string new_line_;
  std::vector<Occurrence> occurrences_;
};

}  // namespace kestrawin
