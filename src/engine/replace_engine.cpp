#include "engine/replace_engine.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "engine/file_rewriter.h"
#include "engine/read_ahead.h"
#include "engine/report_path.h"
#include "engine/run_context.h"
#include "engine/walk_rules.h"
#include "platform/code_page.h"
#include "platform/file_ops.h"
#include "platform/folder.h"
#include "platform/folder_enum.h"
#include "platform/in_out_error.h"
#include "platform/processors.h"
#include "platform/scope_exit.h"

namespace kestrawin {

namespace {

constexpr std::string_view kIndent = "     ";
// Read-only is not asked for: it is listed anyway, and finding it out costs a call per file.
constexpr std::uint32_t kListed = kAttrAnyFile & ~kAttrReadOnly;
// A file the run does itself is held whole only up to this size.
constexpr std::int64_t kHeldWhole = 1 << 20;
// From how many threads one of them checks the files at their turns: from there on the run's
// thread, rather than the workers, is what the run waits on.
constexpr int kTurnChecksFromThreads = 6;
// What the files taken and not yet shown may hold in memory.
constexpr std::size_t kPendingBytes = 4 << 20;

// Every processor, but one where there are many: with every processor busy, each wake-up of the
// system's own work or of another program takes a processor from one of the run's threads, and
// often from the one all the others wait on (measured on 15 processors: 14 threads end a little
// sooner, and more steadily, than 15).
int DefaultThreads() {
  const int processors = UsableProcessors();
  return processors >= 8 ? processors - 1 : processors;
}

}  // namespace

// A folder as the walk holds it: open and, while work is read ahead, its place there.
struct ReplaceEngine::Walked {
  std::shared_ptr<Folder> folder;
  ReadAhead::Node* ahead = nullptr;
};

ReplaceEngine::ReplaceEngine(const CodePage& code_page) : code_page_(code_page) {}

ReplaceEngine::~ReplaceEngine() = default;

void ReplaceEngine::Run(const RunChoices& choices, ReportLines& report) {
  // A second start from a nested handler must not touch anything of the run under way.
  if (running_) return;
  running_ = true;
  const ScopeExit not_running([this] { running_ = false; });

  report.Clear();
  stop_requested_ = false;
  FilesScanned = 0;
  FilesChanged = 0;
  LinesChanged = 0;
  FileMask = choices.mask;
  FindText = choices.find_text;
  ReplaceText = choices.replace_text;
  ReplaceFlags = 0;
  if (choices.line_change == LineChange::kEveryOccurrence) ReplaceFlags |= kReplaceAll;
  if (!choices.match_case) ReplaceFlags |= kIgnoreCase;
  ReportMemo = &report;
  IncludeSubfolders = choices.recurse;
  FirstChangeOnly = choices.action == RunAction::kReplaceFirstChangedLine;
  KeepBackup = choices.backup;

  run_ = std::make_unique<RunContext>(*this, code_page_);
  // Whichever way the run ends, the checks and the workers stop and what they made and was not
  // taken goes, before the run returns.
  const ScopeExit drop_context([this] {
    run_->checks.reset();
    run_->pending.clear();
    run_.reset();
  });
  // The run's own thread is one of them; the others read ahead, and with enough of them one
  // checks the files at their turns.
  const int threads = threads_ > 0 ? threads_ : DefaultThreads();
  if (threads > 1) {
    const bool checker = threads >= kTurnChecksFromThreads;
    try {
      run_->read_ahead = std::make_unique<ReadAhead>(*this, code_page_, threads - 1 - checker);
      if (checker) {
        run_->checks = std::make_unique<TurnChecks>();
        // What was taken is shown before the run waits, as it would be on one thread by then.
        run_->read_ahead->WhenRunWaits([this] { ShowPending(); });
      }
    } catch (const std::system_error&) {
      // No threads to be had: the run checks its files itself, or does every file itself.
    }
  }

  try {
    ScanFolder(choices.folder);
    ShowPending();
  } catch (...) {
    // What the run took before the failure comes before it in the report, as on one thread;
    // a failure of one of those files is then the run's.
    ShowPending();
    throw;
  }
  run_->checks.reset();
  run_->read_ahead.reset();

  if (StopRequested()) report.Append("Search interrupted");
  report.Append("Files scanned: " + std::to_string(FilesScanned));
  report.Append((DisplayOnly ? "Files flagged for change " : "Files changed ") +
                std::to_string(FilesChanged));
  report.Append((DisplayOnly ? "Lines flagged for change " : "Lines changed ") +
                std::to_string(LinesChanged));
}

bool ReplaceEngine::BeginFolder(const std::string& folder_path) {
  current_folder_ = folder_path;
  if (!run_->pending.empty()) ShowChecked(false);
  PumpMessages();
  if (run_->read_ahead) run_->read_ahead->FollowDisplayOnly(DisplayOnly);
  return !StopRequested();
}

void ReplaceEngine::ScanFolder(const std::string& path) {
  if (!run_) return;
  const std::string folder_path = WithTrailingDelimiter(path);
  if (!BeginFolder(folder_path)) return;
  std::optional<Folder> opened = Folder::OpenPath(folder_path);
  if (!opened) return;
  Walked walked{std::make_shared<Folder>(std::move(*opened))};
  // The first folder of the run is its top: links that lead outside it are passed over.
  const bool is_top = run_->top == nullptr;
  if (is_top) run_->top = walked.folder.get();
  const ScopeExit leave_top([this, is_top] {
    if (is_top) run_->top = nullptr;
  });
  if (run_->read_ahead) {
    walked.ahead = run_->read_ahead->Attach(nullptr, 0, walked.folder, folder_path);
  }
  WalkOpenFolder(walked, folder_path);
}

void ReplaceEngine::WalkOpenFolder(const Walked& walked, const std::string& folder_path) {
  // Whichever way the walk of the folder ends, what was read ahead in it goes.
  ReadAhead* const read_ahead = run_->read_ahead.get();
  const ScopeExit discard([read_ahead, &walked] {
    if (walked.ahead) read_ahead->Discard(walked.ahead);
  });
  // A folder already on the current path (reached again through a link) is not entered again.
  std::vector<FileIdentity>& on_path = run_->folders_on_path;
  const FileIdentity identity = walked.folder->Identity();
  if (std::find(on_path.begin(), on_path.end(), identity) != on_path.end()) return;
  on_path.push_back(identity);
  const ScopeExit leave_path([&on_path] { on_path.pop_back(); });

  ScanEntries(walked, folder_path);
}

void ReplaceEngine::ScanEntries(const Walked& walked, const std::string& folder_path) {
  // The listing is taken whole before any entry is handled, so the copies that the rewriter
  // creates in this folder are never listed and never handed over a second time.
  Folder& folder = *walked.folder;
  std::optional<std::vector<FolderEntry>> listing =
      walked.ahead ? run_->read_ahead->Enter(walked.ahead) : folder.List(kListed);
  if (!listing) return;
  // Freeing the listing costs the run's thread nothing where workers read ahead.
  const ScopeExit let_go([this, &listing] {
    try {
      if (run_->read_ahead) run_->read_ahead->Recycle(std::move(*listing));
    } catch (...) {
      // No room to hand it over: it is freed here.
    }
  });

  // The folder's swaps go to the disk once, after its last one, whichever way the loop ends.
  const ScopeExit sync_on_unwind([&folder] {
    if (!folder.HasUnsyncedSwaps()) return;
    try {
      folder.Sync();
    } catch (const Exception&) {
      // Only on the way out of a failure, which is what the run reports.
    }
  });

  for (std::size_t slot = 0; slot < listing->size(); ++slot) {
    const FolderEntry& entry = (*listing)[slot];
    BetweenFiles();
    if (run_->read_ahead) run_->read_ahead->FollowDisplayOnly(DisplayOnly);
    if (StopRequested()) break;
    switch (Classify(entry.name, entry.attributes, IncludeSubfolders)) {
      case Visit::kPassOver:
        break;
      case Visit::kWalk:
        WalkSubfolder(walked, folder_path + entry.name, entry, slot);
        break;
      case Visit::kFile:
        VisitFile(walked, folder_path, entry, slot);
        break;
    }
  }
  SyncSwaps(folder, folder_path);
}

void ReplaceEngine::WalkSubfolder(const Walked& parent, const std::string& path,
                                  const FolderEntry& entry, std::size_t slot) {
  const std::string folder_path = WithTrailingDelimiter(path);
  ReadAhead* const read_ahead = run_->read_ahead.get();
  if (!(entry.attributes & kAttrSymLink)) {
    ReadAhead::Node* ahead = read_ahead ? read_ahead->Subfolder(parent.ahead, slot) : nullptr;
    if (!BeginFolder(folder_path)) {
      if (ahead) read_ahead->Discard(ahead);
      return;
    }
    // What stands under the name at this moment is walked: the folder opened ahead only while it
    // is still that folder.
    Walked walked;
    if (ahead) {
      walked.folder = read_ahead->AwaitFolder(ahead);
      const std::optional<EntryStatus> now = parent.folder->StatusOf(entry.name);
      if (walked.folder && now && now->kind == kAttrDirectory &&
          now->identity == walked.folder->Identity()) {
        walked.ahead = ahead;
      } else {
        read_ahead->Discard(ahead);
        walked.folder.reset();
      }
    }
    if (!walked.folder) {
      std::optional<Folder> opened = parent.folder->OpenSubfolder(entry.name);
      if (!opened) return;
      walked.folder = std::make_shared<Folder>(std::move(*opened));
      if (read_ahead) {
        walked.ahead = read_ahead->Attach(parent.ahead, slot, walked.folder, folder_path);
      }
    }
    WalkOpenFolder(walked, folder_path);
    return;
  }
  // A link to a folder: walked only when what it leads to passes the skip rules and lies within
  // the run's top folder. One that leads nowhere by now is passed over, as a folder that cannot
  // be opened is.
  LinkEnd end = parent.folder->FollowLink(entry.name, path);
  if (end.failure != 0) return;
  Walked walked;
  if (end.name.empty()) {
    walked.folder = std::make_shared<Folder>(std::move(end.holder));
  } else {
    if (Classify(end.name, end.kind, IncludeSubfolders) != Visit::kWalk) return;
    std::optional<Folder> target = end.holder.OpenSubfolder(end.name);
    if (!target) return;
    walked.folder = std::make_shared<Folder>(std::move(*target));
  }
  if (!walked.folder->LiesWithin(*run_->top)) {
    ReportPassedOverLink(path);
    return;
  }
  if (!BeginFolder(folder_path)) return;
  if (read_ahead) walked.ahead = read_ahead->Attach(parent.ahead, slot, walked.folder, folder_path);
  WalkOpenFolder(walked, folder_path);
}

void ReplaceEngine::VisitFile(const Walked& walked, const std::string& folder_path,
                              const FolderEntry& entry, std::size_t slot) {
  if (!run_->mask) run_->mask.emplace(FileMask::Compile(FileMask, code_page_));
  if (!run_->mask->Matches(entry.name)) return;
  const std::string path = folder_path + entry.name;
  if (!(entry.attributes & kAttrSymLink)) {
    ++FilesScanned;
    if (run_->read_ahead) {
      TakeFileAhead(walked.folder, entry.name, path,
                    run_->read_ahead->TakeFile(walked.ahead, slot));
    } else {
      ProcessFile(*walked.folder, entry.name, path, path);
    }
    return;
  }
  // A link to a file is rewritten through its target, whose folder then holds the backup; the
  // link itself stays a link.
  ShowPending();
  LinkEnd end = walked.folder->FollowLink(entry.name, path);
  if (end.failure != 0) {
    // A link that leads nowhere fails as a missing file would.
    ++FilesScanned;
    ReportMemo->Append(ReportPath(path));
    throw EInOutError(end.failure);
  }
  if (Classify(end.name, end.kind, IncludeSubfolders) != Visit::kFile) return;
  if (!end.holder.LiesWithin(*run_->top)) {
    ReportPassedOverLink(path);
    return;
  }
  ++FilesScanned;
  ProcessFileItself(end.holder, end.name, path, end.path);
  SyncSwaps(end.holder, FolderPart(end.path));
}

void ReplaceEngine::ProcessFile(Folder& folder, const std::string& name, const std::string& path,
                                const std::string& target_path) {
  FileRewriter(OwnSetup(BlockRelease::kAsSoonAsWhole), folder, name, path, target_path).Run(*this);
}

FileRewriter::Setup ReplaceEngine::OwnSetup(BlockRelease release) {
  const RewriteOptions options{DisplayOnly, FirstChangeOnly, KeepBackup};
  return FileRewriter::Setup{run_->tools, run_->held, options,
                             release,     ReportMemo, [this] { InsideFile(); }};
}

void ReplaceEngine::TakeFileAhead(const std::shared_ptr<Folder>& folder_held,
                                  const std::string& name, const std::string& path,
                                  std::optional<FileAhead> ahead) {
  FileTurn(path);
  ReadAhead& read_ahead = *run_->read_ahead;
  const bool usable = ahead && ahead->read && ahead->display_only == DisplayOnly;
  if (usable && DisplayOnly && run_->checks) {
    PostFileAhead(folder_held, name, path, std::move(*ahead));
    return;
  }
  ShowPending();
  Folder& folder = *folder_held;
  // The result stands only for the very file that was read, unchanged since.
  if (usable && StillAsOpened(ahead->Opened())) {
    ScannedFile* scanned = ahead->scanned.get();
    // A file already rewritten in this run (reached again through a link) is not touched again;
    // in one where nothing changes there is nothing to do.
    const bool rewritten = run_->rewritten.count(ahead->Opened().Identity()) != 0;
    const bool done = rewritten || scanned == nullptr ||
                      CompleteScanned(*scanned->rewriter, scanned->end, scanned->held.Spilled());
    if (done) {
      read_ahead.Recycle(std::move(*ahead));
      return;
    }
    // The swap failed, having changed nothing: done again, the run's own way, with nothing held
    // ahead on the disk, so that what fails now fails as on one thread. What was read ahead is
    // let go here, before the file is opened again: a system may rename no file that is open.
    ahead.reset();
    const ReadAhead::FilesPaused paused(read_ahead);
    ProcessFile(folder, name, path, path);
    return;
  }
  ahead.reset();  // closed before the run opens the file itself, as above
  ProcessFileItself(folder, name, path, path);
}

// The run does a file itself while work is read ahead of it. Display-only, nothing read ahead
// takes room the run could need, and the file is done the run's own way. In the replace modes a
// small file is done first with its block held whole, so that a failure, which the disk space
// taken ahead may have caused, leaves no trace; after such a failure, and for a large file from
// the start (whose block is not held whole), it is done the run's own way with nothing held ahead
// on the disk, so that it fails exactly as on one thread.
void ReplaceEngine::ProcessFileItself(Folder& folder, const std::string& name,
                                      const std::string& path, const std::string& target_path) {
  if (!run_->read_ahead || DisplayOnly) {
    ProcessFile(folder, name, path, target_path);
    return;
  }
  {
    FileRewriter rewriter(OwnSetup(BlockRelease::kAtCompletion), folder, name, path, target_path);
    std::optional<FileRewriter::ScanEnd> end;
    try {
      rewriter.Open();
      // A file already rewritten in this run (reached again through a link) is not touched again.
      if (run_->rewritten.count(rewriter.File().Identity()) != 0) return;
      if (rewriter.File().StampAtOpen().size <= kHeldWhole) end = rewriter.Scan();
    } catch (const Exception&) {
      // Nothing was reported or changed.
    }
    if (end && CompleteScanned(rewriter, *end, run_->held.Spilled())) return;
    run_->held.Clear();
  }
  const ReadAhead::FilesPaused paused(*run_->read_ahead);
  ProcessFile(folder, name, path, target_path);
}

bool ReplaceEngine::CompleteScanned(FileRewriter& rewriter, FileRewriter::ScanEnd end,
                                    bool spilled) {
  // A block that went to the scratch file is shown before its swap, which can then no longer be
  // undone: it is made with nothing held ahead on the disk.
  std::optional<ReadAhead::FilesPaused> paused;
  if (spilled && end == FileRewriter::ScanEnd::kCopyToSwapIn) paused.emplace(*run_->read_ahead);
  try {
    rewriter.Complete(end, *this);
    return true;
  } catch (const Exception&) {
    if (rewriter.FailureUndone()) return false;
    rewriter.NoteFailure(*this);
    throw;
  }
}

void ReplaceEngine::PostFileAhead(const std::shared_ptr<Folder>& folder, const std::string& name,
                                  const std::string& path, FileAhead&& ahead) {
  TurnChecks& checks = *run_->checks;
  while (PendingFull()) ShowChecked(false);
  run_->pending.push_back(PendingFile{folder, name, path, std::move(ahead)});
  run_->pending_bytes += run_->pending.back().HeldBytes();
  // Posted once in its place, which it keeps until its check is taken.
  checks.Post(run_->pending.back().ahead.Opened());
  ShowChecked(false);
}

void ReplaceEngine::ShowChecked(bool all) {
  TurnChecks& checks = *run_->checks;
  std::deque<PendingFile>& pending = run_->pending;
  // Waits for the first check when there is no room for another.
  bool wait = all || PendingFull();
  while (!pending.empty() && (wait || checks.FirstMade())) {
    wait = all;
    if (!checks.TakeFirst()) {
      RedoPending();
      return;
    }
    PendingFile first = std::move(pending.front());
    pending.pop_front();
    run_->pending_bytes -= first.HeldBytes();
    try {
      ScannedFile* scanned = first.ahead.scanned.get();
      if (scanned && !CompleteScanned(*scanned->rewriter, scanned->end, scanned->held.Spilled())) {
        // Nothing was shown or changed of it: done again, the run's own way.
        first.ahead = FileAhead();
        ProcessFile(*first.folder, first.name, first.path, first.path);
        continue;
      }
    } catch (...) {
      DropPending();
      throw;
    }
    run_->read_ahead->Recycle(std::move(first.ahead));
  }
}

bool ReplaceEngine::PendingFull() const {
  return !run_->checks->HasRoom() || run_->pending_bytes > kPendingBytes;
}

void ReplaceEngine::ShowPending() {
  if (!run_->pending.empty()) ShowChecked(true);
}

void ReplaceEngine::RedoPending() {
  // The first file changed after it was read: it is done again, and so is every file after it,
  // so that the files are read in the run's order, as on one thread. Their files stay in place
  // until their checks are taken.
  std::deque<PendingFile> redo = std::move(run_->pending);
  run_->pending.clear();
  run_->pending_bytes = 0;
  for (std::size_t i = 1; i < redo.size(); ++i) run_->checks->TakeFirst();
  for (PendingFile& file : redo) {
    file.ahead = FileAhead();  // closed before the run opens the file itself
    ProcessFileItself(*file.folder, file.name, file.path, file.path);
  }
}

void ReplaceEngine::DropPending() {
  while (!run_->pending.empty()) {
    run_->checks->TakeFirst();
    run_->pending.pop_front();
  }
  run_->pending_bytes = 0;
}

void ReplaceEngine::ReportPassedOverLink(const std::string& path) {
  ShowPending();
  ReportMemo->Append(ReportPath(path));
  ReportMemo->AppendJoined(kIndent, "Passed over: the link leads outside the folder");
  ReportMemo->Append("");
}

void ReplaceEngine::SyncSwaps(Folder& folder, const std::string& folder_path) {
  if (!folder.HasUnsyncedSwaps()) return;
  ShowPending();
  try {
    folder.Sync();
  } catch (...) {
    // The report names the folder whose changes may not have reached the disk.
    ReportMemo->Append(ReportPath(folder_path));
    throw;
  }
}

}  // namespace kestrawin
