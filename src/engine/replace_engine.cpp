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
#include "platform/handle_room.h"
#include "platform/hidden_name.h"
#include "platform/in_out_error.h"
#include "platform/processors.h"
#include "platform/scope_exit.h"

namespace kestrawin {

namespace {

// Every processor, but one where there are many: with every processor busy, each wake-up of the
// system's own work or of another program takes a processor from one of the run's threads, and
// often from the one all the others wait on (measured on 15 processors: 14 threads end a little
// sooner, and more steadily, than 15).
int DefaultThreads() {
  const int processors = UsableProcessors();
  return processors >= 8 ? processors - 1 : processors;
}

// A folder the read-ahead holds until the run leaves it: the walk points to it and owns nothing,
// so that the read-ahead alone lets it go, off the run's thread.
std::shared_ptr<Folder> NotOwned(Folder& folder) {
  return std::shared_ptr<Folder>(std::shared_ptr<Folder>(), &folder);
}

// Whether a failure says the process ran short of handles, or the disk of room or of files.
bool RanShort(const Exception& failure) {
  const auto* error = dynamic_cast<const EInOutError*>(&failure);
  return error != nullptr &&
         (error->ErrorCode() == kTooManyOpenFiles || error->ErrorCode() == kSystemDiskFull);
}

}  // namespace

// A folder as the walk holds it: open and, while work is read ahead in it, its place there.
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
  StartHiddenNamesOfNewRun();
  BeginRunRecord(choices.folder);
  const ScopeExit finish_record([this] { FinishRunRecordQuietly(); });
  // Whichever way the run ends, the workers stop and what they made and was not taken goes,
  // before the run returns.
  const ScopeExit drop_context([this] { run_.reset(); });
  // The run's own thread is one of them; the others read ahead.
  const int threads = threads_ > 0 ? threads_ : DefaultThreads();
  // Sized from the handles the process may open: too few, and the run does every file itself.
  const std::size_t handles_left = threads > 1 ? HandlesLeft() : 0;
  if (threads > 1 && ReadAhead::HasRoom(handles_left, threads - 1)) {
    ReadAhead::Options options;
    options.workers = threads - 1;
    options.handles_left = handles_left;
    options.file_read = [this](const std::string& path) { FileReadAhead(path); };
    try {
      run_->read_ahead = std::make_unique<ReadAhead>(*this, code_page_, std::move(options));
    } catch (const std::system_error&) {
      // No threads to be had: the run does every file itself.
    }
  }

  ScanFolder(choices.folder);
  run_->read_ahead.reset();
  FinishRunRecord();

  if (StopRequested()) report.Append("Search interrupted");
  report.Append("Files scanned: " + std::to_string(FilesScanned));
  report.Append((DisplayOnly ? "Files flagged for change " : "Files changed ") +
                std::to_string(FilesChanged));
  report.Append((DisplayOnly ? "Lines flagged for change " : "Lines changed ") +
                std::to_string(LinesChanged));
}

bool ReplaceEngine::BeginFolder(const std::string& folder_path) {
  current_folder_ = folder_path;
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
  // The top folder is listed by the run; what lies below it is read ahead from its listing.
  if (run_->read_ahead && is_top) {
    std::optional<std::vector<FolderEntry>> listing = ListItself(*walked.folder);
    if (!listing) return;
    walked.ahead = run_->read_ahead->Start(walked.folder, folder_path, std::move(*listing));
  }
  WalkOpenFolder(walked, folder_path);
}

void ReplaceEngine::WalkOpenFolder(const Walked& walked, const std::string& folder_path) {
  // Whichever way the walk of the folder ends, what the read-ahead held of it goes.
  ReadAhead* const read_ahead = run_->read_ahead.get();
  const ScopeExit leave([read_ahead, &walked] {
    if (walked.ahead) read_ahead->Leave(walked.ahead);
  });
  // A folder already on the current path (reached again through a link) is not entered again.
  std::vector<FileIdentity>& on_path = run_->folders_on_path;
  const FileIdentity identity = walked.folder->Identity();
  if (std::find(on_path.begin(), on_path.end(), identity) != on_path.end()) {
    if (walked.ahead) read_ahead->PassOver(walked.ahead);
    return;
  }
  on_path.push_back(identity);
  const ScopeExit leave_path([&on_path] { on_path.pop_back(); });

  // The listing is taken whole before any entry is handled, so the copies that the rewriter
  // creates in this folder are never listed and never handed over a second time.
  if (walked.ahead) {
    ScanEntries(walked, folder_path, ReadAhead::Entries(*walked.ahead));
    return;
  }
  const std::optional<std::vector<FolderEntry>> listing = ListItself(*walked.folder);
  if (listing) ScanEntries(walked, folder_path, *listing);
}

