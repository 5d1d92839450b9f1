// The block search passes over whole lines only when the exact per-line test could not change
// them, and counts their lines right.
#include "engine/block_search.h"

#include <gtest/gtest.h>

#include "engine/replace_in_line.h"
#include "platform/code_page.h"

namespace kestrawin {
namespace {

// The lines of `block` that the block search must not pass over: one that holds a Ctrl-Z or a
// lone CR, or that the replacement changes. Returns the offset of the first such line's start.
std::size_t ReferenceSkippable(std::string_view block, const LineReplacer& replacer,
                               std::int64_t& lines) {
  lines = 0;
  std::string result;
  for (std::size_t start = 0; start < block.size();) {
    const std::size_t end = block.find('\n', start) + 1;
    std::string_view line = block.substr(start, end - start - 1);
    bool stop = line.find('\x1a') != std::string_view::npos;
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != '\r') {
        text += line[i];
      } else if (i + 1 < line.size()) {
        stop = true;  // a CR not followed by the line end
      }
    }
    if (stop || replacer.Replace(text, result)) return start;
    ++lines;
    start = end;
  }
  return block.size();
}

std::string RandomBlock(unsigned& seed) {
  const auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
  const char alphabet[] = {'a', 'b', 'T', 't', 'e', 's', 'x', ' ', '\r', '\n', '\x1a', '\xE9'};
  std::string block;
  const unsigned length = next() % 300;
  for (unsigned i = 0; i < length; ++i) {
    char c = alphabet[next() % sizeof alphabet];
    // Keep the rarer bytes rare, so that long runs pass.
    if ((c == '\r' || c == '\x1a') && next() % 8 != 0) c = 'x';
    block += c;
  }
  return block + "\n";
}

TEST(BlockSearchTest, NeverPassesOverALineThatCouldChange) {
  const CodePage& cp = CodePage::ByName("WINDOWS-1252");
  const char* needles[] = {"test", "TeSt", "t", "a b", "\xE9", "x\xE9t", ""};
  unsigned seed = 7;
  for (const char* needle : needles) {
    for (TReplaceFlags flags : {TReplaceFlags{0}, TReplaceFlags{kIgnoreCase}}) {
      const LineReplacer replacer(needle, "R", flags, cp);
      BlockSearch search(replacer);
      for (int round = 0; round < 400; ++round) {
        const std::string block = RandomBlock(seed);
        std::int64_t lines = -1, expected_lines = -1;
        const std::size_t skip = search.SkippableBytes(block, lines);
        const std::size_t expected = ReferenceSkippable(block, replacer, expected_lines);
        // Passing over less than it may is allowed; passing over a line that could change is not.
        ASSERT_LE(skip, expected) << "needle '" << needle << "' block '" << block << "'";
        ASSERT_TRUE(skip == 0 || block[skip - 1] == '\n');
        if (skip == expected) {
          EXPECT_EQ(lines, expected_lines);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrawin
