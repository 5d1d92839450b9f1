// Byte searches the engine runs on every block and line: the first occurrence of a byte string,
// and the last of one byte. Where the C library has fast ones (memmem, memrchr) they are used; on
// another system ours, in linear time whatever the bytes (the two-way algorithm).
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrawin {

// The position of the first occurrence of `needle` in `haystack`, or npos when there is none. An
// empty needle is found at 0; a needle longer than the haystack never.
std::size_t FindBytes(std::string_view haystack, std::string_view needle);

// The position of the last `byte` in `text`, or npos when there is none.
std::size_t FindLastByte(std::string_view text, char byte);

}  // namespace kestrawin