void ReplaceEngine::ScanEntries(const Walked& walked, const std::string& folder_path,
                                const std::vector<FolderEntry>& listing) {
  Folder& folder = *walked.folder;
  CleanUpAfterInterruptedRun(folder, folder_path, listing);
  // The folder's swaps go to the disk once, after its last one, whichever way the loop ends.
  const ScopeExit sync_on_unwind([&folder] {
    if (!folder.HasUnsyncedSwaps()) return;
    try {
      folder.Sync();
    } catch (const Exception&) {
      // Only on the way out of a failure, which is what the run reports.
    }
  });

  for (std::size_t slot = 0; slot < listing.size(); ++slot) {
    const FolderEntry& entry = listing[slot];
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
    if (!BeginFolder(folder_path)) return;
    // What stands under the name at this moment is walked: the folder read ahead only while its
    // name still leads to it; otherwise, and where nothing was read ahead, the run opens it.
    Walked walked;
    walked.ahead = read_ahead ? read_ahead->EnterSubfolder(parent.ahead, slot) : nullptr;
    if (walked.ahead) {
      walked.folder = NotOwned(ReadAhead::FolderOf(*walked.ahead));
    } else {
      std::optional<Folder> opened = OpenSubfolderItself(*parent.folder, entry.name);
      if (!opened) return;
      walked.folder = std::make_shared<Folder>(std::move(*opened));
    }
    WalkOpenFolder(walked, folder_path);
    return;
  }
  // A link to a folder: what the read-ahead listed where the link led is walked only when the
  // run's own following of the link, now, comes to the same folder.
  ReadAhead::Node* const ahead =
      read_ahead ? read_ahead->EnterSubfolder(parent.ahead, slot) : nullptr;
  std::optional<Folder> target = FolderLinkTarget(*parent.folder, entry.name, path);
  Walked walked;
  if (ahead && target && ReadAhead::FolderOf(*ahead).Identity() == target->Identity()) {
    walked.ahead = ahead;
    walked.folder = NotOwned(ReadAhead::FolderOf(*ahead));
  } else if (ahead) {
    read_ahead->PassOver(ahead);
    read_ahead->Leave(ahead);
  }
  if (!target) return;
  if (!walked.ahead) walked.folder = std::make_shared<Folder>(std::move(*target));
  if (!BeginFolder(folder_path)) return;
  WalkOpenFolder(walked, folder_path);
}

std::optional<Folder> ReplaceEngine::FolderLinkTarget(const Folder& folder, const std::string& name,
                                                      const std::string& path) {
  // Walked only when what it leads to passes the skip rules and lies within the run's top
  // folder. One that leads nowhere by now is passed over, as a folder that cannot be opened is.
  LinkEnd end = FollowLinkItself(folder, name, path);
  std::optional<Folder> target = FolderAtLinkEnd(
      end, IncludeSubfolders, [this](const Folder& holder, const std::string& entry) {
        return OpenSubfolderItself(holder, entry);
      });
  if (target && !target->LiesWithin(*run_->top)) {
    ReportPassedOverLink(path);
    return std::nullopt;
  }
  return target;
}

LinkEnd ReplaceEngine::FollowLinkItself(const Folder& folder, const std::string& name,
                                        const std::string& path) {
  LinkEnd end = folder.FollowLink(name, path);
  if (end.failure != kTooManyOpenFiles || !StoppedReadAheadFor(FolderRefusal::kNoHandles)) {
    return end;
  }
  return folder.FollowLink(name, path);
}

