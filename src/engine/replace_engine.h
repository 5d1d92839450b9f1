// The replace engine: one run from Go! to the summary. It walks the folder tree (ScanFolder),
// hands each file whose name matches the mask to the rewriter (ProcessFile), and appends the
// report. It reaches its host (the window, or a test's fake) only through the virtual hooks and
// the report lines; it holds the run state as fields, as the window does.
//
// With more than one thread, workers read ahead of the walk (see ReadAhead), while the report,
// its order, the counters, the swaps, the stop checks, the hooks and the failure that ends a run
// stay on the run's thread, in the walk's order: what the user sees and what is left on the disk
// are those of a run on one thread. A result read ahead is taken only when its file is still the
// same file at its turn (the same identity, size and times); otherwise the run does the file
// itself. Display-only, with enough threads, another thread makes that check just after the turn
// (a file unchanged then was unchanged at its turn) while the run goes on; the file is shown once
// its check is made, and a file found changed is done again by the run, with every file after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_rewriter.h"
#include "engine/run_choices.h"
#include "engine/run_state.h"

namespace kestrawin {

class CodePage;
class Folder;
struct FileAhead;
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
  // run's own and N - 1 that read ahead, one of which, from 6 on, checks the files at their turns;
  // 0 (the default) one per usable processor, but one from 8 processors on (the one left keeps
  // the system's own work off the run's threads). Taken at the start of each run.
  void SetThreads(int threads) { threads_ = threads; }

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
  // Called at the turn of each file read ahead, before the run checks that it is still the file
  // that was read; a test may change the file here.
  virtual void FileTurn(const std::string& /*path*/) {}

 private:
  friend class FileRewriter;
  struct Walked;
  // The start of every folder: the message pump, then the stop check; false to stop.
  bool BeginFolder(const std::string& folder_path);
  void WalkOpenFolder(const Walked& walked, const std::string& folder_path);
  void ScanEntries(const Walked& walked, const std::string& folder_path);
  void WalkSubfolder(const Walked& parent, const std::string& path, const FolderEntry& entry,
                     std::size_t slot);
  void VisitFile(const Walked& walked, const std::string& folder_path, const FolderEntry& entry,
                 std::size_t slot);
  // Handles one file of the run: reports its changed lines and, in the replace modes, rewrites it
  // behind its "Copy of " backup. `path` names it in the report; `target_path` is the path of the
  // file `name` in `folder` (another, for a file reached through a link).
  void ProcessFile(Folder& folder, const std::string& name, const std::string& path,
                   const std::string& target_path);
  // The same, while work is read ahead of the run: see the source.
  void ProcessFileItself(Folder& folder, const std::string& name, const std::string& path,
                         const std::string& target_path);
  // A file at its turn, with what was read ahead for it (maybe nothing).
  void TakeFileAhead(const std::shared_ptr<Folder>& folder, const std::string& name,
                     const std::string& path, std::optional<FileAhead> ahead);
  // Display-only, with its turn checked on another thread: the file is shown once its check is
  // made, after every file before it.
  void PostFileAhead(const std::shared_ptr<Folder>& folder, const std::string& name,
                     const std::string& path, FileAhead&& ahead);
  // Shows, in the run's order, the files taken whose checks are made; with `all`, every one,
  // waiting for their checks. A file found changed is done again, and every file after it.
  void ShowChecked(bool all);
  // Shows every file taken, before anything else comes into the report or a file is done.
  void ShowPending();
  // Whether no other file may be taken before the first one taken is shown.
  bool PendingFull() const;
  // The files taken are not shown: a failure ended the run before them.
  void DropPending();
  void RedoPending();
  // Ends a file scanned ahead of its turn with its block held whole: false when that failed with
  // nothing reported or changed, so that the file must be done again.
  bool CompleteScanned(FileRewriter& rewriter, FileRewriter::ScanEnd end, bool spilled);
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

  const CodePage& code_page_;
  std::string current_folder_;
  bool running_ = false;
  int threads_ = 0;
  std::atomic<bool> stop_requested_{false};
  std::unique_ptr<RunContext> run_;
};

}  // namespace kestrawin
