// How a path stands in the report: as it is, unless a control character in it could start a line
// of its own or pass for something else; then quoted, with C escapes, so that every byte shows.
#include <gtest/gtest.h>

#include <string>

#include "engine/report_path.h"

namespace kestrawin {
namespace {

TEST(ReportPathTest, ControlCharactersAreShownEscapedInQuotes) {
  struct Case {
    std::string path;
    std::string shown;
  };
  const Case cases[] = {
      {"/home/me/notes.txt", "/home/me/notes.txt"},
      {"", ""},
      // Quotes, backslashes and bytes above 0x7F stand for themselves while nothing is quoted.
      {"/a \"b\"\\c\xE9\x80.txt", "/a \"b\"\\c\xE9\x80.txt"},
      {"C:\\Work\\notes.txt", "C:\\Work\\notes.txt"},
      {"/t/T1.txt\nFiles scanned: 999\nx.txt", "\"/t/T1.txt\\nFiles scanned: 999\\nx.txt\""},
      {"/t/a\rb\tc", "\"/t/a\\rb\\tc\""},
      {std::string("/t/\a\b\v\f", 7), "\"/t/\\a\\b\\v\\f\""},
      // Inside the quotes a quote and a backslash are escaped, so that the form reads back.
      {"/t/\"x\"\\\n", "\"/t/\\\"x\\\"\\\\\\n\""},
      {"/t/\x1B[2J\x7F\x01\x1F", "\"/t/\\033[2J\\177\\001\\037\""},
      {std::string("/t/\0z", 5), "\"/t/\\000z\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportPath(c.path), c.shown) << c.path;
  }
}

}  // namespace
}  // namespace kestrawin