void ReplaceEngine::VisitFile(const Walked& walked, const std::string& folder_path,
                              const FolderEntry& entry, std::size_t slot) {
  if (!run_->mask) run_->mask.emplace(FileMask::Compile(FileMask, code_page_));
  if (!run_->mask->Matches(entry.name)) return;
  if (!(entry.attributes & kAttrSymLink)) {
    ++FilesScanned;
    if (walked.ahead) {
      TakeFileAhead(walked, entry.name, folder_path, slot);
    } else {
      const std::string path = folder_path + entry.name;
      ProcessFileItself(*walked.folder, entry.name, path, path);
    }
    return;
  }
  const std::string path = folder_path + entry.name;
  // A link to a file is rewritten through its target, whose folder then holds the backup; the
  // link itself stays a link.
  LinkEnd end = FollowLinkItself(*walked.folder, entry.name, path);
  if (end.failure != 0) {
    // A link to a missing file, to itself or round a loop is no file: it is passed over.
    if (end.LeadsNowhere()) {
      ReportPassedOver(path, "Passed over: the link leads nowhere");
      return;
    }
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
                                const std::string& target_path, InputFile opened) {
  FileRewriter(OwnSetup(BlockRelease::kAsSoonAsWhole), folder, name, path, target_path)
      .Run(*this, std::move(opened));
}

FileRewriter::Setup ReplaceEngine::OwnSetup(BlockRelease release) {
  const RewriteOptions options{DisplayOnly, FirstChangeOnly, KeepBackup};
  return FileRewriter::Setup{run_->tools, run_->held, options, release, ReportMemo, [this] {
                               InsideFile();
                               return true;
                             }};
}

void ReplaceEngine::TakeFileAhead(const Walked& walked, const std::string& name,
                                  const std::string& folder_path, std::size_t slot) {
  ReadAhead::Turn turn = run_->read_ahead->TakeFile(walked.ahead, slot);
  if (turn.Nothing()) return;
  // What was read ahead stands only in the mode the run takes the file in now.
  if (turn.Read() && turn.ReadDisplayOnly() == DisplayOnly && CompleteAhead(turn)) return;
  // Done by the run itself; what was read ahead is let go first (a system may rename no file that
  // is open), but for the file opened for it and not read.
  InputFile opened = turn.TakeOpened();
  turn.Release();
  const std::string path = folder_path + name;
  ProcessFileItself(*walked.folder, name, path, path, std::move(opened));
}

bool ReplaceEngine::CompleteAhead(ReadAhead::Turn& turn) {
  // A file already rewritten in this run (reached again by another name) is not touched again:
  // one read ahead that may be such a file, or the one such a file replaced since it was read, is
  // done by the run at its turn, which tells them apart as one thread does.
  if (run_->rewritten.MayHold(turn.Identity())) return false;
  FileRewriter& rewriter = turn.Rewriter();
  if (turn.End() != FileRewriter::ScanEnd::kSuspended) return CompleteScanned(rewriter, turn.End());
  // A block that grew large: the run goes on with it, its rest shown as it grows, provided the
  // file is still as it was read, so that what follows is read at its turn.
  std::optional<ReadAhead::DiskPaused> paused;
  if (!DisplayOnly) paused.emplace(*run_->read_ahead);
  if (!turn.Unchanged()) return false;
  GoOnWithLargeBlock(rewriter);
  return true;
}

// The run does a file itself while work is read ahead of it. Nothing it shows may have to be
// taken back and nothing it leaves may differ from one thread's, though the read-ahead holds
// handles, and in the replace modes room on the disk, that one thread would not.
void ReplaceEngine::ProcessFileItself(Folder& folder, const std::string& name,
                                      const std::string& path, const std::string& target_path,
                                      InputFile opened) {
  if (!run_->read_ahead || !run_->read_ahead->HoldsAnything()) {
    ProcessFile(folder, name, path, target_path, std::move(opened));
  } else if (DisplayOnly) {
    ShowFileItself(folder, name, path, target_path, std::move(opened));
  } else {
    RewriteFileItself(folder, name, path, target_path, std::move(opened));
  }
}

void ReplaceEngine::ShowFileItself(Folder& folder, const std::string& name, const std::string& path,
                                   const std::string& target_path, InputFile opened) {
  // Display-only, a block is shown only once no later line can take it back, and from then on
  // nothing more is opened or written: a want of handles or room comes before anything is shown.
  {
    FileRewriter rewriter(OwnSetup(BlockRelease::kAsSoonAsWhole), folder, name, path, target_path);
    try {
      if (!rewriter.UseOrOpen(std::move(opened))) return;
      // A file already rewritten in this run (reached again through a link) is not touched again.
      if (run_->rewritten.Holds(rewriter.File())) return;
      rewriter.Complete(rewriter.Scan(), *this);
      return;
    } catch (const Exception& failure) {
      if (!RanShort(failure) || !rewriter.NothingShown()) {
        rewriter.NoteFailure(*this);
        throw;
      }
      StopReadAheadIfShort(failure);
    }
  }
  ProcessFile(folder, name, path, target_path);
}

void ReplaceEngine::RewriteFileItself(Folder& folder, const std::string& name,
                                      const std::string& path, const std::string& target_path,
                                      InputFile opened) {
  {
    FileRewriter rewriter(OwnSetup(BlockRelease::kAtCompletion), folder, name, path, target_path);
    std::optional<FileRewriter::ScanEnd> end;
    try {
      if (!rewriter.UseOrOpen(std::move(opened))) {
        // Gone before its open: its note, held, is all there is to show.
        rewriter.Complete(FileRewriter::ScanEnd::kBlockClosed, *this);
        return;
      }
      // A file already rewritten in this run (reached again through a link) is not touched again.
      if (run_->rewritten.Holds(rewriter.File())) return;
      end = rewriter.Scan();
    } catch (const Exception& failure) {
      // Nothing was reported or changed.
      StopReadAheadIfShort(failure);
    }
    if (end == FileRewriter::ScanEnd::kSuspended) {
      const ReadAhead::DiskPaused paused(*run_->read_ahead);
      GoOnWithLargeBlock(rewriter);
      return;
    }
    if (end && CompleteScanned(rewriter, *end)) return;
    run_->held.Clear();
  }
  ProcessFile(folder, name, path, target_path);
}

void ReplaceEngine::GoOnWithLargeBlock(FileRewriter& rewriter) {
  try {
    rewriter.Complete(rewriter.Resume(OwnSetup(BlockRelease::kAsSoonAsWhole)), *this);
  } catch (...) {
    rewriter.NoteFailure(*this);
    throw;
  }
}

bool ReplaceEngine::CompleteScanned(FileRewriter& rewriter, FileRewriter::ScanEnd end) {
  // A block that went to the scratch file is shown before its swap, which can then no longer be
  // undone: it is made with nothing held ahead on the disk.
  std::optional<ReadAhead::DiskPaused> paused;
  if (rewriter.HeldSpilled() && end == FileRewriter::ScanEnd::kCopyToSwapIn) {
    paused.emplace(*run_->read_ahead);
  }
  try {
    return rewriter.Complete(end, *this) == FileRewriter::Completion::kCompleted;
  } catch (const Exception& failure) {
    if (!rewriter.FailureUndone()) {
      rewriter.NoteFailure(*this);
      throw;
    }
    StopReadAheadIfShort(failure);
    return false;
  }
}

void ReplaceEngine::StopReadAheadIfShort(const Exception& failure) {
  if (RanShort(failure)) run_->read_ahead->Stop();
}

std::optional<Folder> ReplaceEngine::OpenSubfolderItself(const Folder& folder,
                                                         const std::string& name) {
  FolderRefusal refusal = FolderRefusal::kNone;
  std::optional<Folder> opened = folder.OpenSubfolder(name, &refusal);
  if (opened || !StoppedReadAheadFor(refusal)) return opened;
  return folder.OpenSubfolder(name);
}

std::optional<std::vector<FolderEntry>> ReplaceEngine::ListItself(const Folder& folder) {
  FolderRefusal refusal = FolderRefusal::kNone;
  std::optional<std::vector<FolderEntry>> listing = folder.List(kWalkListed, &refusal);
  if (listing || !StoppedReadAheadFor(refusal)) return listing;
  return folder.List(kWalkListed);
}

bool ReplaceEngine::StoppedReadAheadFor(FolderRefusal refusal) {
  if (refusal != FolderRefusal::kNoHandles || !run_->read_ahead ||
      !run_->read_ahead->HoldsAnything()) {
    return false;
  }
  run_->read_ahead->Stop();
  return true;
}

void ReplaceEngine::ReportPassedOverLink(const std::string& path) {
  ReportPassedOver(path, "Passed over: the link leads outside the folder");
}

void ReplaceEngine::ReportPassedOver(const std::string& path, std::string_view note) {
  ReportMemo->Append(ReportPath(path));
  ReportMemo->AppendJoined(kBodyIndent, note);
  ReportMemo->Append("");
}

void ReplaceEngine::SyncSwaps(Folder& folder, const std::string& folder_path) {
  if (!folder.HasUnsyncedSwaps()) return;
  try {
    folder.Sync();
  } catch (...) {
    // The report names the folder whose changes may not have reached the disk.
    ReportMemo->Append(ReportPath(folder_path));
    throw;
  }
}

}  // namespace kestrawin
