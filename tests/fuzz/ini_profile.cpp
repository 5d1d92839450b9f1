// Fuzzes the INI reader and writer. The input is a settings file's text and a few values to set in
// it under the program's key names. A plain reference reads and sets on its own list of lines;
// the document must read every key as the reference does (past a byte-order mark at the start),
// give back its bytes unchanged when nothing is set, change only the line of the key that is set
// (or add one line, or the section and one line), and read each value back as it was written.
// The same is then done through a file.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/ini_profile.h"

namespace {

using kestrawin::IniDocument;
using kestrawin::kProfileValueMaxLength;
using kestrawin::LineEnd;

const char* const kSections[] = {"Options", "OPTIONS", "Other"};
const char* const kKeys[] = {"Drive",       "Directory",    "Find",      "ReplaceWith",
                             "Mask",        "Recurse",      "MatchCase", "Backup",
                             "ActionIndex", "LineChgIndex", "find"};

[[noreturn]] void Fail(const char* what, const std::string& document, const std::string& key = "") {
  std::fprintf(stderr, "ini_profile: %s\n  key: %s\n  document: '%s'\n", what, key.c_str(),
               document.c_str());
  std::abort();
}

// ---- the reference: the file as a list of lines ---------------------------------------------

struct Line {
  std::string text;
  LineEnd end;
};

// A UTF-8 byte-order mark at the start belongs to no line; the bytes keep it.
const std::string kByteOrderMark = "\xEF\xBB\xBF";

bool StartsWithMark(const std::string& bytes) {
  return bytes.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0;
}

std::vector<Line> SplitLines(const std::string& bytes) {
  std::vector<Line> lines;
  std::size_t pos = StartsWithMark(bytes) ? kByteOrderMark.size() : 0;
  while (pos < bytes.size()) {
    const std::size_t lf = bytes.find('\n', pos);
    if (lf == std::string::npos) {
      lines.push_back({bytes.substr(pos), LineEnd::kNone});
      break;
    }
    std::string text = bytes.substr(pos, lf - pos);
    LineEnd end = LineEnd::kLf;
    if (!text.empty() && text.back() == '\r') {
      text.pop_back();
      end = LineEnd::kCrLf;
    }
    lines.push_back({text, end});
    pos = lf + 1;
  }
  return lines;
}

std::string Join(const std::vector<Line>& lines, bool mark) {
  std::string bytes = mark ? kByteOrderMark : "";
  for (const Line& line : lines) {
    bytes += line.text;
    if (line.end == LineEnd::kLf) bytes += "\n";
    if (line.end == LineEnd::kCrLf) bytes += "\r\n";
  }
  return bytes;
}

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// "[name]", with blanks before "[" and around the name.
std::optional<std::string> SectionOf(const std::string& text) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty() || trimmed[0] != '[') return std::nullopt;
  const std::size_t close = trimmed.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(trimmed.substr(1, close - 1));
}

struct KeyValue {
  std::string key;
  std::string value;
};

// "key=value": not a comment, not a section line, a key that is not empty.
std::optional<KeyValue> KeyOf(const std::string& text) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '[') return std::nullopt;
  const std::size_t equals = text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const std::string key = Trim(text.substr(0, equals));
  if (key.empty()) return std::nullopt;
  return KeyValue{key, text.substr(equals + 1)};
}

struct Span {
  std::size_t header;
  std::size_t end;
};

std::optional<Span> FindSection(const std::vector<Line>& lines, const std::string& section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::optional<std::string> name = SectionOf(lines[i].text);
    if (!name || !SameName(*name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !SectionOf(lines[end].text)) ++end;
    return Span{i, end};
  }
  return std::nullopt;
}

std::optional<std::string> ReferenceFind(const std::vector<Line>& lines, const std::string& section,
                                         const std::string& key) {
  const std::optional<Span> span = FindSection(lines, section);
  if (!span) return std::nullopt;
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    const std::optional<KeyValue> found = KeyOf(lines[i].text);
    if (found && SameName(found->key, key)) return found->value;
  }
  return std::nullopt;
}

