#include "platform/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace kestrawin {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kNone = std::string_view::npos;

TEST(ByteSearchTest, ShapesThatHandWrittenSearchesGetWrong) {
  const struct {
    std::string_view haystack;
    std::string_view needle;
    std::size_t at;
  } cases[] = {
      {"aaab", "aab", 1},  // the needle repeats its own start
      {"ababac", "abac", 2},
      {"abababab", "babab", 1},  // a periodic needle in periodic text
      {"xxabcabcabd", "abcabd", 5},
      {"abc", "", 0},
      {"", "", 0},
      {"", "a", kNone},
      {"ab", "abc", kNone},  // longer than the haystack
      {"abc", "abc", 0},
      {"abcab", "cab", 2},  // ends the haystack
      {"ab\0cd\0e"sv, "d\0e"sv, 4},
      {"\x80\xff\xfe", "\xff\xfe", 1},  // bytes above 0x7F are no negative numbers
      {"a\xe9", "\xc9", kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindBytes(c.haystack, c.needle), c.at) << c.haystack << " / " << c.needle;
  }
}

// Small alphabets make the repeats and near misses that the periodic cases are made of.
TEST(ByteSearchTest, AgreesWithAPlainSearchOnRandomText) {
  std::mt19937 random(20260105);
  for (const int letters : {2, 3, 256}) {
    const auto letter = [&] {
      return static_cast<char>(letters == 256 ? random() : 'a' + random() % letters);
    };
    for (int run = 0; run < 4000; ++run) {
      std::string haystack(random() % 200, '\0');
      for (char& c : haystack) c = letter();
      std::string needle;
      if (!haystack.empty() && random() % 2 == 0) {
        const std::size_t from = random() % haystack.size();
        needle = haystack.substr(from, 1 + random() % 40);
      } else {
        needle.resize(random() % 12);
        for (char& c : needle) c = letter();
      }
      ASSERT_EQ(FindBytes(haystack, needle), haystack.find(needle)) << haystack << " / " << needle;
      const char byte = letter();
      ASSERT_EQ(FindLastByte(haystack, byte), haystack.rfind(byte)) << haystack;
    }
  }
}

TEST(ByteSearchTest, LastByte) {
  EXPECT_EQ(FindLastByte("a\nb\nc", '\n'), 3u);
  EXPECT_EQ(FindLastByte("abc", '\n'), kNone);
  EXPECT_EQ(FindLastByte("", '\n'), kNone);
  EXPECT_EQ(FindLastByte("\n", '\n'), 0u);
  EXPECT_EQ(FindLastByte("\xff\x7f", '\xff'), 0u);
}

}  // namespace
}  // namespace kestrawin
