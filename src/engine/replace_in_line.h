// Replacing the find text in one line. Occurrences are replaced from left to
// right and never overlap; the inserted text is never searched again; the text between
// occurrences keeps its bytes. An empty line or an empty find text never matches. A NUL byte ends
// the part of the line that is searched. In a double-byte code page an occurrence never begins on
// the second byte of a character.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/run_state.h"

namespace kestrawin {

class CodePage;

// Where one occurrence stood in the line: [begin, end).
struct Occurrence {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The find text, the replacement and the flags of a run, prepared once and applied to many lines.
class LineReplacer {
 public:
  LineReplacer(std::string_view find_text, std::string_view replace_text, TReplaceFlags flags,
               const CodePage& code_page);

  // Writes the new form of `line` into `result` and, when `where` is given, the occurrences
  // replaced. Returns whether any occurrence was found; when none was, `result` is left as it
  // was (a long line is not copied for nothing).
  bool Replace(std::string_view line, std::string& result,
               std::vector<Occurrence>* where = nullptr) const;

  // The same in parts, for a line too long to be copied for nothing. Find gives the occurrences
  // that would be replaced, in their order (false when there is none); Changes, whether replacing
  // them alters any byte of the line; Pieces, the new form of the line as the pieces that follow
  // one another in it: the line's own text between the occurrences and the replacement text.
  bool Find(std::string_view line, std::vector<Occurrence>& where) const;
  bool Changes(std::string_view line, const std::vector<Occurrence>& where) const;
  void Pieces(std::string_view line, const std::vector<Occurrence>& where,
              std::vector<std::string_view>& pieces) const;

  // The find text as the search compares it (upper-cased under IgnoreCase).
  const std::string& SearchText() const { return search_text_; }
  const std::string& ReplaceText() const { return replace_text_; }
  bool IgnoresCase() const { return (flags_ & kIgnoreCase) != 0; }
  // Whether folding a-z alone finds what the code page's fold finds (IgnoreCase with an ASCII
  // find text), so that no folded copy of a line is needed.
  bool FoldsAsciiOnly() const { return folds_ascii_only_; }
  // The code page of the texts and the files.
  const CodePage& TextCodePage() const { return code_page_; }

 private:
  // The first occurrence in `haystack` (the searched text, folded or not) at or after `from` that
  // begins a character of `text` (the line as read); `boundary` is a character start at or before
  // `from` and moves on with the search. npos when there is none.
  std::size_t FindFrom(std::string_view haystack, std::string_view text, std::size_t from,
                       std::size_t& boundary) const;

  std::string search_text_;
  std::string replace_text_;
  TReplaceFlags flags_;
  const CodePage& code_page_;
  bool folds_ascii_only_ = false;
  mutable std::string folded_line_;              // scratch for the upper-cased line
  mutable std::vector<Occurrence> occurrences_;  // scratch
  mutable std::vector<std::string_view> pieces_;
};

// Whether some non-ASCII character of the code page upper-cases to an ASCII byte.
bool UpperCasesIntoAscii(const CodePage& code_page);

// The new form of one line (see LineReplacer).
std::string ReplaceInLine(std::string_view line, std::string_view find_text,
                          std::string_view replace_text, TReplaceFlags flags,
                          const CodePage& code_page);

}  // namespace kestrawin
