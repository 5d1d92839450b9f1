// The replace engine: one run from Go! to the summary. It walks the folder tree (ScanFolder),
// hands each file whose name matches the mask to the rewriter (ProcessFile), and appends the
// report. It reaches its host (the window, or a test's fake) only through the virtual hooks and
// the report lines; it holds the run state as fields, as the window does.
//
// With more than one thread, workers read ahead of the walk (see ReadAhead), while the report,
// its order, the counters, the swaps, the stop checks, the hooks and the failure that ends a run
// stay on the run's thread, in the walk's order: what the user sees and what is left on the disk
// are those of a run on one thread. A result read ahead is taken only when its file was found
// still as it was read, by a check made after every earlier file was opened, or by its swap;
// otherwise the run does the file itself at its turn, in the mode it takes it in. When the run's
// own work runs short of handles or of room on the disk while the read-ahead holds some, the
// read-ahead stops for the rest of the run and the run tries once more, so that only what fails
// on one thread fails.
//
// A host may have each replace run keep a record of the files it rewrote behind their backups
// (KeepRunRecord), from which the run can be put back (put_back.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_rewriter.h"
#include "engine/read_ahead.h"
#include "engine/run_choices.h"
#include "engine/run_recorder.h"
#include "engine/run_state.h"

namespace kestrawin {

class CodePage;
class Exception;
class Folder;
struct FolderEntry;
struct RunContext;
class FileRewriter;

class ReplaceEngine : public RunState {
 public:
  explicit ReplaceEngine(const CodePage& code_page);
  virtual ~ReplaceEngine();
  ReplaceEngine(const ReplaceEngine&) = delete;
  ReplaceEngine& operator=(const ReplaceEngine&) = delete;

  // One whole run (Go!): clears the report, clears a stop request, resets the counters, captures
  // the choices, walks the folder and appends the summary ("Search interrupted" first when a stop
  // request ended the walk). A failure ends the run at once without a summary and passes out as
  // an Exception. A call while a run is under way (from a nested handler) does nothing at all.
  void Run(const RunChoices& choices, ReportLines& report);
  bool Running() const { return running_; }

  // Asks the run under way to stop at the walker's next check: the start of a folder, or before
  // the next entry of one. Safe from any thread and from a signal handler's flag; the next run
  // starts without it.
  void RequestStop() { stop_requested_.store(true, std::memory_order_relaxed); }
  bool StopRequested() const { return stop_requested_.load(std::memory_order_relaxed); }

  // The threads a run works with: 1 the run's own alone, which does every file in turn; N > 1 the
  // run's own and N - 1 that read ahead; 0 (the default) one per usable processor, one fewer from 8
  // processors on (the one left keeps the system's own work off the run's threads). Taken at the
  // start of each run.
  void SetThreads(int threads) { threads_ = threads; }

  // Where each replace run keeps its record (run_recorder.h), so that it can be put back: a run
  // that replaces takes the place of the last one there; a display-only run leaves it. Empty (the
  // default): no record is kept.
  void KeepRunRecord(std::string path) { record_path_ = std::move(path); }
  const std::string& RunRecordPath() const { return record_path_; }

  // The Actions group's click: DisplayOnly becomes whether the group stands for display only.
  void ActionRGrpClick(RunAction action) { DisplayOnly = action == RunAction::kDisplayOnly; }

  // Walks one folder of a run (and, with IncludeSubfolders, the tree below it). Outside a run it
  // does nothing.
  void ScanFolder(const std::string& path);

  // The code page of the texts and the files.
  const CodePage& TextCodePage() const { return code_page_; }
  // The folder whose walk began last (with its trailing delimiter), for a host's progress display.
  const std::string& CurrentFolder() const { return current_folder_; }

 protected:
  // Handles every waiting user-interface message, then returns. Called at the start of every
  // folder, before anything in it is listed.
  virtual void PumpMessages() {}
  // Called between two files; a host may handle input here when it has not done so for a while.
  virtual void BetweenFiles() {}
  // Called now and then inside a long file; a host may repaint here, but must not handle input.
  virtual void InsideFile() {}
  // Called on the thread that read a file ahead of its turn, once it is read and before it is
  // checked to be still as read; a test may change the file here. Called from several threads.
  virtual void FileReadAhead(const std::string& /*path*/) {}

