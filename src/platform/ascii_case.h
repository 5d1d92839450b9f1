// ASCII letter case, the one folding that masks, names and the change test use: the letters a to
// z and A to Z swap case, every other byte (letters with accents included) stays as it is.
#pragma once

#include <array>
#include <string_view>

namespace kestrawin {

constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// A table for loops over many bytes.
inline constexpr std::array<unsigned char, 256> kAsciiUpper = [] {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[b] = static_cast<unsigned char>(AsciiUpper(static_cast<char>(b)));
  }
  return table;
}();

// Whether `text` equals `upper` (a text with no letters a-z) when a-z in `text` count as A-Z: the
// one caseless compare of the program's own texts. Texts of different lengths are never equal.
constexpr bool EqualsUpperIgnoringAsciiCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (AsciiUpper(text[i]) != upper[i]) return false;
  }
  return true;
}

// Whether `text` begins with `upper_prefix` (written in upper case) when a-z count as A-Z.
constexpr bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view upper_prefix) {
  return text.size() >= upper_prefix.size() &&
         EqualsUpperIgnoringAsciiCase(text.substr(0, upper_prefix.size()), upper_prefix);
}

}  // namespace kestrawin
