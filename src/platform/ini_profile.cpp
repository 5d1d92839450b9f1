/*
 * Holds an INI file as a list of lines, each with its own line end, so that lines a change does
 * not touch are written back as they were read. Sections and keys are looked up by scanning those
 * lines afresh on each call, and the first match wins. WriteProfileStrings makes all its changes
 * in memory first and then hands the whole new content to the target file in one replacement.
 */
#include "platform/ini_profile.h"

#include <memory>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/profile_target.h"

namespace kestrawin {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameName(std::string_view a, std::string_view b) {
  // Equal lengths are settled first, so the loop can index both views with one counter.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionName(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.starts_with('[')) return std::nullopt;
  std::size_t close = text.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Whatever follows the bracket is ignored: "[ Main ] x" gives "Main".
  return TrimBlanks(text.substr(1, close - 1));
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// The key and value of a "key=value" line; none for comments, section lines and lines without
// "=" or without a key.
std::optional<KeyLine> ParseKeyLine(std::string_view text) {
  // The trimmed copy serves only to classify the line. The key loses its blanks but the value
  // keeps them: " a = b" gives "a" and " b". Both are views into `text`, which must outlive them.
  std::string_view lead = TrimBlanks(text);
  if (lead.empty() || lead.front() == ';' || lead.front() == '[') return std::nullopt;
  std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string_view key = TrimBlanks(text.substr(0, equals));
  if (key.empty()) return std::nullopt;
  return KeyLine{key, text.substr(equals + 1)};
}

bool IsKeyLine(std::string_view text, std::string_view key) {
  std::optional<KeyLine> line = ParseKeyLine(text);
  return line && SameName(line->key, key);
}

std::string KeyLineText(std::string_view key, std::string_view value) {
  std::string text;
  text.reserve(key.size() + 1 + value.size());
  text.append(key).append("=").append(value);
  return text;
}

}  // namespace

IniDocument::IniDocument(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.starts_with(kByteOrderMark)) {
    byte_order_mark_ = true;
    bytes.remove_prefix(kByteOrderMark.size());
  }
  while (!bytes.empty()) {
    std::size_t lf = bytes.find('\n');
    // Only a last line without a line feed gets kNone. Bytes that end in a line feed leave nothing
    // over, so no empty line is added after it. A carriage return stays in the text unless it
    // stands right before a line feed.
    if (lf == std::string_view::npos) {
      lines_.push_back({std::string(bytes), LineEnd::kNone});
      break;
    }
    std::string_view text = bytes.substr(0, lf);
    LineEnd end = LineEnd::kLf;
    if (text.ends_with('\r')) {
      text.remove_suffix(1);
      end = LineEnd::kCrLf;
    }
    lines_.push_back({std::string(text), end});
    bytes.remove_prefix(lf + 1);
  }
}

std::optional<IniDocument::SectionSpan> IniDocument::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::optional<std::string_view> name = SectionName(lines_[i].text);
    if (!name || !SameName(*name, section)) continue;
    // `end` is one past the section's last line: the next header, or the number of lines. A later
    // section of the same name is not joined to this one, so its keys are never seen.
    std::size_t end = i + 1;
    while (end < lines_.size() && !SectionName(lines_[end].text)) ++end;
    return SectionSpan{i, end};
  }
  return std::nullopt;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
  std::optional<SectionSpan> span = FindSection(section);
  if (!span) return std::nullopt;
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    std::optional<KeyLine> line = ParseKeyLine(lines_[i].text);
    if (line && SameName(line->key, key)) return std::string(line->value);
  }
  return std::nullopt;
}

std::string IniDocument::Read(std::string_view section, std::string_view key,
                              std::string_view fallback) const {
  std::optional<std::string> value = Find(section, key);
  if (!value) return std::string(fallback);
  // Only a value found in the document is cut; the fallback is returned at its full length.
  if (value->size() > kProfileValueMaxLength) value->resize(kProfileValueMaxLength);
  return *std::move(value);
}

void IniDocument::InsertLine(std::size_t after, std::string text) {
  // A last line without a line end must get one first, or the new text would run into it: "a=1"
  // and "b=2" would be written as "a=1b=2".
  if (lines_[after].end == LineEnd::kNone) lines_[after].end = LineEnd::kCrLf;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1,
                Line{std::move(text), LineEnd::kCrLf});
}

IniDocument::SectionSpan IniDocument::AppendSection(std::string_view section) {
  // As in InsertLine, the line before must be ended. The span returned holds the header alone, so
  // Set finds no key in it and puts the new line directly below the header.
  if (!lines_.empty() && lines_.back().end == LineEnd::kNone) lines_.back().end = LineEnd::kCrLf;
  lines_.push_back({"[" + std::string(section) + "]", LineEnd::kCrLf});
  return SectionSpan{lines_.size() - 1, lines_.size()};
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  // A line break would split the value into further lines of the file. The check comes before
  // AppendSection, so a refused value leaves the document unchanged.
  if (value.find_first_of("\r\n") != std::string_view::npos) return false;
  std::optional<SectionSpan> found = FindSection(section);
  SectionSpan span = found ? *found : AppendSection(section);
  std::size_t last_key_line = span.header;
  for (std::size_t i = span.header + 1; i < span.end; ++i) {
    if (IsKeyLine(lines_[i].text, key)) {
      // The whole line is replaced: the key takes the caller's spelling, and the line ends in CR
      // LF whatever it had before.
      lines_[i] = Line{KeyLineText(key, value), LineEnd::kCrLf};
      return true;
    }
    if (ParseKeyLine(lines_[i].text)) last_key_line = i;
  }
  InsertLine(last_key_line, KeyLineText(key, value));
  return true;
}

std::string IniDocument::Bytes() const {
  std::size_t size = 0;
  // Two bytes allow for the longest line end, and the 3 added below for the byte order mark.
  for (const Line& line : lines_) size += line.text.size() + 2;
  std::string bytes;
  bytes.reserve(size + 3);
  if (byte_order_mark_) bytes = "\xEF\xBB\xBF";
  for (const Line& line : lines_) bytes.append(line.text).append(LineEndBytes(line.end));
  return bytes;
}

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view fallback) {
  return LoadIniDocument(path).Read(section, key, fallback);
}

bool WriteProfileStrings(const std::string& path, std::string_view section,
                         std::span<const ProfileValue> values, MissingFolders missing_folders) {
  using profile_target::Replacement;
  const std::unique_ptr<profile_target::TargetFile> file = profile_target::OpenTarget(path);
  if (!file || !file->Read()) return false;
  IniDocument document(file->Bytes());
  for (const ProfileValue& value : values) {
    // One refused value drops the whole call: the values set before it exist only in `document`,
    // and nothing has been written yet.
    if (!document.Set(section, value.key, value.value)) return false;
  }
  // Folders are made only once every value has been accepted, so a refused value does not create
  // any.
  if (!file->Exists() && missing_folders == MissingFolders::kCreate &&
      !file->MakeMissingFolders()) {
    return false;
  }
  const std::string bytes = document.Bytes();
  switch (file->Replace(bytes)) {
    case Replacement::kDone:
      // Reached only when the replacement is complete; the other outcomes return without calling
      // KeepFolders.
      file->KeepFolders();
      return true;
    case Replacement::kFolderRefused:
      // Only a file that is there may be written over in place (not atomic; see the header).
      return file->Exists() && file->OverwriteInPlace(bytes);
    case Replacement::kFailed:
      break;
  }
  return false;
}

}  // namespace kestrawin