 private:
  friend class FileRewriter;
  struct Walked;
  // The start of every folder: the message pump, then the stop check; false to stop.
  bool BeginFolder(const std::string& folder_path);
  void WalkOpenFolder(const Walked& walked, const std::string& folder_path);
  void ScanEntries(const Walked& walked, const std::string& folder_path,
                   const std::vector<FolderEntry>& listing);
  void WalkSubfolder(const Walked& parent, const std::string& path, const FolderEntry& entry,
                     std::size_t slot);
  void VisitFile(const Walked& walked, const std::string& folder_path, const FolderEntry& entry,
                 std::size_t slot);
  // Handles one file of the run: reports its changed lines and, in the replace modes, rewrites it
  // behind its "Copy of " backup. `path` names it in the report; `target_path` is the path of the
  // file `name` in `folder` (another, for a file reached through a link).
  void ProcessFile(Folder& folder, const std::string& name, const std::string& path,
                   const std::string& target_path, InputFile opened = InputFile());
  // The same, while work is read ahead of the run (or in a folder the run walks alone then): see
  // the source. `opened`, when open, is the file opened for it and not read.
  void ProcessFileItself(Folder& folder, const std::string& name, const std::string& path,
                         const std::string& target_path, InputFile opened = InputFile());
  // A file at its turn, with what was read ahead for it.
  void TakeFileAhead(const Walked& walked, const std::string& name, const std::string& folder_path,
                     std::size_t slot);
  // Completes a file read ahead: false, with nothing reported or changed, when the run must do it
  // again itself.
  bool CompleteAhead(ReadAhead::Turn& turn);
  // Display-only, while the read-ahead holds handles: the run's own way, done once more with the
  // read-ahead stopped when it ran short of handles before showing anything.
  void ShowFileItself(Folder& folder, const std::string& name, const std::string& path,
                      const std::string& target_path, InputFile opened);
  // In the replace modes, while the read-ahead holds handles or room on the disk: done first with
  // its block held whole, so that a failure leaves no trace; then, after a failure, the run's own
  // way (with the read-ahead stopped when it ran short), so that it fails as on one thread.
  void RewriteFileItself(Folder& folder, const std::string& name, const std::string& path,
                         const std::string& target_path, InputFile opened);
  // Goes on with a scan held whole that stopped at a large block, the run's own way, the rest of
  // the block shown as it grows; in the replace modes with nothing held ahead on the disk. A
  // failure is the run's.
  void GoOnWithLargeBlock(FileRewriter& rewriter);
  // Ends a file scanned with its block held whole: false when that failed, or found the file
  // changed, with nothing reported or changed, so that the file must be done again.
  bool CompleteScanned(FileRewriter& rewriter, FileRewriter::ScanEnd end);
  // After a failure that left no trace: when it was a want of handles or of room and the
  // read-ahead holds some, the read-ahead stops, so that the next try meets what one thread would.
  void StopReadAheadIfShort(const Exception& failure);
  // The subfolder `name` of `folder` and its listing, opened by the run itself; tried once more,
  // with the read-ahead stopped, when the process had no handle to spare.
  std::optional<Folder> OpenSubfolderItself(const Folder& folder, const std::string& name);
  std::optional<std::vector<FolderEntry>> ListItself(const Folder& folder);
  // The link `name` of `folder` followed by the run itself, once more with the read-ahead stopped
  // when the process had no handle to spare.
  LinkEnd FollowLinkItself(const Folder& folder, const std::string& name, const std::string& path);
  // The folder the folder link `name` leads to, when the walk goes there: one that passes the skip
  // rules and lies within the run's top folder (one outside it is reported as passed over).
  std::optional<Folder> FolderLinkTarget(const Folder& folder, const std::string& name,
                                         const std::string& path);
  // After `refusal`: when it was a want of handles and the read-ahead holds some, the read-ahead
  // stops, and the step is to be tried once more.
  bool StoppedReadAheadFor(FolderRefusal refusal);
  FileRewriter::Setup OwnSetup(BlockRelease release);
  void ReportPassedOverLink(const std::string& path);
  // A block of the path and one note, for an entry that is passed over.
  void ReportPassedOver(const std::string& path, std::string_view note);
  // At the start of each folder: the hidden files an interrupted run left in it are cleaned up
  // (display-only: counted), and the report says so in one block for the folder.
  void CleanUpAfterInterruptedRun(Folder& folder, const std::string& folder_path,
                                  const std::vector<FolderEntry>& listing);
  // Flushes the swaps made in `folder` to the disk; a failure names the folder in the report.
  void SyncSwaps(Folder& folder, const std::string& folder_path);
  // The run's record: begun with the run (written at once when it starts in a replace mode), told
  // of every file whose new content took its name, written at the end, where a record that could
  // not be written is noted in the report; on the way out of a failure, written quietly.
  void BeginRunRecord(const std::string& folder);
  void RecordRewritten(const RecordedFile& file);
  void FinishRunRecord();
  void FinishRunRecordQuietly() noexcept;

  const CodePage& code_page_;
  std::string current_folder_;
  bool running_ = false;
  int threads_ = 0;
  std::atomic<bool> stop_requested_{false};
  std::unique_ptr<RunContext> run_;
  std::string record_path_;
  std::unique_ptr<RunRecorder> recorder_;  // the run's record, while a run keeps one
};

}  // namespace kestrawin
