// The C library's searches (glibc's memmem and memrchr).
#include "platform/byte_search.h"

#include <string.h>

namespace kestrawin {

std::size_t FindBytes(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return 0;
  if (needle.size() > haystack.size()) return std::string_view::npos;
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
