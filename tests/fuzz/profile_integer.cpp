// Fuzzes the integer form of the settings file against a reference written from the rule as it
// reads: leading blanks, an optional sign, then decimal digits in the 32-bit signed range or a
// hexadecimal prefix ("$", "x", "X", "0x", "0X") with at least one hex digit below 2^32, taken as
// a 32-bit pattern and negated after "-"; nothing after the digits. The reference works on the
// digits as text (no arithmetic until the value is known to fit), the code under test does not.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "settings/profile_integer.h"

namespace {

bool AllOf(const std::string& text, const char* alphabet) {
  return !text.empty() && text.find_first_not_of(alphabet) == std::string::npos;
}

std::string WithoutLeadingZeros(const std::string& digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// Whether the decimal digits `a` stand for a number not above the decimal digits `b` (both
// without leading zeros).
bool NotAbove(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a <= b;
}

std::optional<std::int32_t> Reference(std::string text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::nullopt;
  text.erase(0, first);
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.erase(0, 1);
  }
  std::size_t prefix = 0;
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
    prefix = 2;
  } else if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
    prefix = 1;
  }
  if (prefix != 0) {
    const std::string digits = text.substr(prefix);
    if (!AllOf(digits, "0123456789abcdefABCDEF")) return std::nullopt;
    const std::string significant = WithoutLeadingZeros(digits);
    if (significant.size() > 8) return std::nullopt;
    const std::uint32_t pattern = static_cast<std::uint32_t>(std::stoul(significant, nullptr, 16));
    return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
  }
  if (!AllOf(text, "0123456789")) return std::nullopt;
  const std::string significant = WithoutLeadingZeros(text);
  if (!NotAbove(significant, negative ? "2147483648" : "2147483647")) return std::nullopt;
  const long long magnitude = std::stoll(significant);
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Reference(text);
  const std::optional<std::int32_t> got = kestrawin::ParseProfileInteger(text);
  if (got != expected) {
    std::fprintf(stderr, "profile_integer: '%s' read as %s, the rule gives %s\n", text.c_str(),
                 got ? std::to_string(*got).c_str() : "no integer",
                 expected ? std::to_string(*expected).c_str() : "no integer");
    std::abort();
  }
  // What the settings save writes for a value reads back as that value.
  if (got && kestrawin::ParseProfileInteger(std::to_string(*got)) != got) {
    std::fprintf(stderr, "profile_integer: %d does not read back\n", *got);
    std::abort();
  }
  return 0;
}