// Sets a value the way the writer must: the key's line where it stands, else a line after the
// section's last key line (or after its header), else the section and the line at the end. A
// line that gets a successor gets CR LF when it had no line end.
bool ReferenceSet(std::vector<Line>& lines, const std::string& section, const std::string& key,
                  const std::string& value) {
  if (value.find_first_of("\r\n") != std::string::npos) return false;
  const Line written{key + "=" + value, LineEnd::kCrLf};
  std::optional<Span> span = FindSection(lines, section);
  if (!span) {
    if (!lines.empty() && lines.back().end == LineEnd::kNone) lines.back().end = LineEnd::kCrLf;
    lines.push_back({"[" + section + "]", LineEnd::kCrLf});
    lines.push_back(written);
    return true;
  }
  std::size_t after = span->header;
  for (std::size_t i = span->header + 1; i < span->end; ++i) {
    const std::optional<KeyValue> found = KeyOf(lines[i].text);
    if (!found) continue;
    if (SameName(found->key, key)) {
      lines[i] = written;
      return true;
    }
    after = i;
  }
  if (lines[after].end == LineEnd::kNone) lines[after].end = LineEnd::kCrLf;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after) + 1, written);
  return true;
}

// Every key of every section named in the pools reads as the reference reads it.
void CheckReads(const IniDocument& document, const std::string& bytes) {
  const std::vector<Line> lines = SplitLines(bytes);
  for (const char* section : kSections) {
    for (const char* key : kKeys) {
      const std::optional<std::string> expected = ReferenceFind(lines, section, key);
      if (document.Find(section, key) != expected) Fail("a key reads wrongly", bytes, key);
      std::string cut = expected.value_or("fallback");
      if (cut.size() > kProfileValueMaxLength) cut.resize(kProfileValueMaxLength);
      if (document.Read(section, key, "fallback") != cut) Fail("Read differs", bytes, key);
    }
  }
}

// ---- files ------------------------------------------------------------------------------------

const std::string& FilePath() {
  static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/kestrawin-fuzz-" + std::to_string(getpid()) + ".ini";
  return path;
}

void RemoveFile() {
  unlink(FilePath().c_str());
}

void WriteFile(const std::string& bytes) {
  const int fd = open(FilePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      close(fd) != 0) {
    std::perror("ini_profile: cannot write the settings file");
    std::abort();
  }
}

std::string ReadFile() {
  std::string bytes;
  const int fd = open(FilePath().c_str(), O_RDONLY | O_CLOEXEC);
  char buffer[4096];
  ssize_t got;
  while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
  if (fd >= 0) close(fd);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string original = input.ConsumeRandomLengthString(4096);
  std::vector<kestrawin::ProfileValue> values;
  std::string section = kSections[input.ConsumeIntegral<std::uint8_t>() % std::size(kSections)];
  while (input.remaining_bytes() > 0 && values.size() < 6) {
    const char* key = kKeys[input.ConsumeIntegral<std::uint8_t>() % std::size(kKeys)];
    values.push_back({key, input.ConsumeRandomLengthString(2100)});
  }

  IniDocument document(original);
  if (document.Bytes() != original) Fail("a document read and not set changed", original);
  CheckReads(document, original);

  std::vector<Line> reference = SplitLines(original);
  bool all_set = true;
  for (const kestrawin::ProfileValue& value : values) {
    const std::string before = document.Bytes();
    const bool set = document.Set(section, value.key, value.value);
    if (set != ReferenceSet(reference, section, value.key, value.value)) {
      Fail("Set refused a value it must take, or took one it must refuse", before, value.key);
    }
    all_set = all_set && set;
    const std::string after = document.Bytes();
    if (after != Join(reference, StartsWithMark(original)))
      Fail("Set changed other lines than the key's", before, value.key);
    if (set && document.Find(section, value.key) != value.value) {
      Fail("a value set does not read back", after, value.key);
    }
    CheckReads(IniDocument(after), after);
  }

  // Through a file: the same bytes in the end, or the file as it was when a value was refused.
  WriteFile(original);
  const bool written = kestrawin::WriteProfileStrings(FilePath(), section, values);
  if (written != all_set) Fail("the file write did not report what Set did", original);
  const std::string on_disk = ReadFile();
  if (on_disk != (written ? document.Bytes() : original)) {
    Fail("the file holds other bytes than the document", on_disk);
  }
  for (const kestrawin::ProfileValue& value : values) {
    std::string expected = IniDocument(on_disk).Read(section, value.key, "fallback");
    if (kestrawin::ReadProfileString(FilePath(), section, value.key, "fallback") != expected) {
      Fail("reading the file differs from reading its text", on_disk, value.key);
    }
  }
  // libFuzzer ends without running exit handlers, so nothing is left for them to remove.
  RemoveFile();
  return 0;
}
