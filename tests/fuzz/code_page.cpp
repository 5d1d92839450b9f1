// Fuzzes the code pages' conversions: any bytes must come back unchanged from UTF-16 (a byte that
// is no character travels as a lone surrogate), and upper-casing must keep every character's byte
// length, so that a position in an upper-cased line is the same position in the line itself, and
// must map a to z to A to Z.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/code_page.h"

namespace {

using kestrawin::CodePage;

[[noreturn]] void Fail(const char* what, const CodePage& page, const std::string& bytes) {
  std::fprintf(stderr, "code_page: %s in %.*s for %zu bytes:", what,
               static_cast<int>(page.Name().size()), page.Name().data(), bytes.size());
  for (unsigned char b : bytes) std::fprintf(stderr, " %02X", b);
  std::fprintf(stderr, "\n");
  std::abort();
}

const CodePage& PickCodePage(unsigned choice) {
  static const char* const kNames[] = {"UTF-8", "WINDOWS-1252", "WINDOWS-1251", "CP932", "CP936"};
  return CodePage::ByName(kNames[choice % std::size(kNames)]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const CodePage& page = PickCodePage(data[0]);
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (page.FromUtf16(page.ToUtf16(bytes)) != bytes) Fail("no exact round trip", page, bytes);

  const std::string upper = page.UpperCase(bytes);
  if (upper.size() != bytes.size()) Fail("upper case changed the length", page, bytes);
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t length = page.CharLength(bytes, pos);
    if (length == 0 || pos + length > bytes.size())
      Fail("a character length is wrong", page, bytes);
    if (page.CharLength(upper, pos) != length) Fail("upper case changed a character", page, bytes);
    if (length == 1 && bytes[pos] >= 'a' && bytes[pos] <= 'z' &&
        upper[pos] != bytes[pos] - 'a' + 'A') {
      Fail("an ASCII letter was not upper-cased", page, bytes);
    }
    pos += length;
  }
  return 0;
}
