// How a path stands in the report: as it is, unless a control character in it could start a line
// of its own or pass for something else; then quoted, with C escapes, so that every byte shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
    // And back: every full path reads back as it was.
    if (!c.path.empty()) {
      EXPECT_EQ(PathShownBy(c.shown), c.path) << c.shown;
    }
  }
}

TEST(ReportPathTest, EveryLineOfABlockLeadsToItsPathAndNoOtherLineDoes) {
  const std::vector<std::string> report = {
      "/t/a.txt",                                // 0
      "Line # 3",                                // 1
      "     This is a test",                     // 2
      "     /t/not a path line",                 // 3
      "",                                        // 4
      "\"/t/b\\nx.txt\"",                        // 5
      "     Put back as it was before the run",  // 6
      "",                                        // 7
      "\"/t/broken\\q\"",                        // 8: an escape ReportPath never writes
      "C:\\Work\\c.txt",                         // 9
      "Files scanned: 3",                        // 10
      "Files changed 1",                         // 11
  };
  const auto line_at = [&report](std::size_t i) { return std::string_view(report[i]); };
  const std::optional<std::size_t> expected[] = {
      0, 0, 0, 0, std::nullopt, 5, 5, std::nullopt, std::nullopt, 9, std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < report.size(); ++i) {
    EXPECT_EQ(BlockPathLine(i, line_at), expected[i]) << i << ": " << report[i];
  }
  EXPECT_EQ(PathShownBy(report[5]), "/t/b\nx.txt");
}

}  // namespace
}  // namespace kestrawin
