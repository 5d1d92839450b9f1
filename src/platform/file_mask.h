// The file mask test: whether a file name (no folder part) matches a mask, under the program's
// mask rules. A mask is compiled once and then matched many times.
//
// Rules: the mask covers the whole name; "*" matches any run of characters, the empty one
// included; "?" one character, and a "?" right after "*" (or after such a "?") is dropped, so "*?"
// acts as "*"; "[...]" matches one character of a set of single characters and ranges x-y (by
// code, both ends ASCII upper-cased), "[!...]" one character not in it; ASCII letters match
// without regard to case, every other character only itself; no escape; ";" and blanks are
// ordinary characters; the empty mask matches no name. A "-" right before the "]" ("[a-]") lists
// the character before it and is dropped. A character's code, for ranges, is its byte in a
// single-byte code page, its code point in UTF-8 (U+DC00+b for an invalid byte b) and
// lead * 256 + trail for a double-byte character.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrawin {

class CodePage;

class FileMask {
 public:
  // Compiles `mask`. Raises EMaskException ("'<mask>' is an invalid mask at (<pos>)") when a set
  // is not closed (pos: one past the mask's end), lists no character (also when all its ranges
  // run backwards; pos: its "]"), has a "-" with no character of its own before it, first in the
  // set or right after a range (pos: that "-"), or when the mask holds more than 30 groups of "*"
  // (pos: the "*" that opens the 31st). Positions count bytes from 1. Characters are taken by the
  // code page's character lengths; the code page must outlive the mask.
  static FileMask Compile(std::string_view mask, const CodePage& code_page);

  // Whether the name (no folder part) matches. Allocates nothing.
  bool Matches(std::string_view name) const;

  FileMask(FileMask&&) noexcept;
  FileMask& operator=(FileMask&&) noexcept;
  ~FileMask();

 private:
  struct Program;
  explicit FileMask(std::unique_ptr<Program> program);
  std::unique_ptr<Program> program_;
};

}  // namespace kestrawin
