#include "settings/profile_integer.h"

#include <cstddef>

namespace kestrawin {
namespace {

std::optional<unsigned> HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// Length of the hexadecimal prefix at the start of `text`, or 0 when there is none.
std::size_t HexPrefixLength(std::string_view text) {
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) return 1;
  if (text.starts_with("0x") || text.starts_with("0X")) return 2;
  return 0;
}

// The 32-bit pattern of the hexadecimal digits, when all of `digits` are hex digits and there are
// some, with a value below 2^32.
std::optional<std::uint32_t> HexPattern(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    std::optional<unsigned> digit = HexDigitValue(c);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The magnitude of the decimal digits, when all of `digits` are decimal digits and there are some,
// up to the largest magnitude a signed 32-bit value can have (2^31).
std::optional<std::uint32_t> DecimalMagnitude(std::string_view digits) {
  constexpr std::uint64_t kLargestMagnitude = 2147483648u;
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > kLargestMagnitude) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::int32_t FromPattern(std::uint32_t pattern) {
  return static_cast<std::int32_t>(pattern);
}

}  // namespace

std::optional<std::int32_t> ParseProfileInteger(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first);

  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }

  if (std::size_t prefix = HexPrefixLength(text); prefix != 0) {
    std::optional<std::uint32_t> pattern = HexPattern(text.substr(prefix));
    if (!pattern) return std::nullopt;
    // Negation wraps in 32 bits, as the pattern does: "-$80000000" stays -2147483648.
    return FromPattern(negative ? 0u - *pattern : *pattern);
  }

  std::optional<std::uint32_t> magnitude = DecimalMagnitude(text);
  if (!magnitude) return std::nullopt;
  if (negative) return FromPattern(0u - *magnitude);
  if (*magnitude > 2147483647u) return std::nullopt;
  return FromPattern(*magnitude);
}

}  // namespace kestrawin
