/*
 * Holds ReplaceInLine and LineReplacer to hand-written results and to a slow byte-by-byte search.
 * The table runs both searches against the same expected texts, which backs the slow one as the
 * yardstick for the random lines and the shifted places after it. The double-byte cases use
 * literals instead, because the slow search steps by single bytes and would match inside a
 * character.
 */
#include "engine/replace_in_line.h"

#include <gtest/gtest.h>

#include "platform/code_page.h"

namespace kestrawin {
namespace {

// Flags of 0 mean an exact search that changes the first occurrence only. The texts that may hold
// a NUL are std::string, so that a row can give its length.
struct ReplaceCase {
  const char* name;
  std::string line;
  std::string find;
  std::string replace;
  TReplaceFlags flags;
  std::string expected;
};

// A plain reference: leftmost occurrence, then on after it, on an upper-cased copy when folding.
std::string ReferenceReplace(const std::string& line, const std::string& find,
                             const std::string& replace, TReplaceFlags flags,
                             const CodePage& code_page) {
  // Without a NUL this is npos, and substr then takes the whole line.
  const std::size_t nul = line.find('\0');
  // Offsets found in this copy are used on the line itself, so upper-casing must keep the length,
  // as it does in a single-byte code page.
  std::string searched = line.substr(0, nul);
  std::string needle = find;
  if (flags & kIgnoreCase) {
    code_page.ToUpper(searched);
    code_page.ToUpper(needle);
  }
  // An empty needle would match at every place without moving on, and under kReplaceAll the loop
  // would never end.
  if (line.empty() || needle.empty()) return line;
  std::string result;
  std::size_t done = 0;
  // Adding on the left avoids an unsigned wrap when the needle is the longer: for "ab" and "abc",
  // 0 + 3 <= 2 fails at once.
  for (std::size_t at = 0; at + needle.size() <= searched.size();) {
    if (searched.compare(at, needle.size(), needle) == 0) {
      // The text between comes from the line, not the folded copy, so its case stays. In "a TEST
      // and a test" the matches at 2 and 13 copy "a " and " and a ".
      result += line.substr(done, at - done) + replace;
      at += needle.size();
      done = at;
      if (!(flags & kReplaceAll)) break;
    } else {
      ++at;
    }
  }
  // This also brings back the NUL and what follows it: "ab\0ab" has done = 2, so "\0ab" is
  // appended to "X".
  return result + line.substr(done);
}

TEST(ReplaceInLineTest, Table) {
  const CodePage& cp = CodePage::ByName("WINDOWS-1252");
  const TReplaceFlags all = kReplaceAll, fold = kIgnoreCase, both = kReplaceAll | kIgnoreCase;
  const ReplaceCase cases[] = {
      {"first occurrence only", "aaa", "a", "b", 0, "baa"},
      {"every occurrence", "aaa", "a", "b", all, "bbb"},
      {"no overlap, result not searched again", "aaaa", "aa", "a", all, "aa"},
      {"inserted text not searched again", "aba", "a", "aa", all, "aabaa"},
      {"case folded, text between kept", "a TEST and a test", "Test", "X", both, "a X and a X"},
      {"exact without folding", "a TEST and a test", "test", "X", all, "a TEST and a X"},
      {"the example line", "This is a test", "Test", "Replaced", fold, "This is a Replaced"},
      {"needle repeating its start", "aaab", "aab", "X", 0, "aX"},
      {"needle repeating its start 2", "ababac", "abac", "X", 0, "abX"},
      {"empty find text", "abc", "", "X", both, "abc"},
      {"empty line", "", "a", "X", both, ""},
      {"needle longer than line", "ab", "abc", "X", both, "ab"},
      {"empty replacement deletes", "test", "test", "", 0, ""},
      {"high bytes exact", "\xE9t\xC9", "\xC9", "E", all, "\xE9tE"},
      {"accented letters fold", "\xE9t\xC9", "\xC9", "E", both, "EtE"},
      {"y diaeresis folds to its capital", "\xFF", "\x9F", "Y", fold, "Y"},
      {"NUL ends the searched part", std::string("ab\0ab", 5), "ab", "X", all,
       std::string("X\0ab", 4)},
      {"match may end just before NUL", std::string("ab\0", 3), "ab", "X", 0,
       std::string("X\0", 2)},
  };
  for (const ReplaceCase& c : cases) {
    EXPECT_EQ(ReplaceInLine(c.line, c.find, c.replace, c.flags, cp), c.expected) << c.name;
    EXPECT_EQ(ReferenceReplace(c.line, c.find, c.replace, c.flags, cp), c.expected) << c.name;
  }
}

// Lines of 0 to 100 bytes reach the vector loop of the caseless search (an ASCII find text under
// IgnoreCase) as well as its byte loop, and the exact search.
TEST(ReplaceInLineTest, MatchesReferenceOnRandomLines) {
  const CodePage& cp = CodePage::ByName("WINDOWS-1252");
  // A fixed seed makes a failing round come back on every run.
  unsigned seed = 12345;
  const auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
  // The four ASCII letters must stay first, since a find alphabet of 4 draws from them alone.
  const char alphabet[] = {'a', 'A', 'b', 'B', '\xE9', '\xC9', ' '};
  for (int round = 0; round < 6000; ++round) {
    std::string line, find;
    for (unsigned n = next() % 101; n > 0; --n) line += alphabet[next() % sizeof alphabet];
    // Mostly ASCII find texts, of one to five bytes.
    const unsigned find_alphabet = next() % 4 == 0 ? sizeof alphabet : 4;
    for (unsigned n = 1 + next() % 5; n > 0; --n) find += alphabet[next() % find_alphabet];
    // Draws of 0 to 3 cover every mix of the two flags only while these are the two lowest bits.
    const TReplaceFlags flags = static_cast<TReplaceFlags>(next() % 4);
    ASSERT_EQ(ReplaceInLine(line, find, "<>", flags, cp),
              ReferenceReplace(line, find, "<>", flags, cp))
        << "line '" << line << "' find '" << find << "' flags " << int(flags);
  }
}

// The find text in another letter case at every place across the 16- and 32-byte steps of the
// vector loop, ending the line or not, behind a near miss that only the bytes between the first
// and the last tell apart.
TEST(ReplaceInLineTest, IgnoreCaseFindsTheTextAtEveryPlace) {
  const CodePage& cp = CodePage::ByName("WINDOWS-1252");
  // A near miss keeps the length, the first and the last letter: "tEXt" differs from "Test" in its
  // third byte alone.
  const struct {
    std::string find, occurrence, near_miss;
  } rows[] = {
      {"Test", "tEST", "tEXt"},
      {"kestrel_needle", "KESTREL_Needle", "kestrel_neeXle"},
      {"abcdefghijklmnopqrstuvwxyz0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
       "abcdefghijklmnopqrstuvwxyz012345x789"},
  };
  for (const auto& row : rows) {
    for (std::size_t place = 0; place <= 70; ++place) {
      for (const std::string tail : {"", "y", "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"}) {
        const std::string lines[] = {
            std::string(place, 'x') + row.occurrence + tail,
            row.near_miss + std::string(place, 'x') + row.occurrence + tail,
            std::string(place, 'x') + row.occurrence + row.occurrence + tail,
        };
        for (const std::string& line : lines) {
          for (TReplaceFlags flags :
               {TReplaceFlags{kIgnoreCase}, TReplaceFlags{kIgnoreCase | kReplaceAll}}) {
            const std::string expected = ReferenceReplace(line, row.find, "<>", flags, cp);
            // If the reference found nothing, two unchanged lines would agree and prove nothing.
            ASSERT_NE(expected, line);
            ASSERT_EQ(ReplaceInLine(line, row.find, "<>", flags, cp), expected)
                << "line '" << line << "' flags " << int(flags);
          }
        }
      }
    }
  }
}

TEST(ReplaceInLineTest, DoubleByteMatchNeverStartsOnTrailByte) {
  const CodePage& cp = CodePage::ByName("CP932");
  // 0x83 0x41 is one character (katakana); its trail byte is the letter "A".
  const std::string line =
      "\x83\x41"
      "A";
  EXPECT_EQ(ReplaceInLine(line, "A", "x", kReplaceAll, cp), "\x83\x41x");
  EXPECT_EQ(ReplaceInLine(line, "a", "x", kReplaceAll | kIgnoreCase, cp), "\x83\x41x");
  // The only "A" byte here is a trail byte, so the line must come back whole.
  EXPECT_EQ(ReplaceInLine("\x83\x41", "A", "x", kReplaceAll, cp), "\x83\x41");
}

TEST(ReplaceInLineTest, ReportsWhereOccurrencesStood) {
  const CodePage& cp = CodePage::ByName("UTF-8");
  LineReplacer replacer("ab", "X", kReplaceAll, cp);
  std::string result;
  std::vector<Occurrence> where;
  EXPECT_TRUE(replacer.Replace("zabcab", result, &where));
  EXPECT_EQ(result, "zXcX");
  // Stops the test before a shorter vector is indexed.
  ASSERT_EQ(where.size(), 2u);
  // Offsets count in the line searched, with the end one past the match: "zabcab" has "ab" at 1 to
  // 3 and 4 to 6, though the second X stands at 3 in the result.
  EXPECT_EQ(where[0].begin, 1u);
  EXPECT_EQ(where[1].end, 6u);
  EXPECT_FALSE(replacer.Replace("none", result, &where));
}

}  // namespace
}  // namespace kestrawin
