// The work on one file of a run: read it line by line, report every line the replacement changes
// and, in the replace modes, rewrite it behind its "Copy of " backup.
//
// What the rewrite guarantees: a file in which nothing changes is never renamed, copied or written;
// every byte that the replacement does not change comes back as it was (line ends, lone CRs, the
// tail from a Ctrl-Z on, bytes outside the code page); the new copy is written aside and takes the
// file's name in one atomic step once it is whole and on the disk (see Folder::SwapIn), with what
// the original had (its mode bits, owner, access control list and attributes, see AsideFile), so
// that the file's name holds its whole original or its whole change at every instant, whatever
// happens to the process or the machine. A file left unchanged for any reason keeps its older
// backup. A file with other names (hard links) is rewritten under its own, and its block says
// that the others keep the old text. A file's block is
// held back until the file is known to hold no CR inside a text found, so that such a file is
// reported with a note alone, in every mode. A file that another program changes while it is
// rewritten is left as that program made it.
//
// The work comes in two halves, which may run on two threads: Scan reads the file, makes its
// block and writes the new copy aside; Complete, on the run's thread, swaps the copy in, shows
// the block, ends it and raises the counters. Scan touches nothing of the run but the tools and
// the held report it is given. A scan whose block is held whole stops at the start of a line once
// the block grows large (or a line is too long for its reader), and the run's thread takes it up
// there with its own tools (Resume): every byte of the file is read once, and the rest of a large
// block goes to the report as it grows.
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
    // Called now and then inside a long file; false calls the scan off (ScanEnd::kCalledOff).
    std::function<bool()> on_progress;
  };

  // The strings a rewriter keeps its file's names in, handed from one rewriter to the next that
  // takes its place (TakeNames).
  struct Names {
    std::string name;
    std::string path;
    std::string target_path;
  };
  // The file `name` in `folder`; `path` names it in the report (as ReportPath shows it),
  // `target_path` is its own path (the same, or the path a link leads to), from which the backup's
  // path in the report is formed. `reused`: the names of the rewriter this one takes the place of,
  // whose memory they are then written into.
  FileRewriter(const Setup& setup, Folder& folder, std::string_view name, std::string_view path,
               std::string_view target_path, Names reused = {});
  FileRewriter(const FileRewriter&) = delete;
  FileRewriter& operator=(const FileRewriter&) = delete;

  // Both halves, on the run's thread, in kAsSoonAsWhole, on `opened` when it is open (the file
  // opened for it and not read), else on the file opened now. A file already rewritten in this run
  // (reached again through a link) is not touched; one gone since it was listed is passed over
  // with a note. Raises what a step raises, after the report's last line has named the file.
  void Run(ReplaceEngine& engine, InputFile opened = InputFile());

  // Opens the file. Raises EInOutError.
  void Open();
  // The same, but a file gone since it was listed is passed over with a note: false then.
  bool OpenUnlessGone();
  // Takes `file`, the file opened for it, instead.
  void UseOpened(InputFile file) { file_ = std::move(file); }
  // Takes `opened` where it is open, else opens the file as OpenUnlessGone does; false when the
  // file is gone.
  bool UseOrOpen(InputFile opened);
  const InputFile& File() const { return file_; }
  // Hands the opened file over, once nothing is left to be done with it here.
  InputFile TakeFile() { return std::move(file_); }
  // Hands the names over to the rewriter that takes this one's place, whose memory they then are:
  // a rewriter made for each of many files allocates none for its names. Only its destruction
  // may follow.
  Names TakeNames() { return Names{std::move(name_), std::move(path_), std::move(target_path_)}; }
  // Closes the file and removes the copy aside, if they are still there: what is left holds
  // memory alone.
  void LetGo() noexcept;

  // What the first half leaves for the second.
  enum class ScanEnd {
    kNothing,       // no line changes: nothing was reported
    kBlockClosed,   // the block was closed with a note: the file stays as it is, uncounted
    kBlockToClose,  // display-only: the block waits for its end and its count
    kCopyToSwapIn,  // the new copy is aside and on the disk, and waits for its swap
    // kAtCompletion only: the scan stopped at the start of a line, its block held so far, since
    // the block grew large or the next line is too long for the reader; Resume goes on from there.
    kSuspended,
    // on_progress called the scan off: nothing was reported, and the copy aside is gone.
    kCalledOff,
  };
  // Reads the opened file through. Raises EInOutError; in kAtCompletion nothing is then reported
  // and the copy aside is gone. Once it returns, the rewriter holds no reference to the tools.
  ScanEnd Scan();
  // Goes on with a suspended scan, with the tools, release, report and progress of `setup`; its
  // options and held report stay the first scan's. Raises as Scan does.
  ScanEnd Resume(const Setup& setup);
  // What became of Complete.
  enum class Completion {
    kCompleted,
    // kAtCompletion only: the swap found the file changed since its open; nothing was reported
    // or changed, and the copy is gone, so that the file can be done again.
    kChangedSinceRead,
  };
  // On the run's thread: swaps the copy in, shows what is held of the block, ends it and raises
  // the counters. Raises what the swap raises; in kAtCompletion nothing is then reported or
  // changed, and the copy is gone.
  Completion Complete(ScanEnd end, ReplaceEngine& engine);

  // Whether some of the block held went to a scratch file.
  bool HeldSpilled() const;
  // Whether a copy aside is held (written or finished), which takes room on the disk.
  bool HoldsCopyAside() const { return copy_.Exists(); }
  // Whether nothing of the file has reached the report: after a failure of Scan or Resume, the
  // file can then be done again from its start.
  bool NothingShown() const { return block_ == Block::kNotBegun || block_ == Block::kHeld; }

  // After Scan or Complete raised in kAtCompletion: whether nothing was reported or changed, so
  // that the file may be done again. Otherwise NoteFailure must follow, and the failure ends the
  // run.
  bool FailureUndone() const { return release_ == BlockRelease::kAtCompletion; }
  // After a failure that ends the run: drops what was made of the file and names it last in the
  // report, as its block stands.
  void NoteFailure(ReplaceEngine& engine);

 private:
  enum class Step { kGoOn, kStop, kSuspend, kCallOff };
  enum class Block {
    kNotBegun,  // nothing of the file reported
    kHeld,      // its lines held back, until the file is known to hold no CR inside a text found
    kOpen,      // its lines known to stand, the block not yet ended
    kClosed,
  };

  ScanEnd ScanFromReader();
  ScanEnd EndOfScan(Step step);
  Step LineLoop();
  Step ReadNextLine();
  void MaybeReleaseBlock();
  bool PassOverUnchangedLines();
  Step HandleLine();
  Step BeginBlock();
  void ReleaseBlock();
  void ShowHeldLines(ReplaceEngine& engine);
  void BeginRewrite();
  void WriteLineAsRead();
  void WriteChangedLine();
  void CloseBlockWithNote(const std::string& note);
  Completion SwapCopyIn(ReplaceEngine& engine);
  void CountAndCloseBlock(ReplaceEngine& engine);
  void ReportFailure(ReplaceEngine& engine);
  // To the file's block: held back, or shown.
  void Report(std::string_view text);
  void ReportJoined(std::string_view prefix, std::string_view text);
  ReportLines& BlockLines();
  // False when the scan is called off.
  bool NoteProgress(std::size_t bytes);
  void UseTools(const Setup& setup);
  TextReader& reader() { return tools_->reader; }
  const LineReplacer& replacer() const { return tools_->replacer; }
  BlockSearch& search() { return tools_->search; }
  TextLine& line() { return tools_->line; }
  std::string& new_line() { return tools_->new_line; }
  std::string BackupName() const;
  std::string BackupPath() const;

  Folder& folder_;
  std::string name_;
  std::string path_;
  std::string target_path_;
  RewriteOptions options_;
  BlockRelease release_;
  ReportLines* report_;  // where an open block goes; null while it is held whole
  std::function<bool()> on_progress_;

  ScanTools* tools_;  // while the file is scanned; none between a suspended scan and its resume
  HeldReport& held_;
  InputFile file_;
  AsideFile copy_;
  Block block_ = Block::kNotBegun;
  // The rest of the file was looked through for a lone CR, and one stands there: the block is
  // held to the end of the file.
  bool lone_cr_ahead_ = false;

  std::int64_t line_number_ = 0;
  std::int64_t changed_ = 0;
  std::int64_t offset_ = 0;  // file offset of the next line
  std::size_t bytes_since_progress_ = 0;
  bool called_off_ = false;  // on_progress said so while lines were passed over
  std::vector<Occurrence> occurrences_;
  std::vector<std::string_view> pieces_;
};

}  // namespace kestrawin
