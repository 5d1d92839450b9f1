#include "engine/file_rewriter.h"

#include <algorithm>
#include <cerrno>

#include "engine/replace_engine.h"
#include "engine/run_context.h"
#include "platform/file_copy.h"
#include "platform/in_out_error.h"

namespace kestrawin {

namespace {

constexpr std::string_view kBackupPrefix = "Copy of ";
constexpr std::string_view kIndent = "     ";
// The host may repaint after about this much of a long file.
constexpr std::size_t kProgressBytes = 1 << 20;

void CloseQuietly(TextReader& reader) {
  try {
    reader.Close();
  } catch (const Exception&) {
    // Only the file's release is at stake here; the failure that brought us here is reported.
  }
}

std::size_t RawSize(const TextLine& line) {
  return line.text.size() + line.lone_crs.size() + LineEndBytes(line.end).size();
}

}  // namespace

FileRewriter::FileRewriter(ReplaceEngine& engine, RunContext& run, const std::string& path,
                           const std::string& target)
    : engine_(engine),
      run_(run),
      path_(path),
      target_(target),
      // Input is handled only between files, so a file is always done in one mode.
      display_only_(engine.DisplayOnly),
      first_change_only_(engine.FirstChangeOnly),
      reader_(run.reader) {
  if (!display_only_)
    backup_name_ = FolderPart(target_) + std::string(kBackupPrefix) + NamePart(target_);
}

void FileRewriter::Run() {
  reader_.Open(target_);
  // A file already rewritten in this run (reached again through a link) is not touched again.
  if (!run_.rewritten.empty()) {
    const std::optional<FileIdentity> identity = IdentifyDescriptor(reader_.Descriptor());
    if (identity && run_.rewritten.count(*identity) != 0) {
      reader_.Close();
      return;
    }
  }
  try {
    if (LineLoop() == Outcome::kDone) Finish();
  } catch (...) {
    if (rewriting_) PutFileBack();
    CloseQuietly(reader_);
    throw;
  }
}

FileRewriter::Outcome FileRewriter::LineLoop() {
  while (true) {
    if (first_change_only_ && changed_ > 0) {
      // The later lines are neither tested nor reported: copy them, and the tail, as they are.
      if (rewriting_) {
        CopyFileBytes(reader_.Descriptor(), offset_, -1, writer_);
        rest_copied_ = true;
      }
      return Outcome::kDone;
    }
    if (reader_.AtEnd()) return Outcome::kDone;
    if (PassOverUnchangedLines()) continue;
    reader_.ReadLine(line_);
    ++line_number_;
    if (HandleLine() == Outcome::kLeftUnchanged) return Outcome::kLeftUnchanged;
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
  if (rewriting_) writer_.Write(block.substr(0, skip));
  reader_.SkipPeeked(skip);
  offset_ += static_cast<std::int64_t>(skip);
  NoteProgress(skip);
  return true;
}

FileRewriter::Outcome FileRewriter::HandleLine() {
  const bool found = run_.replacer.Replace(line_.text, new_line_,
                                           line_.lone_crs.empty() ? nullptr : &occurrences_);
  if (!found || EqualIgnoringAsciiCase(new_line_, line_.text)) {
    if (rewriting_) WriteLineAsRead();
    return Outcome::kDone;
  }
  if (LoneCrInsideOccurrence()) {
    // The CR stood inside the text that would be replaced: no place in the new line is its own.
    // Rather than drop or move a byte, the file stays as it was.
    if (changed_ == 0) Report(path_);
    Report(std::string(kIndent) + "Line # " + std::to_string(line_number_) +
           " holds a CR inside the text found: file left unchanged");
    Report("");
    if (rewriting_) PutFileBack();
    reader_.Close();
    return Outcome::kLeftUnchanged;
  }
  if (!display_only_ && !rewriting_) BeginRewrite();
  ++changed_;
  if (changed_ == 1) Report(path_);
  Report("Line # " + std::to_string(line_number_));
  engine_.ReportMemo->AppendJoined(kIndent, line_.text);
  engine_.ReportMemo->AppendJoined(kIndent, new_line_);
  if (rewriting_) WriteChangedLine();
  return Outcome::kDone;
}

bool FileRewriter::LoneCrInsideOccurrence() const {
  for (std::size_t at : line_.lone_crs) {
    for (const Occurrence& o : occurrences_) {
      if (o.begin < at && at < o.end) return true;
    }
  }
  return false;
}

void FileRewriter::BeginRewrite() {
  // Without the original's permission bits the copy could be readable by more users than the
  // file was: better no rewrite at all.
  const int mode = PermissionBits(reader_.Descriptor());
  if (mode < 0) RaiseErrno(LastOsError());
  MakeBackup();
  // From here on the original lives under the backup name; any failure puts it back.
  rewriting_ = true;
  writer_.Create(target_, mode);
  if (const std::optional<FileIdentity> id = IdentifyDescriptor(writer_.Descriptor())) {
    copy_identity_ = *id;
    have_copy_ = true;
  }
  CarryOwnership(reader_.Descriptor(), writer_.Descriptor());
  // The lines before the first change, byte for byte. The open input is the backup now.
  CopyFileBytes(reader_.Descriptor(), 0, offset_, writer_);
}

void FileRewriter::MakeBackup() {
  const auto fail = [this](int error_number) {
    Report(path_);
    Report(std::string(kIndent) + "The backup " + backup_name_ +
           " could not be made: file left unchanged");
    RaiseErrno(error_number);
  };
  // An old backup goes first; only "there is none" lets the rewrite go on after a failed delete.
  if (!DeleteFile(backup_name_) && LastOsError() != ENOENT) fail(LastOsError());
  if (!RenameFile(target_, backup_name_)) fail(LastOsError());
}

void FileRewriter::WriteLineAsRead() {
  if (line_.lone_crs.empty()) {
    writer_.WriteLine(line_.text, line_.end);
  } else {
    writer_.Write(line_.RawBytes());
  }
}

// The new line, each lone CR put back where it stood relative to the unchanged text around it.
void FileRewriter::WriteChangedLine() {
  if (line_.lone_crs.empty()) {
    writer_.WriteLine(new_line_, line_.end);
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
  writer_.WriteLine(raw, line_.end);
}

void FileRewriter::Finish() {
  if (rewriting_ && !rest_copied_) reader_.CopyTail(writer_);
  reader_.Close();
  if (rewriting_) {
    writer_.Close();
    rewriting_ = false;
    if (have_copy_) run_.rewritten.insert(copy_identity_);
    if (!engine_.KeepBackup) DeleteFile(backup_name_);
  }
  // Only a file whose rewrite went through counts, so a failed one adds nothing.
  if (changed_ > 0) {
    Report("");
    ++engine_.FilesChanged;
    engine_.LinesChanged += changed_;
  }
}

// Deletes the partial copy and renames the backup back. When that fails, the original content
// stays under the backup name, where the user finds it.
void FileRewriter::PutFileBack() {
  rewriting_ = false;
  try {
    if (writer_.IsOpen()) writer_.Close();
  } catch (const Exception&) {
    // The copy is deleted next; what it could not write does not matter.
  }
  CloseQuietly(reader_);
  // The name was free once the original was renamed away, so what it holds now is the copy (or
  // what a failed create left); it is deleted unless it is known to be some other file.
  if (!have_copy_ || IdentifyPath(target_) == std::optional<FileIdentity>(copy_identity_)) {
    DeleteFile(target_);
  }
  RenameFile(backup_name_, target_);
}

void FileRewriter::Report(std::string_view text) {
  engine_.ReportMemo->Append(text);
}

void FileRewriter::NoteProgress(std::size_t bytes) {
  bytes_since_progress_ += bytes;
  if (bytes_since_progress_ >= kProgressBytes) {
    bytes_since_progress_ = 0;
    engine_.InsideFile();
  }
}

}  // namespace kestrawin
