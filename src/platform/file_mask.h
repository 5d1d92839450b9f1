// The file mask test: whether a file name (no folder part) matches a mask, under the program's
// mask rules. A mask is compiled once and then matched many times.
//
// Rules: the mask covers the whole name; "*" matches any run of characters, the empty one
// included; "?" one character, and a "?" right after "*" (or after such a "?") is dropped, so "*?"
// acts as "*"; "[...]" matches one character of a set of single characters and ranges x-y (by
// code, both ends ASCII upper-cased), "[!...]" one character not in it; ASCII letters match
// without regard to case, every other character only itself; no escape; ";" and blanks are
// ordinary characters; the empty mask matches no name.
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
  // run backwards), has a "-" with no character before it, or when the mask holds more than 30
  // groups of "*". Characters are taken by the code page's character lengths.
  static FileMask Compile(std::string_view mask, const CodePage& code_page);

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
