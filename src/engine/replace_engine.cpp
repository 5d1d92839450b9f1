#include "engine/replace_engine.h"

#include <algorithm>

#include "engine/file_rewriter.h"
#include "engine/run_context.h"
#include "platform/ascii_case.h"
#include "platform/code_page.h"
#include "platform/file_ops.h"
#include "platform/folder.h"
#include "platform/folder_enum.h"
#include "platform/in_out_error.h"
#include "platform/scope_exit.h"

namespace kestrawin {

namespace {

enum class Visit { kPassOver, kWalk, kFile };

// The skip rules, in their order; the first that applies decides. A link is classified by its own
// name first and then by the name and kind of what it leads to.
Visit Classify(std::string_view name, std::uint32_t attributes, bool include_subfolders) {
  if (name.empty()) return Visit::kPassOver;
  // Recycle-bin folders of every Windows generation.
  if (name.size() == 8 && StartsWithIgnoringAsciiCase(name, "RECYCLED")) return Visit::kPassOver;
  if (StartsWithIgnoringAsciiCase(name, "$RECYCLE")) return Visit::kPassOver;
  // ".", ".." and every other dot name.
  if (name.front() == '.') return Visit::kPassOver;
  if (attributes & kAttrVolumeId) return Visit::kPassOver;
  // The backups the rewriter leaves, and folders so named.
  if (StartsWithIgnoringAsciiCase(name, "COPY OF ")) return Visit::kPassOver;
  if (attributes & kAttrDirectory) {
    return include_subfolders ? Visit::kWalk : Visit::kPassOver;
  }
  // A pipe, socket or device is no text file: reading one could block or have effects.
  if (attributes & kAttrDevice) return Visit::kPassOver;
  return Visit::kFile;
}

constexpr std::string_view kIndent = "     ";

}  // namespace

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
  const ScopeExit drop_context([this] { run_.reset(); });

  ScanFolder(choices.folder);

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
  return !StopRequested();
}

void ReplaceEngine::ScanFolder(const std::string& path) {
  if (!run_) return;
  const std::string folder_path = WithTrailingDelimiter(path);
  if (!BeginFolder(folder_path)) return;
  std::optional<Folder> folder = Folder::OpenPath(folder_path);
  if (!folder) return;
  // The first folder of the run is its top: links that lead outside it are passed over.
  const bool is_top = run_->top == nullptr;
  if (is_top) run_->top = &*folder;
  const ScopeExit leave_top([this, is_top] {
    if (is_top) run_->top = nullptr;
  });
  WalkOpenFolder(*folder, folder_path);
}

void ReplaceEngine::WalkOpenFolder(Folder& folder, const std::string& folder_path) {
  // A folder already on the current path (reached again through a link) is not entered again.
  std::vector<FileIdentity>& on_path = run_->folders_on_path;
  if (std::find(on_path.begin(), on_path.end(), folder.Identity()) != on_path.end()) return;
  on_path.push_back(folder.Identity());
  const ScopeExit leave_path([&on_path] { on_path.pop_back(); });

  ScanEntries(folder, folder_path);
}

void ReplaceEngine::ScanEntries(Folder& folder, const std::string& folder_path) {
  // The listing is taken whole before any entry is handled, so the copies that the rewriter
  // creates in this folder are never listed and never handed over a second time. Read-only is
  // not asked for: it is listed anyway, and finding it out costs a call per file.
  const std::optional<std::vector<FolderEntry>> listing =
      folder.List(kAttrAnyFile & ~kAttrReadOnly);
  if (!listing) return;

  // The folder's swaps go to the disk once, after its last one, whichever way the loop ends.
  const ScopeExit sync_on_unwind([&folder] {
    if (!folder.HasUnsyncedSwaps()) return;
    try {
      folder.Sync();
    } catch (const Exception&) {
      // Only on the way out of a failure, which is what the run reports.
    }
  });

  for (const FolderEntry& entry : *listing) {
    BetweenFiles();
    if (StopRequested()) break;
    switch (Classify(entry.name, entry.attributes, IncludeSubfolders)) {
      case Visit::kPassOver:
        break;
      case Visit::kWalk:
        WalkSubfolder(folder, folder_path + entry.name, entry);
        break;
      case Visit::kFile:
        VisitFile(folder, folder_path + entry.name, entry);
        break;
    }
  }
  SyncSwaps(folder, folder_path);
}

void ReplaceEngine::WalkSubfolder(const Folder& parent, const std::string& path,
                                  const FolderEntry& entry) {
  const std::string folder_path = WithTrailingDelimiter(path);
  if (!(entry.attributes & kAttrSymLink)) {
    if (!BeginFolder(folder_path)) return;
    // Opened only now, after the pump: what stands under the name at this moment is walked.
    std::optional<Folder> folder = parent.OpenSubfolder(entry.name);
    if (folder) WalkOpenFolder(*folder, folder_path);
    return;
  }
  // A link to a folder: walked only when what it leads to passes the skip rules and lies within
  // the run's top folder. One that leads nowhere by now is passed over, as a folder that cannot
  // be opened is.
  LinkEnd end = parent.FollowLink(entry.name, path);
  if (end.failure != 0) return;
  std::optional<Folder> target;
  if (end.name.empty()) {
    target = std::move(end.holder);
  } else {
    if (Classify(end.name, end.kind, IncludeSubfolders) != Visit::kWalk) return;
    target = end.holder.OpenSubfolder(end.name);
    if (!target) return;
  }
  if (!target->LiesWithin(*run_->top)) {
    ReportPassedOverLink(path);
    return;
  }
  if (!BeginFolder(folder_path)) return;
  WalkOpenFolder(*target, folder_path);
}

void ReplaceEngine::VisitFile(Folder& folder, const std::string& path, const FolderEntry& entry) {
  if (!run_->mask) run_->mask.emplace(FileMask::Compile(FileMask, code_page_));
  if (!run_->mask->Matches(entry.name)) return;
  if (!(entry.attributes & kAttrSymLink)) {
    ++FilesScanned;
    ProcessFile(folder, entry.name, path, path);
    return;
  }
  // A link to a file is rewritten through its target, whose folder then holds the backup; the
  // link itself stays a link.
  LinkEnd end = folder.FollowLink(entry.name, path);
  if (end.failure != 0) {
    // A link that leads nowhere fails as a missing file would.
    ++FilesScanned;
    ReportMemo->Append(path);
    throw EInOutError(end.failure);
  }
  if (Classify(end.name, end.kind, IncludeSubfolders) != Visit::kFile) return;
  if (!end.holder.LiesWithin(*run_->top)) {
    ReportPassedOverLink(path);
    return;
  }
  ++FilesScanned;
  ProcessFile(end.holder, end.name, path, end.path);
  SyncSwaps(end.holder, FolderPart(end.path));
}

void ReplaceEngine::ProcessFile(Folder& folder, const std::string& name, const std::string& path,
                                const std::string& target_path) {
  FileRewriter(*this, *run_, folder, name, path, target_path).Run();
}

void ReplaceEngine::ReportPassedOverLink(const std::string& path) {
  ReportMemo->Append(path);
  ReportMemo->AppendJoined(kIndent, "Passed over: the link leads outside the folder");
  ReportMemo->Append("");
}

void ReplaceEngine::SyncSwaps(Folder& folder, const std::string& folder_path) {
  if (!folder.HasUnsyncedSwaps()) return;
  try {
    folder.Sync();
  } catch (...) {
    // The report names the folder whose changes may not have reached the disk.
    ReportMemo->Append(folder_path);
    throw;
  }
}

}  // namespace kestrawin
