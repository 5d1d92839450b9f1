/*
 * Writes a run record as text and reads it back strictly. RecordText is RecordHead followed by one
 * RecordLine per file, so a caller can also keep the two apart and join them later. ParseRecord
 * takes the lines off in the same order and gives up at the first that does not fit. Escaped
 * leaves no tab or line break in a name, which lets Fields split at tabs and NextLine at LF. The
 * keys, the field order and the number order in KnownText and ParseKnown form the format, so both
 * sides must change together.
 */
#include "engine/run_record.h"

#include <charconv>
#include <random>

namespace kestrawin {

namespace {

constexpr std::string_view kFirstLine = "Kestrawin run record 1";
constexpr std::string_view kRun = "run ";
constexpr std::string_view kBackups = "backups ";
constexpr std::string_view kState = "state ";
constexpr std::string_view kFolder = "folder ";
constexpr std::string_view kFile = "file ";

// The backslash is escaped too, so that a name holding a backslash followed by "t" goes out as \\t
// and does not come back as a tab.
std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char byte : text) {
    switch (byte) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += byte;
    }
  }
  return out;
}

std::optional<std::string> Unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Escaped never leaves these bytes bare, so one found here means the text was not written by
    // it.
    if (text[i] == '\t' || text[i] == '\n' || text[i] == '\r') return std::nullopt;
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash at the very end has lost the letter that belongs to it.
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

// The nine numbers of what is known of a file, blank-separated.
std::string KnownText(const KnownFile& file) {
  std::string text;
  // The order here is the order ParseKnown reads by index. An unsigned value of 2^63 or more goes
  // out negative, and the cast back restores it: 2^64 - 1 is written as -1.
  for (const std::int64_t number :
       {static_cast<std::int64_t>(file.identity.device),
        static_cast<std::int64_t>(file.identity.inode),
        static_cast<std::int64_t>(file.birth.has_generation ? 1 : 0),
        static_cast<std::int64_t>(file.birth.generation), file.birth.born_ns, file.stamp.size,
        file.stamp.modified_ns, file.stamp.changed_ns, file.stamp.names}) {
    if (!text.empty()) text += ' ';
    text += std::to_string(number);
  }
  return text;
}

// Accepts exactly nine numbers with one blank between them. from_chars skips no blanks, so a
// second blank, like a number too large for 64 bits, makes the whole text fail.
std::optional<KnownFile> ParseKnown(std::string_view text) {
  std::int64_t numbers[9];
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (int i = 0; i < 9; ++i) {
    if (i > 0) {
      if (at == end || *at != ' ') return std::nullopt;
      ++at;
    }
    const auto [next, error] = std::from_chars(at, end, numbers[i]);
    if (error != std::errc()) return std::nullopt;
    at = next;
  }
  // Text left over after the ninth number is refused, and so is a generation flag other than 0 or
  // 1.
  if (at != end || (numbers[2] != 0 && numbers[2] != 1)) return std::nullopt;
  KnownFile file;
  file.identity.device = static_cast<std::uint64_t>(numbers[0]);
  file.identity.inode = static_cast<std::uint64_t>(numbers[1]);
  file.birth.has_generation = numbers[2] == 1;
  file.birth.generation = static_cast<std::uint64_t>(numbers[3]);
  file.birth.born_ns = numbers[4];
  file.stamp = FileStamp{numbers[5], numbers[6], numbers[7], numbers[8]};
  return file;
}

// The fields of a line, split at its tabs.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t tab = line.find('\t', start);
    // At the last field tab is npos, and substr cuts the oversized length to the rest of the line.
    // Empty fields are kept, so the count ParseFileLine checks is the number of tabs plus one.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::optional<RecordedFile> ParseFileLine(std::string_view line) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() != 4) return std::nullopt;
  std::optional<std::string> folder = Unescaped(fields[0]);
  std::optional<std::string> name = Unescaped(fields[1]);
  const std::optional<KnownFile> written = ParseKnown(fields[2]);
  const std::optional<KnownFile> original = ParseKnown(fields[3]);
  // An empty folder is let through, an empty name is not.
  if (!folder || !name || name->empty() || !written || !original) return std::nullopt;
  return RecordedFile{std::move(*folder), std::move(*name), *written, *original};
}

