// Fuzzes the replacement on one line against a plain reference: the leftmost occurrence, found by
// comparing at every position from where the last one ended, replaced left to right without
// overlap; the inserted text is never searched again; a NUL ends the part that is searched; under
// IgnoreCase both texts are compared in the code page's upper case; in a double-byte code page an
// occurrence begins only where one of the line's characters begins, so never on the second byte
// of a character, also when the find text ends in half a character. Also checks the change test,
// and that the fast look over whole blocks of lines never passes over a line the replacement would
// change.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/block_search.h"
#include "engine/replace_in_line.h"
#include "platform/code_page.h"

namespace {

using kestrawin::CodePage;
using kestrawin::Occurrence;

[[noreturn]] void Fail(const char* what, const std::string& line, const std::string& find) {
  std::fprintf(stderr, "line_replacer: %s\n  line: '%s'\n  find: '%s'\n", what, line.c_str(),
               find.c_str());
  std::abort();
}

// Where the line's characters begin, counted from its first byte: in a double-byte code page a
// byte may be the second of a character; elsewhere every byte may begin an occurrence.
std::vector<bool> CharacterStarts(const std::string& line, const CodePage& page) {
  std::vector<bool> starts(line.size() + 1, !page.HasTrailBytes());
  for (std::size_t at = 0; at < line.size(); at += page.CharLength(line, at)) starts[at] = true;
  return starts;
}

struct Expected {
  std::string result;
  std::vector<std::size_t> positions;
};

Expected Reference(const std::string& line, const std::string& find, const std::string& replace,
                   kestrawin::TReplaceFlags flags, const CodePage& page) {
  Expected expected{line, {}};
  if (line.empty() || find.empty()) return expected;
  const std::size_t nul = line.find('\0');
  std::string haystack = line.substr(0, nul);
  std::string needle = find;
  if (flags & kestrawin::kIgnoreCase) {
    haystack = page.UpperCase(haystack);
    needle = page.UpperCase(needle);
    if (haystack.size() != std::min(nul, line.size()) || needle.size() != find.size()) {
      Fail("upper-casing changed a length", line, find);
    }
  }
  const std::vector<bool> starts = CharacterStarts(line, page);
  std::size_t from = 0;
  for (;;) {
    std::size_t found = std::string::npos;
    for (std::size_t pos = from; pos + needle.size() <= haystack.size(); ++pos) {
      if (haystack.compare(pos, needle.size(), needle) == 0 && starts[pos]) {
        found = pos;
        break;
      }
    }
    if (found == std::string::npos) break;
    expected.positions.push_back(found);
    from = found + needle.size();
    if ((flags & kestrawin::kReplaceAll) == 0) break;
  }
  if (expected.positions.empty()) return expected;
  expected.result.clear();
  std::size_t done = 0;
  for (std::size_t pos : expected.positions) {
    expected.result += line.substr(done, pos - done) + replace;
    done = pos + find.size();
  }
  expected.result += line.substr(done);
  return expected;
}

// The lines of a block of whole lines (each ends in LF), without their line ends.
std::vector<std::string> LinesOf(std::string_view block) {
  std::vector<std::string> lines;
  while (!block.empty()) {
    const std::size_t lf = block.find('\n');
    std::string_view text = block.substr(0, lf);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    lines.emplace_back(text);
    block.remove_prefix(lf + 1);
  }
  return lines;
}

const CodePage& PickCodePage(unsigned choice) {
  static const char* const kNames[] = {"WINDOWS-1252", "UTF-8", "CP932"};
  return CodePage::ByName(kNames[choice % 3]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto flags = static_cast<kestrawin::TReplaceFlags>(input.ConsumeIntegral<std::uint8_t>());
  const CodePage& page = PickCodePage(input.ConsumeIntegral<std::uint8_t>());
  const kestrawin::TReplaceFlags replace_flags =
      flags & (kestrawin::kReplaceAll | kestrawin::kIgnoreCase);
  const std::string find = input.ConsumeRandomLengthString(24);
  const std::string replace = input.ConsumeRandomLengthString(24);
  const std::string line = input.ConsumeRemainingBytesAsString();

  const Expected expected = Reference(line, find, replace, replace_flags, page);
  const kestrawin::LineReplacer replacer(find, replace, replace_flags, page);
  // A result without any occurrence is left as it was.
  const std::string untouched = "\x01untouched";
  std::string result = untouched;
  std::vector<Occurrence> where;
  const bool found = replacer.Replace(line, result, &where);
  if (found != !expected.positions.empty()) Fail("found differs from the reference", line, find);
  if (result != (found ? expected.result : untouched)) {
    Fail("result differs from the reference", line, find);
  }
  if (where.size() != expected.positions.size()) Fail("wrong number of occurrences", line, find);
  for (std::size_t i = 0; i < where.size(); ++i) {
    if (where[i].begin != expected.positions[i] || where[i].end != where[i].begin + find.size()) {
      Fail("an occurrence stood elsewhere", line, find);
    }
  }
  if (kestrawin::ReplaceInLine(line, find, replace, replace_flags, page) != expected.result) {
    Fail("ReplaceInLine differs from LineReplacer", line, find);
  }

  // The same bytes as a block of raw lines: nothing passed over may hold a change, a Ctrl-Z or a
  // lone CR.
  std::string block = line;
  if (block.empty() || block.back() != '\n') block += '\n';
  kestrawin::BlockSearch search(replacer);
  std::int64_t skipped_lines = -1;
  const std::size_t skippable = search.SkippableBytes(block, skipped_lines);
  if (skippable > block.size() || (skippable > 0 && block[skippable - 1] != '\n')) {
    Fail("the block search passes over part of a line", line, find);
  }
  const std::vector<std::string> skipped = LinesOf(std::string_view(block).substr(0, skippable));
  if (skipped_lines != static_cast<std::int64_t>(skipped.size())) {
    Fail("the block search miscounts the lines it passes over", line, find);
  }
  std::string changed;
  for (const std::string& text : skipped) {
    if (text.find_first_of("\r\x1A") != std::string::npos) {
      Fail("the block search passes over a lone CR or a Ctrl-Z", text, find);
    }
    if (replacer.Replace(text, changed) && changed != text) {
      Fail("the block search passes over a line that changes", text, find);
    }
  }
  return 0;
}
