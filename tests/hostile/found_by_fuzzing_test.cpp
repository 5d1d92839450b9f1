// Cases the fuzz targets found, kept as plain tests of the behaviour they call for.
#include <gtest/gtest.h>

#include <string>

#include "engine/replace_in_line.h"
#include "platform/code_page.h"

namespace kestrawin::testing {
namespace {

// In a double-byte code page an occurrence begins only where one of the line's own characters
// begins, counted from the line's first byte, also after an occurrence whose find text ends in
// half a character; and the answer is the same with and without IgnoreCase when the texts have
// no letters. (The replacer counted characters afresh from the end of each occurrence, and on the
// upper-cased line, so it began occurrences on second bytes, and IgnoreCase changed what it found.)
TEST(FoundByFuzzingTest, DoubleByteOccurrenceNeverBeginsOnASecondByteOfTheLine) {
  const CodePage& cp932 = CodePage::ByName("CP932");
  struct Case {
    const char* name;
    std::string line;
    std::string find;
    std::string expected;  // replacement "x", every occurrence
  };
  const Case cases[] = {
      // 82 82 is one character (a full-width b); its second byte is no place to begin.
      {"second byte after a half-character occurrence", "\x82\x82\xa0", "\x82", "x\x82\xa0"},
      // FB 84 | 84 84 | FB 84: both FB bytes begin a character.
      {"first byte after a half-character occurrence", "\xfb\x84\x84\x84\xfb\x84", "\xfb",
       "x\x84\x84\x84x\x84"},
  };
  for (const Case& c : cases) {
    for (TReplaceFlags flags :
         {TReplaceFlags{kReplaceAll}, TReplaceFlags{kReplaceAll | kIgnoreCase}}) {
      EXPECT_EQ(ReplaceInLine(c.line, c.find, "x", flags, cp932), c.expected)
          << c.name << ", flags " << int{flags};
    }
  }
}

}  // namespace
}  // namespace kestrawin::testing
