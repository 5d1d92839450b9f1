// The C library's searches (glibc's memmem and memrchr).
#include "platform/byte_search.h"

#include <string.h>

namespace kestrawin {

namespace {

// Below this many bytes a look for the needle's first byte, and a compare where it stands, comes
// cheaper than memmem's setting up (lines of text are mostly this short).
constexpr std::size_t kShortHaystack = 256;

std::size_t FindInShort(std::string_view haystack, std::string_view needle) {
  const char* const begin = haystack.data();
  const char* const last = begin + (haystack.size() - needle.size());  // the last start
  for (const char* at = begin; at <= last;) {
    const void* hit = memchr(at, static_cast<unsigned char>(needle.front()),
                             static_cast<std::size_t>(last - at) + 1);
    if (hit == nullptr) break;
    at = static_cast<const char*>(hit);
    if (memcmp(at + 1, needle.data() + 1, needle.size() - 1) == 0) {
      return static_cast<std::size_t>(at - begin);
    }
    ++at;
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t FindBytes(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return 0;
  if (needle.size() > haystack.size()) return std::string_view::npos;
  if (haystack.size() < kShortHaystack) return FindInShort(haystack, needle);
  const void* hit = memmem(haystack.data(), haystack.size(), needle.data(), needle.size());
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

std::size_t FindLastByte(std::string_view text, char byte) {
  if (text.empty()) return std::string_view::npos;
  const void* hit = memrchr(text.data(), static_cast<unsigned char>(byte), text.size());
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
}

}  // namespace kestrawin
