// One line of a text file under the line model, with what a rewrite needs to put every byte back:
// its line end and the lone CRs that the model drops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrawin {

enum class LineEnd : std::uint8_t {
  kNone,  // the last line of the text, ended by the end of the file or by a Ctrl-Z
  kLf,
  kCrLf,
};

std::string_view LineEndBytes(LineEnd end);

struct TextLine {
  // The line's bytes: no line end, no lone CR.
  std::string text;
  LineEnd end = LineEnd::kNone;
  // Offsets into text before which a lone CR (one not followed by LF) stood, ascending; an offset
  // repeats for CRs that stood side by side. Empty for almost every line.
  std::vector<std::size_t> lone_crs;

  // The bytes the line had in the file: text with its lone CRs put back, then its line end.
  std::string RawBytes() const;
};

}  // namespace kestrawin
