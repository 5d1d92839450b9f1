// The options and counters of one run. The run driver fills them at the start of a run; the
// walker and the rewriter read the options and raise the counters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrawin {

// ReplaceFlags members, held in one byte.
enum ReplaceFlag : std::uint8_t {
  kReplaceAll = 1,  // replace every occurrence on a line, not only the first
  kIgnoreCase = 2,  // find the text without regard to letter case
};
using TReplaceFlags = std::uint8_t;

// Where the report lines go: the report pane's line list.
class ReportLines {
 public:
  virtual ~ReportLines() = default;
  virtual void Clear() = 0;
  // Appends one line (8-bit text in the run's code page) at the end.
  virtual void Append(std::string_view line) = 0;
  // Appends the line `prefix` + `text`. A report that can take the two pieces as they are saves a
  // copy of a very long line.
  virtual void AppendJoined(std::string_view prefix, std::string_view text) {
    std::string line;
    line.reserve(prefix.size() + text.size());
    line.append(prefix).append(text);
    Append(line);
  }
  // Appends the line `prefix` + every piece in their order; a report that can take them as they
  // are saves a copy of a very long line.
  virtual void AppendPieces(std::string_view prefix, const std::vector<std::string_view>& pieces) {
    std::string text;
    for (std::string_view piece : pieces) text.append(piece);
    AppendJoined(prefix, text);
  }
};

struct RunState {
  // Counters are 64-bit so that no count wraps negative on a very large tree.
  std::int64_t FilesScanned = 0;
  std::int64_t FilesChanged = 0;
  std::int64_t LinesChanged = 0;
  std::string FileMask;
  std::string FindText;
  std::string ReplaceText;
  TReplaceFlags ReplaceFlags = 0;
  ReportLines* ReportMemo = nullptr;  // not owned
  bool IncludeSubfolders = false;
  bool FirstChangeOnly = false;
  bool KeepBackup = false;
  // Written only by the Actions group's click handler, never at the start of a run: a change at a
  // folder start holds for every file handled after it.
  bool DisplayOnly = false;
};

}  // namespace kestrawin
