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
// The work comes in two halves, which may run on two threads: Scan reads the file, makes its
// block and writes the new copy aside; Complete, on the run's thread, swaps the copy in, shows
// the block, ends it and raises the counters. Scan touches nothing of the run but the tools and
// the held report it is given.
//
// When a failure ends the run, the report's last line names the file: its path, when its block
// had not begun, else a line of its block that says what became of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/block_search.h"
#include "engine/replace_in_line.h"
#include "platform/aside_file.h"
#include "platform/input_file.h"
#include "platform/line.h"
#include "platform/text_reader.h"

namespace kestrawin {

class Folder;
class HeldReport;
class ReplaceEngine;
struct RunState;

// What one thread reads and searches files with; its memory is allocated once, not per file.
struct ScanTools {
  ScanTools(const RunState& state, const CodePage& code_page);
  ScanTools(const ScanTools&) = delete;
  ScanTools& operator=(const ScanTools&) = delete;

  TextReader reader;
  LineReplacer replacer;
  BlockSearch search;
  // A line and its new form, kept from file to file, so that a long line's buffers are filled
  // afresh only where a longer line comes.
  TextLine line;
  std::string new_line;
};

// The run's options as one file is done in them.
struct RewriteOptions {
  bool display_only = false;
  bool first_change_only = false;
  bool keep_backup = false;
};

// When a file's block reaches the run's report.
enum class BlockRelease {
  // As soon as no later line can take it back; a failure is noted in it. The run's own way.
  kAsSoonAsWhole,
  // Whole, by Complete. A failure before then reports nothing and changes nothing, so that the
  // file can be done again the other way.
  kAtCompletion,
};

class FileRewriter {
 public:
  struct Setup {
    ScanTools& tools;
    // The file's block while it is held back; empty at the start.
    HeldReport& held;
    RewriteOptions options;
    BlockRelease release = BlockRelease::kAsSoonAsWhole;
    // With kAsSoonAsWhole: the run's report.
    ReportLines* report = nullptr;
    // Called now and then inside a long file; may raise to abandon the file.
    std::function<void()> on_progress;
  };

  // The file `name` in `folder`; `path` names it in the report (as ReportPath shows it),
  // `target_path` is its own path (the same, or the path a link leads to), from which the backup's
  // path in the report is formed.
  FileRewriter(const Setup& setup, Folder& folder, std::string name, std::string path,
               std::string target_path);
  FileRewriter(const FileRewriter&) = delete;
  FileRewriter& operator=(const FileRewriter&) = delete;

  // Both halves, on the run's thread, in kAsSoonAsWhole. A file already rewritten in this run
  // (reached again through a link) is not touched. Raises what a step raises, after the report's
  // last line has named the file.
  void Run(ReplaceEngine& engine);

  // Opens the file. Raises EInOutError.
  void Open();
  const InputFile& File() const { return file_; }
  // Hands the opened file over, once nothing is left to be done with it here.
  InputFile TakeFile() { return std::move(file_); }

  // What the first half leaves for the second.
  enum class ScanEnd {
    kNothing,       // no line changes: nothing was reported
    kBlockClosed,   // the block was closed with a note: the file stays as it is, uncounted
    kBlockToClose,  // display-only: the block waits for its end and its count
    kCopyToSwapIn,  // the new copy is aside and on the disk, and waits for its swap
  };
  // Reads the opened file through. Raises EInOutError; in kAtCompletion nothing is then reported
  // and the copy aside is gone.
  ScanEnd Scan();
  // On the run's thread: swaps the copy in, shows what is held of the block, ends it and raises
  // the counters. Raises what the swap raises; in kAtCompletion nothing is then reported or
  // changed, and the copy is gone.
  void Complete(ScanEnd end, ReplaceEngine& engine);

  // After Scan or Complete raised in kAtCompletion: whether nothing was reported or changed, so
  // that the file may be done again. Otherwise NoteFailure must follow, and the failure ends the
  // run.
  bool FailureUndone() const { return release_ == BlockRelease::kAtCompletion; }
  // After a failure that ends the run: drops what was made of the file and names it last in the
  // report, as its block stands.
  void NoteFailure(ReplaceEngine& engine);

 private:
  enum class Step { kGoOn, kStop };
  enum class Block {
    kNotBegun,  // nothing of the file reported
    kHeld,      // its lines held back, until the file is known to hold no CR inside a text found
    kOpen,      // its lines known to stand, the block not yet ended
    kClosed,
  };

  Step LineLoop();
  bool PassOverUnchangedLines();
  Step HandleLine();
  Step BeginBlock();
  void ReleaseBlock();
  void ShowHeldLines(ReplaceEngine& engine);
  void BeginRewrite();
  void WriteLineAsRead();
  void WriteChangedLine();
  void CloseBlockWithNote(const std::string& note);
  void SwapCopyIn(ReplaceEngine& engine);
  void CountAndCloseBlock(ReplaceEngine& engine);
  void ReportFailure(ReplaceEngine& engine);
  // To the file's block: held back, or shown.
  void Report(std::string_view text);
  void ReportJoined(std::string_view prefix, std::string_view text);
  ReportLines& BlockLines();
  void NoteProgress(std::size_t bytes);
  std::string BackupName() const;
  std::string BackupPath() const;

  Folder& folder_;
  std::string name_;
  std::string path_;
  std::string target_path_;
  RewriteOptions options_;
  BlockRelease release_;
  ReportLines* report_;  // where an open block goes; null while it is held whole
  std::function<void()> on_progress_;

  TextReader& reader_;
  const LineReplacer& replacer_;
  BlockSearch& search_;
  HeldReport& held_;
  TextLine& line_;         // the tools'
  std::string& new_line_;  // the tools'
  InputFile file_;
  AsideFile copy_;
  Block block_ = Block::kNotBegun;

  std::int64_t line_number_ = 0;
  std::int64_t changed_ = 0;
  std::int64_t offset_ = 0;  // file offset of the next line
  std::size_t bytes_since_progress_ = 0;
  std::vector<Occurrence> occurrences_;
  std::vector<std::string_view> pieces_;
};

}  // namespace kestrawin
