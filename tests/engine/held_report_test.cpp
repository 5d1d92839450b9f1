// The held report gives back every line as it was appended, in order, whether it stayed in memory
// or went to the scratch file, and holds nothing once released or cleared.
#include "engine/held_report.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kestrawin::testing {
namespace {

// Keeps each line with the pieces it came in.
class PieceReport : public ReportLines {
 public:
  void Clear() override { lines.clear(); }
  void Append(std::string_view line) override { lines.emplace_back("", std::string(line)); }
  void AppendJoined(std::string_view prefix, std::string_view text) override {
    lines.emplace_back(std::string(prefix), std::string(text));
  }
  std::vector<std::pair<std::string, std::string>> lines;
};

TEST(HeldReportTest, GivesBackEveryLineInOrderFromMemoryAndScratchFile) {
  std::mt19937 random(99);
  for (std::size_t bound :
       {std::size_t{0}, std::size_t{16}, std::size_t{100}, HeldReport::kMemoryBound}) {
    HeldReport held(bound);
    PieceReport expected, got;
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 200; ++i) {
        const std::string text(random() % (i % 50 == 0 ? 400 : 30),
                               static_cast<char>('a' + i % 26));
        if (i % 3 == 0) {
          held.Append(text);
          expected.Append(text);
        } else {
          held.AppendJoined("     ", text);
          expected.AppendJoined("     ", text);
        }
      }
      EXPECT_FALSE(held.Empty());
      held.ReleaseTo(got);
      EXPECT_TRUE(held.Empty());
      ASSERT_EQ(got.lines, expected.lines) << "bound " << bound << ", round " << round;
    }
    held.Append("dropped");
    held.Clear();
    EXPECT_TRUE(held.Empty());
    held.ReleaseTo(got);
    EXPECT_EQ(got.lines, expected.lines);
  }
}

}  // namespace
}  // namespace kestrawin::testing
