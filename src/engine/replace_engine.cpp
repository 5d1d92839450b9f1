#include "engine/replace_engine.h"

#include <algorithm>

#include "engine/file_rewriter.h"
#include "engine/run_context.h"
#include "platform/ascii_case.h"
#include "platform/code_page.h"
#include "platform/folder_enum.h"

namespace kestrawin {

namespace {

enum class Visit { kPassOver, kWalk, kFile };

// The skip rules, in their order; the first that applies decides.
Visit Classify(const FolderEntry& entry, bool include_subfolders) {
  const std::string_view name = entry.name;
  if (name.empty()) return Visit::kPassOver;
  // Recycle-bin folders of every Windows generation.
  if (name.size() == 8 && StartsWithIgnoringAsciiCase(name, "RECYCLED")) return Visit::kPassOver;
  if (StartsWithIgnoringAsciiCase(name, "$RECYCLE")) return Visit::kPassOver;
  // ".", ".." and every other dot name.
  if (name.front() == '.') return Visit::kPassOver;
  if (entry.attributes & kAttrVolumeId) return Visit::kPassOver;
  // The backups the rewriter leaves, and folders so named.
  if (StartsWithIgnoringAsciiCase(name, "COPY OF ")) return Visit::kPassOver;
  if (entry.attributes & kAttrDirectory) {
    return include_subfolders ? Visit::kWalk : Visit::kPassOver;
  }
  // A pipe, socket or device is no text file: reading one could block or have effects.
  if (entry.attributes & kAttrDevice) return Visit::kPassOver;
  return Visit::kFile;
}

// Clears a flag when the scope ends, by any way out.
class RunningScope {
 public:
  explicit RunningScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunningScope() { flag_ = false; }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

ReplaceEngine::ReplaceEngine(const CodePage& code_page) : code_page_(code_page) {}

ReplaceEngine::~ReplaceEngine() = default;

void ReplaceEngine::Run(const RunChoices& choices, ReportLines& report) {
  // A second start from a nested handler must not touch anything of the run under way.
  if (running_) return;
  RunningScope running(running_);

  report.Clear();
  Tag = 0;
  FilesScanned = 0;
  FilesChanged = 0;
  LinesChanged = 0;
  FileMask = choices.mask;
  FindText = choices.find_text;
  ReplaceText = choices.replace_text;
  ReplaceFlags = 0;
  if (choices.line_index == 1) ReplaceFlags |= kReplaceAll;
  if (!choices.match_case) ReplaceFlags |= kIgnoreCase;
  ReportMemo = &report;
  IncludeSubfolders = choices.recurse;
  FirstChangeOnly = choices.action_index == 1;
  KeepBackup = choices.backup;

  run_ = std::make_unique<RunContext>(*this, code_page_);
  struct ContextScope {
    std::unique_ptr<RunContext>& run;
    ~ContextScope() { run.reset(); }
  } context_scope{run_};

  ScanFolder(choices.folder);

  if (Tag != 0) report.Append("Search interrupted");
  report.Append("Files scanned: " + std::to_string(FilesScanned));
  report.Append((DisplayOnly ? "Files flagged for change " : "Files changed ") +
                std::to_string(FilesChanged));
  report.Append((DisplayOnly ? "Lines flagged for change " : "Lines changed ") +
                std::to_string(LinesChanged));
}

void ReplaceEngine::ScanFolder(const std::string& path) {
  std::string folder = path;
  if (folder.empty() || folder.back() != '/') folder += '/';
  current_folder_ = folder;

  PumpMessages();
  if (Tag >= 1) return;

  // A folder already on the current path (reached again through a link) is not entered again.
  const std::optional<FileIdentity> identity = IdentifyPath(folder);
  if (!identity) return;
  std::vector<FileIdentity>& on_path = run_->folders_on_path;
  if (std::find(on_path.begin(), on_path.end(), *identity) != on_path.end()) return;
  on_path.push_back(*identity);
  struct PathScope {
    std::vector<FileIdentity>& on_path;
    ~PathScope() { on_path.pop_back(); }
  } path_scope{on_path};

  ScanEntries(folder);
}

void ReplaceEngine::ScanEntries(const std::string& folder) {
  // The listing is taken whole before any entry is handled, so the copies that the rewriter
  // creates in this folder are never listed and never handed over a second time. Read-only is
  // not asked for: it is listed anyway, and finding it out costs a call per file.
  const std::optional<std::vector<FolderEntry>> listing =
      ListFolder(folder, kAttrAnyFile & ~kAttrReadOnly);
  if (!listing) return;

  for (const FolderEntry& entry : *listing) {
    BetweenFiles();
    if (Tag != 0) break;
    switch (Classify(entry, IncludeSubfolders)) {
      case Visit::kPassOver:
        break;
      case Visit::kWalk:
        ScanFolder(folder + entry.name);
        break;
      case Visit::kFile:
        if (!run_->mask) run_->mask.emplace(FileMask::Compile(FileMask, code_page_));
        if (run_->mask->Matches(entry.name)) {
          ++FilesScanned;
          ProcessFileEntry(folder + entry.name, (entry.attributes & kAttrSymLink)
                                                    ? Reached::kThroughLink
                                                    : Reached::kByName);
        }
        break;
    }
  }
}

void ReplaceEngine::ProcessFile(const std::string& path) {
  ProcessFileEntry(path, IsSymbolicLink(path) ? Reached::kThroughLink : Reached::kByName);
}

void ReplaceEngine::ProcessFileEntry(const std::string& path, Reached how) {
  // ProcessFile may be called outside a run (by a test); it then gets a context of its own.
  std::unique_ptr<RunContext> own;
  if (!run_) own = std::make_unique<RunContext>(*this, code_page_);
  RunContext& run = run_ ? *run_ : *own;
  // A link to a file is rewritten through its target, whose folder then holds the backup; the
  // link itself stays a link.
  std::string target = path;
  if (how == Reached::kThroughLink) {
    target = ResolvedPath(path);
    if (target.empty()) target = path;  // a dangling link fails at the open, as a missing file
  }
  FileRewriter(*this, run, path, target).Run();
}

}  // namespace kestrawin
