// Every build of the fast look (byte loop, SSE2, AVX2) finds exactly the first stop that a plain
// loop finds, with the same count of LFs before it: on random text, and with the find text at
// every place across the 16- and 32-byte steps, at the very end, and behind near misses.
#include "engine/vector_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrawin {
namespace {

struct Setting {
  std::string needle;  // in upper case when folded
  NeedleCase letter_case;
  LineModelStops stops;
};

std::vector<VectorUnit> UnitsThatRun() {
  std::vector<VectorUnit> units;
  for (VectorUnit unit :
       {VectorUnit::kBest, VectorUnit::kBytes, VectorUnit::kSse2, VectorUnit::kAvx2}) {
    if (VectorScan::Runs(unit)) units.push_back(unit);
  }
  return units;
}

const char* NameOf(VectorUnit unit) {
  switch (unit) {
    case VectorUnit::kBest:
      return "best";
    case VectorUnit::kBytes:
      return "bytes";
    case VectorUnit::kSse2:
      return "SSE2";
    case VectorUnit::kAvx2:
      return "AVX2";
  }
  return "?";
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The plain loop: at each byte, a line-model stop or the needle compared byte by byte.
std::size_t ReferenceFirstStop(const std::string& text, std::size_t from, const Setting& s,
                               std::int64_t& line_ends) {
  for (std::size_t at = from; at < text.size(); ++at) {
    const char c = text[at];
    if (s.stops == LineModelStops::kStop &&
        (c == '\x1a' || (c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')))) {
      return at;
    }
    bool occurs = !s.needle.empty() && at + s.needle.size() <= text.size();
    for (std::size_t k = 0; occurs && k < s.needle.size(); ++k) {
      const char t = s.letter_case == NeedleCase::kAsciiFolded ? Upper(text[at + k]) : text[at + k];
      occurs = t == s.needle[k];
    }
    if (occurs) return at;
    line_ends += c == '\n';
  }
  return std::string::npos;
}

void ExpectSameAsReference(const std::string& text, std::size_t from, const Setting& s,
                           const std::string& what) {
  std::int64_t expected_ends = 0;
  const std::size_t expected = ReferenceFirstStop(text, from, s, expected_ends);
  for (VectorUnit unit : UnitsThatRun()) {
    std::int64_t ends = 0;
    const VectorScan scan(s.needle, s.letter_case, s.stops, unit);
    ASSERT_EQ(scan.FirstStop(text, from, ends), expected)
        << NameOf(unit) << ", " << what << ", needle '" << s.needle << "' from " << from << " in '"
        << text << "'";
    ASSERT_EQ(ends, expected_ends) << NameOf(unit) << ", " << what;
  }
}

const Setting kSettings[] = {
    {"T", NeedleCase::kAsciiFolded, LineModelStops::kStop},
    {"TE", NeedleCase::kExact, LineModelStops::kStop},
    {"TEST", NeedleCase::kAsciiFolded, LineModelStops::kStop},
    {"TEST", NeedleCase::kAsciiFolded, LineModelStops::kIgnore},
    {"tEst", NeedleCase::kExact, LineModelStops::kStop},
    {"T\xE9T", NeedleCase::kAsciiFolded, LineModelStops::kStop},
    // The second probe a vector or more past the first.
    {"TEST TEST TEST TEST", NeedleCase::kAsciiFolded, LineModelStops::kStop},
    {"TEST TEST TEST TEST TEST TEST TEST", NeedleCase::kAsciiFolded, LineModelStops::kIgnore},
    {"", NeedleCase::kExact, LineModelStops::kStop},
    {"", NeedleCase::kAsciiFolded, LineModelStops::kIgnore},
};

TEST(VectorScanTest, EveryBuildAgreesWithAPlainLoopOnRandomText) {
  unsigned seed = 99;
  const auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
  const char alphabet[] = {'a', 'T', 't', 'e', 'E', 's', 'S', ' ', '\r', '\n', '\x1a', '\xE9'};
  for (const Setting& setting : kSettings) {
    for (int round = 0; round < 300; ++round) {
      std::string text;
      for (unsigned n = next() % 400; n > 0; --n) {
        char c = alphabet[next() % sizeof alphabet];
        // Rare stops, so that long stretches are passed over.
        if ((c == '\r' || c == '\x1a') && next() % 16 != 0) c = 't';
        text += c;
      }
      const std::size_t from = text.empty() ? 0 : next() % (text.size() + 1);
      ExpectSameAsReference(text, from, setting, "random");
    }
  }
}

TEST(VectorScanTest, FindsTheNeedleAtEveryPlaceBehindNearMisses) {
  struct Row {
    std::string needle;      // upper case, as searched
    std::string occurrence;  // as it stands in the text
    std::string near_miss;   // first and last byte match, the middle does not
  } const rows[] = {
      {"TEST", "tEsT", "teXt"},
      {"KESTREL_NEEDLE", "Kestrel_Needle", "kestrel_neeKle"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "abcdefghijklmnopqrstuvwxyz0123456789",
       "abcdefghijklmnopqrstuvwxyz01234x6789"},
  };
  for (const Row& row : rows) {
    const Setting setting{row.needle, NeedleCase::kAsciiFolded, LineModelStops::kStop};
    for (std::size_t place = 0; place <= 70; ++place) {
      // A line end every seven bytes, so that the count before the stop is checked too.
      std::string filler;
      for (std::size_t i = 0; i < place; ++i) filler += i % 7 == 6 ? '\n' : 'x';
      for (const char* tail : {"", "y", "yy\n", "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"}) {
        ExpectSameAsReference(filler + row.occurrence + tail, 0, setting, "after filler");
        ExpectSameAsReference(row.near_miss + filler + row.occurrence + tail, 0, setting,
                              "behind a near miss");
        ExpectSameAsReference(filler + row.near_miss + tail, 0, setting, "only a near miss");
      }
    }
  }
}

}  // namespace
}  // namespace kestrawin
