// The replace engine: one run from Go! to the summary. It walks the folder tree (ScanFolder),
// hands each file whose name matches the mask to the rewriter (ProcessFile), and appends the
// report. It reaches its host (the window, or a test's fake) only through the virtual hooks and
// the report lines; it holds the run state as fields, as the window does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/run_choices.h"
#include "engine/run_state.h"

namespace kestrawin {

class CodePage;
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

 private:
  friend class FileRewriter;
  // The start of every folder: the message pump, then the stop check; false to stop.
  bool BeginFolder(const std::string& folder_path);
  void WalkOpenFolder(Folder& folder, const std::string& folder_path);
  void ScanEntries(Folder& folder, const std::string& folder_path);
  void WalkSubfolder(const Folder& parent, const std::string& path, const FolderEntry& entry);
  void VisitFile(Folder& folder, const std::string& path, const FolderEntry& entry);
  // Handles one file of the run: reports its changed lines and, in the replace modes, rewrites it
  // behind its "Copy of " backup. `path` names it in the report; `target_path` is the path of the
  // file `name` in `folder` (another, for a file reached through a link).
  void ProcessFile(Folder& folder, const std::string& name, const std::string& path,
                   const std::string& target_path);
  void ReportPassedOverLink(const std::string& path);
  // Flushes the swaps made in `folder` to the disk; a failure names the folder in the report.
  void SyncSwaps(Folder& folder, const std::string& folder_path);

  const CodePage& code_page_;
  std::string current_folder_;
  bool running_ = false;
  std::atomic<bool> stop_requested_{false};
  std::unique_ptr<RunContext> run_;
};

}  // namespace kestrawin
