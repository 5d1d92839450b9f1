// The 8-bit code page in which all of the program's text is held: the system's (on POSIX, the
// character set of the locale; on Windows, the ANSI code page) or one named for tests. Conversions
// to and from UTF-16 are exact round trips: a byte that is not a valid character is carried as a
// lone surrogate and comes back as it was. Upper-casing keeps the byte length of every character.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kestrawin {

class CodePage {
 public:
  enum class Kind { kSingleByte, kUtf8, kDoubleByte };

  virtual ~CodePage() = default;

  // The system's code page, made once (on POSIX the locale's character set: UTF-8 under a UTF-8
  // locale; on Windows the ANSI code page of GetACP, "CP1252" say; under the C locale, and for a
  // character set this class cannot hold, ASCII, in which the bytes 0x80 to 0xFF are no
  // characters).
  static const CodePage& System();
  // A code page by its iconv name ("UTF-8", "WINDOWS-1252", "CP932", ...; on Windows the same
  // names, mapped onto its code page numbers), made once per name and kept for the life of the
  // program. Raises Exception("Unknown code page <name>") when there is
  // none of that name, and Exception("Unsupported code page <name>") for one that is neither
  // UTF-8 nor made of single bytes and lead-trail pairs (UTF-16, GB18030, EUC-JP, ISO-2022-JP).
  static const CodePage& ByName(std::string_view name);

  virtual std::string_view Name() const = 0;
  virtual Kind kind() const = 0;

  // A byte that is no character here (also each byte of a cut-off sequence, both bytes of a
  // double-byte pair that is unassigned or would not convert back to itself, and a single byte
  // that the system decodes as the C1 control of its own number, 0x81 as U+0081, which is how
  // Windows fills the places its code pages leave undefined) becomes the lone
  // surrogate U+DC00+byte; FromUtf16 writes every U+DC00..U+DCFF back as its byte, so
  // FromUtf16(ToUtf16(b)) == b for every byte string b. UTF-8 is decoded strictly: no overlong
  // forms, no encoded surrogates, nothing above U+10FFFF. FromUtf16 writes "?" for a character
  // the code page cannot hold and for any other lone surrogate.
  virtual std::u16string ToUtf16(std::string_view bytes) const = 0;
  virtual std::string FromUtf16(std::u16string_view text) const = 0;

  // The system's upper-case mapping, in place: each character becomes its Unicode upper case when
  // that is one character of the same byte length in this code page whose own lower case is the
  // character again, else it stays. Invalid bytes stay. In windows-1252: a->A, é->É, ÿ->Ÿ; µ and
  // ß stay (µ's upper case Μ is μ's, and is not in the code page either).
  virtual void ToUpper(std::string& bytes) const = 0;
  std::string UpperCase(std::string_view bytes) const {
    std::string copy(bytes);
    ToUpper(copy);
    return copy;
  }

  // Byte length (>= 1) of the character that begins at bytes[pos] (pos < bytes.size()); an
  // invalid or cut-off sequence counts as one byte. In a double-byte code page a lead byte
  // followed by a trail byte counts 2, assigned or not. At an ASCII byte it is always 1.
  virtual std::size_t CharLength(std::string_view bytes, std::size_t pos) const = 0;
  // Whether a character can begin on the second byte of another: true only for double-byte code
  // pages, where a search must check each match's start with CharLength from a known boundary.
  bool HasTrailBytes() const { return kind() == Kind::kDoubleByte; }
};

}  // namespace kestrawin
