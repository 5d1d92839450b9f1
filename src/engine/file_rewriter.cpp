#include "engine/file_rewriter.h"

#include <algorithm>
#include <charconv>

#include "engine/held_report.h"
#include "engine/replace_engine.h"
#include "engine/report_path.h"
#include "engine/run_context.h"
#include "platform/file_ops.h"
#include "platform/folder.h"
#include "platform/hidden_name.h"
#include "platform/in_out_error.h"
#include "platform/text_reader.h"

namespace kestrawin {

namespace {

constexpr std::string_view kChangedMeanwhile =
    "The file changed while it was being rewritten: file left unchanged";
constexpr std::string_view kGoneBeforeRead = "Passed over: the file was gone before it was read";
constexpr std::string_view kOtherNames = "The file has other names, which keep the old text";
// The host may repaint after about this much of a long file.
constexpr std::size_t kProgressBytes = 1 << 20;
// A line at least this long is replaced in pieces, its new form never built whole.
constexpr std::size_t kLineInPieces = 1 << 20;
// How large a block grows held back before the rest of its file is looked through for a lone CR
// (so that it can be shown as it grows), or before a scan held whole stops (see kSuspended).
constexpr std::int64_t kHeldBeforeLook = HeldReport::kMemoryBound;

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

ScanTools::ScanTools(const RunState& state, const CodePage& code_page)
    : replacer(state.FindText, state.ReplaceText, state.ReplaceFlags, code_page),
      search(replacer) {}

FileRewriter::FileRewriter(const Setup& setup, Folder& folder, std::string_view name,
                           std::string_view path, std::string_view target_path, Names reused)
    : folder_(folder),
      name_(std::move(reused.name)),
      path_(std::move(reused.path)),
      target_path_(std::move(reused.target_path)),
      options_(setup.options),
      release_(setup.release),
      report_(setup.release == BlockRelease::kAsSoonAsWhole ? setup.report : nullptr),
      on_progress_(setup.on_progress),
      tools_(&setup.tools),
      held_(setup.held) {
  name_.assign(name);
  AssignReportPath(path_, path);
  target_path_.assign(target_path);
}

bool FileRewriter::UseOrOpen(InputFile opened) {
  if (!opened.IsOpen()) return OpenUnlessGone();
  UseOpened(std::move(opened));
  return true;
}

void FileRewriter::Run(ReplaceEngine& engine, InputFile opened) {
  try {
    if (!UseOrOpen(std::move(opened))) return;
    // A file already rewritten in this run (reached again through a link) is not touched again.
    if (engine.run_->rewritten.Holds(file_)) return;
    Complete(Scan(), engine);
  } catch (...) {
    NoteFailure(engine);
    throw;
  }
}

void FileRewriter::LetGo() noexcept {
  copy_.Drop();
  file_ = InputFile();
}

bool FileRewriter::HeldSpilled() const {
  return held_.Spilled();
}

void FileRewriter::NoteFailure(ReplaceEngine& engine) {
  copy_.Drop();
  held_.Clear();
  ReportFailure(engine);
}

void FileRewriter::Open() {
  file_ = folder_.OpenFile(name_);
}

bool FileRewriter::OpenUnlessGone() {
  try {
    Open();
    return true;
  } catch (const EInOutError& failure) {
    // Listed, then deleted by another program before its turn: there is nothing to read.
    if (failure.ErrorCode() != kFileNotFound || folder_.StatusOf(name_)) throw;
  }
  CloseBlockWithNote(std::string(kGoneBeforeRead));
  return false;
}

FileRewriter::ScanEnd FileRewriter::Scan() {
  try {
    reader().Open(file_);
  } catch (...) {
    if (release_ == BlockRelease::kAtCompletion) held_.Clear();
    tools_ = nullptr;
    throw;
  }
  return ScanFromReader();
}

FileRewriter::ScanEnd FileRewriter::Resume(const Setup& setup) {
  UseTools(setup);
  // The reader starts afresh where the suspended one stopped: at the start of a line.
  reader().Open(file_, offset_);
  return ScanFromReader();
}

void FileRewriter::UseTools(const Setup& setup) {
  tools_ = &setup.tools;
  release_ = setup.release;
  report_ = setup.release == BlockRelease::kAsSoonAsWhole ? setup.report : nullptr;
  on_progress_ = setup.on_progress;
}

FileRewriter::ScanEnd FileRewriter::ScanFromReader() {
  Step step = Step::kGoOn;
  try {
    step = LineLoop();
  } catch (...) {
    reader().Close();
    tools_ = nullptr;
    if (release_ == BlockRelease::kAtCompletion) {
      copy_.Drop();
      held_.Clear();
    }
    throw;
  }
  reader().Close();
  tools_ = nullptr;
  return EndOfScan(step);
}

FileRewriter::ScanEnd FileRewriter::EndOfScan(Step step) {
  switch (step) {
    case Step::kStop:
      return ScanEnd::kBlockClosed;
    case Step::kSuspend:
      return ScanEnd::kSuspended;
    case Step::kCallOff:
      copy_.Drop();
      held_.Clear();
      return ScanEnd::kCalledOff;
    case Step::kGoOn:
      break;
  }
  if (changed_ == 0) return ScanEnd::kNothing;
  // The whole file is read and no CR stood inside a text found: its block stands.
  try {
    ReleaseBlock();
    if (!copy_.Exists()) return ScanEnd::kBlockToClose;
    copy_.Finish();
  } catch (...) {
    if (release_ == BlockRelease::kAtCompletion) {
      copy_.Drop();
      held_.Clear();
    }
    throw;
  }
  return ScanEnd::kCopyToSwapIn;
}

FileRewriter::Completion FileRewriter::Complete(ScanEnd end, ReplaceEngine& engine) {
  if (release_ == BlockRelease::kAtCompletion && held_.Spilled()) {
    // Passing on what went to the scratch file can fail: the block is shown before the swap, as
    // the run's own way shows it, and a failure from here on is the run's.
    release_ = BlockRelease::kAsSoonAsWhole;
    ShowHeldLines(engine);
  }
  // Otherwise a copy is swapped in before anything held of its block is shown, so that a swap
  // that fails here has reported nothing.
  if (end == ScanEnd::kCopyToSwapIn) return SwapCopyIn(engine);
  ShowHeldLines(engine);
  if (end == ScanEnd::kBlockToClose) CountAndCloseBlock(engine);
  return Completion::kCompleted;
}

FileRewriter::Step FileRewriter::LineLoop() {
  while (true) {
    if (options_.first_change_only && changed_ > 0) {
      // The later lines are neither tested nor reported: copy them, and the tail, as they are.
      if (copy_.Exists()) copy_.CopyFrom(file_, offset_, -1);
      return Step::kGoOn;
    }
    // A block held whole stops growing here: the run goes on with it, the rest of it shown as it
    // grows.
    if (release_ == BlockRelease::kAtCompletion && held_.HeldBytes() >= kHeldBeforeLook) {
      return Step::kSuspend;
    }
    if (reader().AtEnd()) {
      if (copy_.Exists()) reader().CopyTail(copy_);
      return Step::kGoOn;
    }
    if (PassOverUnchangedLines()) {
      if (called_off_) return Step::kCallOff;
      continue;
    }
    if (const Step read = ReadNextLine(); read != Step::kGoOn) return read;
    if (HandleLine() == Step::kStop) return Step::kStop;
    const std::size_t size = RawSize(line());
    offset_ += static_cast<std::int64_t>(size);
    if (!NoteProgress(size)) return Step::kCallOff;
  }
}

FileRewriter::Step FileRewriter::ReadNextLine() {
  try {
    reader().ReadLine(line());
  } catch (const ELineTooLong&) {
    // Only a reader bound to a short line raises this, and only in a scan held whole: the line
    // is left, from its start, to a reader without that bound.
    return Step::kSuspend;
  }
  ++line_number_;
  return Step::kGoOn;
}

// Passes over, in one step, the buffered lines that cannot change; false when there are none.
bool FileRewriter::PassOverUnchangedLines() {
  const std::string_view block = reader().PeekCompleteLines();
  if (block.empty()) return false;
  std::int64_t lines = 0;
  const std::size_t skip = search().SkippableBytes(block, lines);
  if (skip == 0) return false;
  line_number_ += lines;
  if (copy_.Exists()) copy_.Write(block.substr(0, skip));
  reader().SkipPeeked(skip);
  offset_ += static_cast<std::int64_t>(skip);
  called_off_ = !NoteProgress(skip);
  return true;
}

FileRewriter::Step FileRewriter::HandleLine() {
  // A long line's new form is never built whole: it goes to the report and the copy in pieces.
  const bool in_pieces = line().text.size() >= kLineInPieces && line().lone_crs.empty();
  bool changes = false;
  if (in_pieces) {
    changes =
        replacer().Find(line().text, occurrences_) && replacer().Changes(line().text, occurrences_);
  } else {
    const bool found = replacer().Replace(line().text, new_line(),
                                          line().lone_crs.empty() ? nullptr : &occurrences_);
    changes = found && new_line() != line().text;
  }
  // The change test is exact: a replacement that alters any byte, letter case included, changes
  // the line.
  if (!changes) {
    if (copy_.Exists()) WriteLineAsRead();
    return Step::kGoOn;
  }
  if (!line().lone_crs.empty() && CrInsideOccurrence(line().lone_crs, occurrences_)) {
    if (block_ == Block::kOpen) {
      // Its block is shown only once no such CR can follow: the file has changed since.
      ReportJoined(kBodyIndent, kChangedMeanwhile);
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
  // Once the rest of the file is read and holds no lone CR, no later line can take the block
  // back: it stands from here on as it grows, this line's entries included, so that a long line
  // is never held back.
  MaybeReleaseBlock();
  // The number written in place, not made into a string of its own: every line of a file may
  // change.
  char digits[24];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, line_number_);
  ReportJoined("Line # ", std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
  ReportJoined(kBodyIndent, line().text);
  if (in_pieces) {
    replacer().Pieces(line().text, occurrences_, pieces_);
    BlockLines().AppendPieces(kBodyIndent, pieces_);
    if (copy_.Exists()) {
      for (std::string_view piece : pieces_) copy_.Write(piece);
      copy_.Write(LineEndBytes(line().end));
    }
    return Step::kGoOn;
  }
  ReportJoined(kBodyIndent, new_line());
  if (copy_.Exists()) WriteChangedLine();
  return Step::kGoOn;
}

// A block held back stands once the rest of the file is known to hold no lone CR. Where the rest
// is not buffered, it is looked through once, when the block grows large: a block that a file
// of many changes makes is then not held to the file's end, and a small one costs no look.
void FileRewriter::MaybeReleaseBlock() {
  if (block_ != Block::kHeld || lone_cr_ahead_) return;
  const bool rest_buffered = reader().RestIsBuffered();
  if (!rest_buffered && (report_ == nullptr || held_.HeldBytes() < kHeldBeforeLook)) return;
  if (!reader().LoneCrAhead()) {
    ReleaseBlock();
  } else if (!rest_buffered) {
    lone_cr_ahead_ = true;
  }
}

// At the file's first changed line, before anything of the file is reported or written. The
// block is held back from here until the file is known to hold no CR inside a text found.
FileRewriter::Step FileRewriter::BeginBlock() {
  if (!options_.display_only) {
    if (options_.keep_backup && !folder_.NameFits(BackupName())) {
      CloseBlockWithNote("The backup " + ReportPath(BackupPath()) +
                         " could not be made: file left unchanged");
      return Step::kStop;
    }
    BeginRewrite();
  }
  block_ = Block::kHeld;
  Report(path_);
  return Step::kGoOn;
}

// The block stands from here: shown at once in kAsSoonAsWhole, still held until Complete in
// kAtCompletion.
void FileRewriter::ReleaseBlock() {
  if (block_ != Block::kHeld) return;
  if (report_ != nullptr) held_.ReleaseTo(*report_);
  block_ = Block::kOpen;
}

// Whatever the block holds back is shown, and the block goes on in the run's report. Until every
// held line is shown, the block counts as held, as in ReleaseBlock.
void FileRewriter::ShowHeldLines(ReplaceEngine& engine) {
  report_ = engine.ReportMemo;
  if (held_.Empty()) return;
  const Block shown = block_;
  block_ = Block::kHeld;
  held_.ReleaseTo(*report_);
  block_ = shown;
}

void FileRewriter::BeginRewrite() {
  copy_ = folder_.CreateAside(file_);
  // The lines before the first change, byte for byte.
  copy_.CopyFrom(file_, 0, offset_);
}

void FileRewriter::WriteLineAsRead() {
  if (line().lone_crs.empty()) {
    copy_.WriteLine(line().text, line().end);
  } else {
    copy_.Write(line().RawBytes());
  }
}

// The new line, each lone CR put back where it stood relative to the unchanged text around it.
void FileRewriter::WriteChangedLine() {
  if (line().lone_crs.empty()) {
    copy_.WriteLine(new_line(), line().end);
    return;
  }
  const std::size_t replaced = replacer().ReplaceText().size();
  std::string raw;
  std::size_t old_done = 0;  // in the old line
  std::size_t new_done = 0;  // in the new line
  std::size_t next = 0;      // next occurrence
  for (std::size_t at : line().lone_crs) {
    // Move over the occurrences that end at or before the CR.
    while (next < occurrences_.size() && occurrences_[next].end <= at) {
      const Occurrence& o = occurrences_[next];
      const std::size_t upto = new_done + (o.begin - old_done) + replaced;
      raw.append(new_line(), new_done, upto - new_done);
      new_done = upto;
      old_done = o.end;
      ++next;
    }
    const std::size_t upto = new_done + (at - old_done);
    raw.append(new_line(), new_done, upto - new_done);
    raw += '\r';
    new_done = upto;
    old_done = at;
  }
  raw.append(new_line(), new_done, std::string::npos);
  copy_.WriteLine(raw, line().end);
}

// A block of the path and one note: nothing of the file is counted or changed.
void FileRewriter::CloseBlockWithNote(const std::string& note) {
  held_.Clear();
  block_ = Block::kClosed;
  Report(path_);
  ReportJoined(kBodyIndent, note);
  Report("");
}

FileRewriter::Completion FileRewriter::SwapCopyIn(ReplaceEngine& engine) {
  SwapOutcome outcome;
  try {
    outcome = folder_.SwapIn(
        copy_, name_, file_,
        options_.keep_backup ? std::optional<std::string_view>(BackupName()) : std::nullopt);
  } catch (const EBackupFailed&) {
    if (release_ == BlockRelease::kAtCompletion) throw;
    ReportJoined(kBodyIndent, "The backup " + ReportPath(BackupPath()) +
                                  " could not be made: file left unchanged");
    block_ = Block::kClosed;
    throw;
  }
  if (outcome == SwapOutcome::kFileChanged && release_ == BlockRelease::kAtCompletion) {
    // Read before another program changed it: done again, as it stands now.
    held_.Clear();
    return Completion::kChangedSinceRead;
  }
  ShowHeldLines(engine);
  if (outcome == SwapOutcome::kFileChanged) {
    ReportJoined(kBodyIndent, kChangedMeanwhile);
    Report("");
    block_ = Block::kClosed;
    return Completion::kCompleted;
  }
  engine.run_->rewritten.Record(copy_.SwappedIn(), file_.Identity());
  engine.RecordRewritten(
      RecordedFile{FolderPart(target_path_), name_, copy_.SwappedIn(), copy_.BackupKept()});
  // Hard links: only the name rewritten takes the new content.
  if (file_.StampAtOpen().names > 1) ReportJoined(kBodyIndent, kOtherNames);
  CountAndCloseBlock(engine);
  return Completion::kCompleted;
}

// Only a file whose change was made (or, display-only, found) counts.
void FileRewriter::CountAndCloseBlock(ReplaceEngine& engine) {
  Report("");
  block_ = Block::kClosed;
  ++engine.FilesChanged;
  engine.LinesChanged += changed_;
}

void FileRewriter::ReportFailure(ReplaceEngine& engine) {
  switch (block_) {
    case Block::kNotBegun:
    case Block::kHeld:  // dropped: nothing of the file was shown
      engine.ReportMemo->Append(path_);
      break;
    case Block::kOpen:
      // The report must not show changes that were not made.
      if (!options_.display_only) {
        ReportJoined(kBodyIndent, "The rewrite failed: file left unchanged");
      }
      break;
    case Block::kClosed:
      break;
  }
}

std::string FileRewriter::BackupName() const {
  return BackupNameOf(name_);
}

std::string FileRewriter::BackupPath() const {
  return FolderPart(target_path_) + BackupName();
}

ReportLines& FileRewriter::BlockLines() {
  if (block_ == Block::kHeld || report_ == nullptr) return held_;
  return *report_;
}

void FileRewriter::Report(std::string_view text) {
  BlockLines().Append(text);
}

void FileRewriter::ReportJoined(std::string_view prefix, std::string_view text) {
  BlockLines().AppendJoined(prefix, text);
}

bool FileRewriter::NoteProgress(std::size_t bytes) {
  bytes_since_progress_ += bytes;
  if (bytes_since_progress_ < kProgressBytes) return true;
  bytes_since_progress_ = 0;
  return !on_progress_ || on_progress_();
}

}  // namespace kestrawin