// Takes the next line off `text`, which must end in LF.
std::optional<std::string_view> NextLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  // A last line without its LF may have been cut within a value, so it is not taken as a shorter
  // one.
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line;
}

// The value of the line `line` that begins with `key`.
std::optional<std::string_view> ValueOf(std::optional<std::string_view> line,
                                        std::string_view key) {
  if (!line || !line->starts_with(key)) return std::nullopt;
  return line->substr(key.size());
}

}  // namespace

std::string RecordHead(const RunRecord& record) {
  // 64 bits take at most 16 hexadecimal digits, so to_chars has room for any run number. It adds
  // no terminating NUL, hence the append up to end.
  char run[17];
  const auto [end, error] = std::to_chars(run, run + 16, record.run, 16);
  std::string head(kFirstLine);
  head += '\n';
  head.append(kRun).append(run, end).append("\n");
  head.append(kBackups).append(record.backups == RecordedBackups::kKept ? "kept" : "none");
  head.append("\n").append(kState);
  head.append(record.state == RecordState::kOpen ? "open" : "put back").append("\n");
  head.append(kFolder).append(Escaped(record.folder)).append("\n");
  return head;
}

std::string RecordLine(const RecordedFile& file) {
  return std::string(kFile) + Escaped(file.folder) + '\t' + Escaped(file.name) + '\t' +
         KnownText(file.written) + '\t' + KnownText(file.original) + '\n';
}

std::string RecordText(const RunRecord& record) {
  std::string text = RecordHead(record);
  for (const RecordedFile& file : record.files) text += RecordLine(file);
  return text;
}

std::optional<RunRecord> ParseRecord(std::string_view text) {
  // An empty optional equals no string, so a text without a whole first line fails here as well.
  if (NextLine(text) != kFirstLine) return std::nullopt;
  RunRecord record;
  // Each NextLine call moves text on, so these four statements must stay in the order RecordHead
  // writes the lines. A missing or misplaced line shows in the joint test below.
  const std::optional<std::string_view> run = ValueOf(NextLine(text), kRun);
  const std::optional<std::string_view> backups = ValueOf(NextLine(text), kBackups);
  const std::optional<std::string_view> state = ValueOf(NextLine(text), kState);
  const std::optional<std::string_view> folder = ValueOf(NextLine(text), kFolder);
  if (!run || !backups || !state || !folder) return std::nullopt;
  const auto [end, error] = std::from_chars(run->data(), run->data() + run->size(), record.run, 16);
  // The number must fill the value: "1f" reads as 31, while "1f " or an empty value is refused.
  if (error != std::errc() || end != run->data() + run->size()) {
    return std::nullopt;
  }
  if (*backups != "kept" && *backups != "none") return std::nullopt;
  record.backups = *backups == "kept" ? RecordedBackups::kKept : RecordedBackups::kNone;
  if (*state != "open" && *state != "put back") return std::nullopt;
  record.state = *state == "open" ? RecordState::kOpen : RecordState::kPutBack;
  std::optional<std::string> start = Unescaped(*folder);
  if (!start) return std::nullopt;
  record.folder = std::move(*start);
  // A record with no file lines is whole. Once the head is read, a single line that is not a file
  // line voids the entire record.
  while (!text.empty()) {
    const std::optional<std::string_view> value = ValueOf(NextLine(text), kFile);
    if (!value) return std::nullopt;
    std::optional<RecordedFile> file = ParseFileLine(*value);
    if (!file) return std::nullopt;
    record.files.push_back(std::move(*file));
  }
  return record;
}

std::uint64_t NewRunNumber() {
  std::random_device device;
  // Widened to 64 bits before the shift, since shifting the 32-bit draw by 32 would be undefined.
  // Draws of 1 and 2 give 0x100000002.
  const std::uint64_t high = device();
  return (high << 32) ^ device();
}

}  // namespace kestrawin
