#include "engine/file_rewriter.h"

#include <algorithm>

#include "engine/replace_engine.h"
#include "engine/run_context.h"
#include "platform/file_ops.h"
#include "platform/folder.h"
#include "platform/in_out_error.h"
#include "platform/text_reader.h"

namespace kestrawin {

namespace {

constexpr std::string_view kBackupPrefix = "Copy of ";
constexpr std::string_view kIndent = "     ";
constexpr std::string_view kChangedMeanwhile =
    "The file changed while it was being rewritten: file left unchanged";
// The host may repaint after about this much of a long file.
constexpr std::size_t kProgressBytes = 1 << 20;

std::size_t RawSize(const TextLine& line) {
  return line.text.size() + line.lone_crs.size() + LineEndBytes(line.end).size();
}

// Whether a lone CR stood strictly inside one of the occurrences.
bool CrInsideOccurrence(const std::vector<std::size_t>& lone_crs,
                        const std::vector<Occurrence>& occurrences) {
  for (std::size_t at : lone_crs) {
    for (const Occurrence& o : occurrences) {
      if (o.begin < at && at < o.end) return true;
    }
  }
  return false;
}

}  // namespace

FileRewriter::FileRewriter(ReplaceEngine& engine, RunContext& run, Folder& folder, std::string name,
                           std::string path, std::string target_path)
    : engine_(engine),
      run_(run),
      folder_(folder),
      name_(std::move(name)),
      path_(std::move(path)),
      target_path_(std::move(target_path)),
      // Input is handled only between files, so a file is always done in one mode.
      display_only_(engine.DisplayOnly),
      first_change_only_(engine.FirstChangeOnly),
      keep_backup_(engine.KeepBackup),
      reader_(run.reader),
      held_(run.held) {}

void FileRewriter::Run() {
  try {
    file_ = folder_.OpenFile(name_);
    // A file already rewritten in this run (reached again through a link) is not touched again.
    if (run_.rewritten.count(file_.Identity()) != 0) return;
    Complete(Scan());
  } catch (...) {
    reader_.Close();
    copy_.Drop();
    held_.Clear();
    ReportFailure();
    throw;
  }
}

FileRewriter::ScanEnd FileRewriter::Scan() {
  reader_.Open(file_);
  const Step step = LineLoop();
  reader_.Close();
  if (step == Step::kStop) return ScanEnd::kBlockClosed;
  if (changed_ == 0) return ScanEnd::kNothing;
  // The whole file is read and no CR stood inside a text found: its block can be shown.
  ReleaseBlock();
  if (!copy_.Exists()) return ScanEnd::kBlockToClose;
  copy_.Finish();
  return ScanEnd::kCopyToSwapIn;
}

void FileRewriter::Complete(ScanEnd end) {
  switch (end) {
    case ScanEnd::kNothing:
    case ScanEnd::kBlockClosed:
      break;
    case ScanEnd::kBlockToClose:
      CountAndCloseBlock();
      break;
    case ScanEnd::kCopyToSwapIn:
      SwapCopyIn();
      break;
  }
}

FileRewriter::Step FileRewriter::LineLoop() {
  while (true) {
    if (first_change_only_ && changed_ > 0) {
      // The later lines are neither tested nor reported: copy them, and the tail, as they are.
      if (copy_.Exists()) copy_.CopyFrom(file_, offset_, -1);
      return Step::kGoOn;
    }
    if (reader_.AtEnd()) {
      if (copy_.Exists()) reader_.CopyTail(copy_);
      return Step::kGoOn;
    }
    if (PassOverUnchangedLines()) continue;
    reader_.ReadLine(line_);
    ++line_number_;
    if (HandleLine() == Step::kStop) return Step::kStop;
    const std::size_t size = RawSize(line_);
    offset_ += static_cast<std::int64_t>(size);
    NoteProgress(size);
  }
}

// Passes over, in one step, the buffered lines that cannot change; false when there are none.
bool FileRewriter::PassOverUnchangedLines() {
  const std::string_view block = reader_.PeekCompleteLines();
  if (block.empty()) return false;
  std::int64_t lines = 0;
  const std::size_t skip = run_.search.SkippableBytes(block, lines);
  if (skip == 0) return false;
  line_number_ += lines;
  if (copy_.Exists()) copy_.Write(block.substr(0, skip));
  reader_.SkipPeeked(skip);
  offset_ += static_cast<std::int64_t>(skip);
  NoteProgress(skip);
  return true;
}

FileRewriter::Step FileRewriter::HandleLine() {
  const bool found = run_.replacer.Replace(line_.text, new_line_,
                                           line_.lone_crs.empty() ? nullptr : &occurrences_);
  // The change test is exact: a replacement that alters any byte, letter case included, changes
  // the line.
  if (!found || new_line_ == line_.text) {
    if (copy_.Exists()) WriteLineAsRead();
    return Step::kGoOn;
  }
  if (!line_.lone_crs.empty() && CrInsideOccurrence(line_.lone_crs, occurrences_)) {
    if (block_ == Block::kOpen) {
      // Its block is shown only once no such CR can follow: the file has changed since.
      ReportJoined(kIndent, kChangedMeanwhile);
      Report("");
      block_ = Block::kClosed;
    } else {
      // The CR stood inside the text that would be replaced: no place in the new line is its
      // own. Rather than drop or move a byte, the file stays as it was.
      CloseBlockWithNote("Line # " + std::to_string(line_number_) +
                         " holds a CR inside the text found: file left unchanged");
    }
    return Step::kStop;
  }
  if (changed_ == 0 && BeginBlock() == Step::kStop) return Step::kStop;
  ++changed_;
  Report("Line # " + std::to_string(line_number_));
  ReportJoined(kIndent, line_.text);
  ReportJoined(kIndent, new_line_);
  if (copy_.Exists()) WriteChangedLine();
  // Once the rest of the file is read and holds no lone CR, no later line can take the block
  // back, and it goes on as it grows.
  if (block_ == Block::kHeld && reader_.RestIsBuffered() && !reader_.LoneCrAhead()) {
    ReleaseBlock();
  }
  return Step::kGoOn;
}

// At the file's first changed line, before anything of the file is reported or written. The
// block is held back from here until the file is known to hold no CR inside a text found.
FileRewriter::Step FileRewriter::BeginBlock() {
  if (!display_only_) {
    if (keep_backup_ && !folder_.NameFits(BackupName())) {
      CloseBlockWithNote("The backup " + BackupPath() + " could not be made: file left unchanged");
      return Step::kStop;
    }
    BeginRewrite();
  }
  block_ = Block::kHeld;
  Report(path_);
  return Step::kGoOn;
}

void FileRewriter::ReleaseBlock() {
  if (block_ != Block::kHeld) return;
  held_.ReleaseTo(*engine_.ReportMemo);
  block_ = Block::kOpen;
}

void FileRewriter::BeginRewrite() {
  copy_ = folder_.CreateAside(file_);
  // The lines before the first change, byte for byte.
  copy_.CopyFrom(file_, 0, offset_);
}

void FileRewriter::WriteLineAsRead() {
  if (line_.lone_crs.empty()) {
    copy_.WriteLine(line_.text, line_.end);
  } else {
    copy_.Write(line_.RawBytes());
  }
}

// The new line, each lone CR put back where it stood relative to the unchanged text around it.
void FileRewriter::WriteChangedLine() {
  if (line_.lone_crs.empty()) {
    copy_.WriteLine(new_line_, line_.end);
    return;
  }
  const std::size_t replaced = engine_.ReplaceText.size();
  std::string raw;
  std::size_t old_done = 0;  // in the old line
  std::size_t new_done = 0;  // in the new line
  std::size_t next = 0;      // next occurrence
  for (std::size_t at : line_.lone_crs) {
    // Move over the occurrences that end at or before the CR.
    while (next < occurrences_.size() && occurrences_[next].end <= at) {
      const Occurrence& o = occurrences_[next];
      const std::size_t upto = new_done + (o.begin - old_done) + replaced;
      raw.append(new_line_, new_done, upto - new_done);
      new_done = upto;
      old_done = o.end;
      ++next;
    }
    const std::size_t upto = new_done + (at - old_done);
    raw.append(new_line_, new_done, upto - new_done);
    raw += '\r';
    new_done = upto;
    old_done = at;
  }
  raw.append(new_line_, new_done, std::string::npos);
  copy_.WriteLine(raw, line_.end);
}

// A block of the path and one note: nothing of the file is counted or changed.
void FileRewriter::CloseBlockWithNote(const std::string& note) {
  held_.Clear();
  block_ = Block::kClosed;
  Report(path_);
  ReportJoined(kIndent, note);
  Report("");
}

void FileRewriter::SwapCopyIn() {
  const FileIdentity copy = copy_.Identity();
  SwapOutcome outcome;
  try {
    outcome =
        folder_.SwapIn(copy_, name_, file_,
                       keep_backup_ ? std::optional<std::string_view>(BackupName()) : std::nullopt);
  } catch (const EBackupFailed&) {
    ReportJoined(kIndent, "The backup " + BackupPath() + " could not be made: file left unchanged");
    block_ = Block::kClosed;
    throw;
  }
  if (outcome == SwapOutcome::kFileChanged) {
    ReportJoined(kIndent, kChangedMeanwhile);
    Report("");
    block_ = Block::kClosed;
    return;
  }
  run_.rewritten.insert(copy);
  CountAndCloseBlock();
}

// Only a file whose change was made (or, display-only, found) counts.
void FileRewriter::CountAndCloseBlock() {
  Report("");
  block_ = Block::kClosed;
  ++engine_.FilesChanged;
  engine_.LinesChanged += changed_;
}

void FileRewriter::ReportFailure() {
  switch (block_) {
    case Block::kNotBegun:
    case Block::kHeld:  // dropped: nothing of the file was shown
      engine_.ReportMemo->Append(path_);
      break;
    case Block::kOpen:
      // The report must not show changes that were not made.
      if (!display_only_) ReportJoined(kIndent, "The rewrite failed: file left unchanged");
      break;
    case Block::kClosed:
      break;
  }
}

std::string FileRewriter::BackupName() const {
  return std::string(kBackupPrefix) + name_;
}

std::string FileRewriter::BackupPath() const {
  return FolderPart(target_path_) + BackupName();
}

void FileRewriter::Report(std::string_view text) {
  ReportLines& report = block_ == Block::kHeld ? held_ : *engine_.ReportMemo;
  report.Append(text);
}

void FileRewriter::ReportJoined(std::string_view prefix, std::string_view text) {
  ReportLines& report = block_ == Block::kHeld ? held_ : *engine_.ReportMemo;
  report.AppendJoined(prefix, text);
}

void FileRewriter::NoteProgress(std::size_t bytes) {
  bytes_since_progress_ += bytes;
  if (bytes_since_progress_ >= kProgressBytes) {
    bytes_since_progress_ = 0;
    engine_.InsideFile();
  }
}

}  // namespace kestrawin
