// The one integer form that the settings file's numbers and yes/no values are read in. A text that
// is not exactly an integer of that form reads as no value at all, never as a partial number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrawin {

// Reads `text` as an integer: any number of leading blanks; an optional "+" or "-"; then either
// decimal digits with a value in -2147483648..2147483647, or one of the prefixes "$", "x", "X",
// "0x", "0X" and at least one hexadecimal digit with a value below 2^32, taken as a 32-bit two's
// complement pattern ("$FFFFFFFF" is -1) and negated after "-". Nothing may follow the digits.
// Anything else is no integer.
std::optional<std::int32_t> ParseProfileInteger(std::string_view text);

}  // namespace kestrawin
