/*
 * Checks which texts ParseProfileInteger takes as a 32-bit integer: leading spaces, at most one
 * sign, then decimal digits, or hexadecimal ones after "$", "x" or "0x" in either case. Any other
 * text gives no value.
 */
#include "settings/profile_integer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kestrawin {
namespace {

TEST(SettingsIntegerTest, ReadsOnlyTheOneIntegerForm) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> value;
  };
  // Hexadecimal digits may fill all 32 bits and are read as two's complement, so "$FFFFFFFF" is
  // -1, while decimal "2147483648" is out of range. The lowest value is written as -2147483647 - 1
  // because 2147483648 does not fit an int.
  const Case cases[] = {
      {"7", 7},
      {" 7", 7},
      {"   -12", -12},
      {"+7", 7},
      {"-5", -5},
      {"007", 7},
      {"$1", 1},
      {"0x1", 1},
      {"x1", 1},
      {"X1f", 31},
      {"0Xff", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"-$1", -1},
      {"-0x10", -16},
      {"-$80000000", -2147483647 - 1},
      {"$000000001", 1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"1x", std::nullopt},
      {"7 ", std::nullopt},
      {"\t7", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"True", std::nullopt},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"-$", std::nullopt},
      {"$G", std::nullopt},
      {"00x1", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseProfileInteger(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace kestrawin
