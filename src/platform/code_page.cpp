#include "platform/code_page.h"
#include "platform/ascii_case.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/code_page_system.h"
#include "platform/failure.h"

namespace kestrawin {

namespace {

using code_page_system::CharConverter;
using code_page_system::Decoding;

constexpr char32_t kNoChar = code_page_system::kNoCodePoint;
constexpr char16_t kByteCarrier = 0xDC00;  // a byte b that is no character travels as U+DC00+b
constexpr char kUnmappable = '?';

constexpr bool IsHighSurrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}
constexpr bool IsSurrogate(char32_t u) {
  return u >= 0xD800 && u <= 0xDFFF;
}

// Writes a conversion's output through a pointer into a string sized for the worst case up front;
// Finish cuts the string to what was written.
template <typename String>
class Writer {
 public:
  using Unit = typename String::value_type;
  Writer(String& out, std::size_t most) : out_(out) {
    out_.resize(most);
    at_ = out_.data();
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Put(Unit unit) { *at_++ = unit; }
  void Finish() { out_.resize(static_cast<std::size_t>(at_ - out_.data())); }
  char* Reserve(std::size_t count) requires std::is_same_v<Unit, char> {
    char* at = at_;
    at_ += count;
    return at;
  }

 private:
  String& out_;
  Unit* at_;
};

using Utf16Writer = Writer<std::u16string>;
using ByteWriter = Writer<std::string>;

void PutUtf16(Utf16Writer& out, char32_t cp) {
  if (cp < 0x10000) {
    out.Put(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.Put(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.Put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void PutByteCarrier(Utf16Writer& out, unsigned char byte) {
  out.Put(static_cast<char16_t>(kByteCarrier + byte));
}

bool IsByteCarrier(char32_t cp) {
  return cp >= kByteCarrier && cp <= kByteCarrier + 0xFF;
}

// Walks a UTF-16 text by code point. A proper surrogate pair gives its code point; a lone
// surrogate gives itself, so that a byte carrier (U+DC00..U+DCFF) can be told apart.
template <typename Visit>
void ForEachCodePoint(std::u16string_view text, Visit&& visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    visit(u);
  }
}

// Letters fold in pairs: a character takes an upper case only when that upper case's own lower
// case is the character again. So ς, µ, ı and ſ, whose upper cases Σ, Μ, I and S belong to σ, μ,
// i and s, stay as they are, as Windows has it; the C library's tables would fold them too, and
// the two systems would find different lines.
char32_t UnicodeUpper(char32_t cp) {
  if (cp < 0x80) return kAsciiUpper[cp];
  const char32_t upper = code_page_system::UnicodeUpper(cp);
  return upper != cp && code_page_system::UnicodeLower(upper) == cp ? upper : cp;
}

// ---- UTF-8 ---------------------------------------------------------------------------------

// Length of the well-formed UTF-8 sequence at p (1 to 4), or 0 when the bytes there are not one:
// overlong forms, encoded surrogates, code points above U+10FFFF and cut-off sequences are not.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < left && p[i] >= lo && p[i] <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
  if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  if (b >= 0xE1 && b <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
  if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

char32_t DecodeUtf8(const unsigned char* p, std::size_t length) {
  switch (length) {
    case 1:
      return p[0];
    case 2:
      return (char32_t{p[0] & 0x1Fu} << 6) | (p[1] & 0x3Fu);
    case 3:
      return (char32_t{p[0] & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
    default:
      return (char32_t{p[0] & 0x07u} << 18) | (char32_t{p[1] & 0x3Fu} << 12) |
             (char32_t{p[2] & 0x3Fu} << 6) | (p[3] & 0x3Fu);
  }
}

std::size_t Utf8Length(char32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  return 4;
}

// Writes the UTF-8 form of cp (Utf8Length(cp) bytes) at out.
void EncodeUtf8(char32_t cp, char* out) {
  auto put = [&](std::size_t i, char32_t bits) { out[i] = static_cast<char>(bits); };
  switch (Utf8Length(cp)) {
    case 1:
      put(0, cp);
      break;
    case 2:
      put(0, 0xC0 | (cp >> 6));
      put(1, 0x80 | (cp & 0x3F));
      break;
    case 3:
      put(0, 0xE0 | (cp >> 12));
      put(1, 0x80 | ((cp >> 6) & 0x3F));
      put(2, 0x80 | (cp & 0x3F));
      break;
    default:
      put(0, 0xF0 | (cp >> 18));
      put(1, 0x80 | ((cp >> 12) & 0x3F));
      put(2, 0x80 | ((cp >> 6) & 0x3F));
      put(3, 0x80 | (cp & 0x3F));
      break;
  }
}

// The upper case of cp when it is another character of the same UTF-8 length, else cp.
char32_t SameLengthUpper(char32_t cp) {
  const char32_t upper = UnicodeUpper(cp);
  if (upper == cp || IsSurrogate(upper) || upper > 0x10FFFF) return cp;
  return Utf8Length(upper) == Utf8Length(cp) ? upper : cp;
}

class Utf8CodePage final : public CodePage {
 public:
  explicit Utf8CodePage(std::string name) : name_(std::move(name)), bmp_upper_(0x10000) {
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      bmp_upper_[cp] = static_cast<char16_t>(IsSurrogate(cp) ? cp : SameLengthUpper(cp));
    }
  }

  std::string_view Name() const override { return name_; }
  Kind kind() const override { return Kind::kUtf8; }

  // Every byte gives at most one UTF-16 unit (four bytes give a surrogate pair).
  std::u16string ToUtf16(std::string_view bytes) const override {
    std::u16string text;
    Utf16Writer out(text, bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
      if (p[i] < 0x80) {
        out.Put(p[i++]);
        continue;
      }
      const std::size_t length = Utf8SequenceLength(p + i, n - i);
      if (length == 0) {
        PutByteCarrier(out, p[i++]);
        continue;
      }
      PutUtf16(out, DecodeUtf8(p + i, length));
      i += length;
    }
    out.Finish();
    return text;
  }

  // Every UTF-16 unit gives at most three bytes (a surrogate pair gives four).
  std::string FromUtf16(std::u16string_view text) const override {
    std::string bytes;
    ByteWriter out(bytes, text.size() * 3);
    ForEachCodePoint(text, [&](char32_t cp) {
      if (cp < 0x80) {
        out.Put(static_cast<char>(cp));
      } else if (IsByteCarrier(cp)) {
        out.Put(static_cast<char>(cp - kByteCarrier));
      } else if (IsSurrogate(cp)) {
        out.Put(kUnmappable);
      } else {
        EncodeUtf8(cp, out.Reserve(Utf8Length(cp)));
      }
    });
    out.Finish();
    return bytes;
  }

  void ToUpper(std::string& bytes) const override {
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
      if (p[i] < 0x80) {
        p[i] = kAsciiUpper[p[i]];
        ++i;
        continue;
      }
      const std::size_t length = Utf8SequenceLength(p + i, n - i);
      if (length == 0) {
        ++i;
        continue;
      }
      const char32_t cp = DecodeUtf8(p + i, length);
      const char32_t upper = cp < 0x10000 ? bmp_upper_[cp] : SameLengthUpper(cp);
      if (upper != cp) EncodeUtf8(upper, reinterpret_cast<char*>(p + i));
      i += length;
    }
  }

  std::size_t CharLength(std::string_view bytes, std::size_t pos) const override {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t length = Utf8SequenceLength(p + pos, bytes.size() - pos);
    return length == 0 ? 1 : length;
  }

 private:
  std::string name_;
  std::vector<char16_t> bmp_upper_;  // same-length upper case of every BMP code point
};

// ---- tables made through the system's converter --------------------------------------------

// Code point -> encoded value (a byte, or lead << 8 | trail), in 256-entry blocks made on use.
class ReverseMap {
 public:
  ReverseMap() : block_of_(0x110000 >> 8, -1) {}

  void Set(char32_t cp, std::uint16_t value) {
    std::int32_t& block = block_of_[cp >> 8];
    if (block < 0) {
      block = static_cast<std::int32_t>(blocks_.size());
      blocks_.emplace_back();
      blocks_.back().fill(-1);
    }
    blocks_[block][cp & 0xFF] = value;
  }

  // The value for cp, or -1 when the code page cannot hold it.
  std::int32_t Get(char32_t cp) const {
    if (cp > 0x10FFFF) return -1;
    const std::int32_t block = block_of_[cp >> 8];
    return block < 0 ? -1 : blocks_[block][cp & 0xFF];
  }

 private:
  std::vector<std::int32_t> block_of_;
  std::vector<std::array<std::int32_t, 256>> blocks_;
};

// The encoded value of the character cp when it exists and converts back to cp exactly.
std::int32_t RoundTripValue(const CharConverter& converter, char32_t cp) {
  const std::string bytes = converter.Encode(cp);
  if (bytes.empty() || bytes.size() > 2) return -1;
  if (converter.Decode(bytes).cp != cp) return -1;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  return bytes.size() == 1 ? b[0] : (b[0] << 8) | b[1];
}

// ---- single-byte code pages ----------------------------------------------------------------

class SingleByteCodePage final : public CodePage {
 public:
  // `chars[b]` is the character of byte b, or kNoChar when b is no character (or one that does
  // not convert back to b).
  SingleByteCodePage(std::string name, const std::array<char32_t, 256>& chars)
      : name_(std::move(name)), chars_(chars) {
    for (int b = 0; b < 256; ++b) {
      if (chars_[b] == kNoChar) continue;
      reverse_.Set(chars_[b], static_cast<std::uint16_t>(b));
      if (chars_[b] >= 0x10000) units_per_byte_ = 2;
    }
    for (int b = 0; b < 256; ++b) {
      upper_[b] = static_cast<unsigned char>(b);
      if (chars_[b] == kNoChar) continue;
      const std::int32_t upper = reverse_.Get(UnicodeUpper(chars_[b]));
      if (upper >= 0) upper_[b] = static_cast<unsigned char>(upper);
    }
  }

  std::string_view Name() const override { return name_; }
  Kind kind() const override { return Kind::kSingleByte; }

  std::u16string ToUtf16(std::string_view bytes) const override {
    std::u16string text;
    Utf16Writer out(text, bytes.size() * units_per_byte_);
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      const char32_t cp = chars_[b];
      if (cp == kNoChar) {
        PutByteCarrier(out, b);
      } else {
        PutUtf16(out, cp);
      }
    }
    out.Finish();
    return text;
  }

  std::string FromUtf16(std::u16string_view text) const override {
    std::string bytes;
    ByteWriter out(bytes, text.size());
    ForEachCodePoint(text, [&](char32_t cp) {
      if (IsByteCarrier(cp)) {
        out.Put(static_cast<char>(cp - kByteCarrier));
        return;
      }
      const std::int32_t value = IsSurrogate(cp) ? -1 : reverse_.Get(cp);
      out.Put(value < 0 ? kUnmappable : static_cast<char>(value));
    });
    out.Finish();
    return bytes;
  }

  void ToUpper(std::string& bytes) const override {
    for (char& c : bytes) c = static_cast<char>(upper_[static_cast<unsigned char>(c)]);
  }

  std::size_t CharLength(std::string_view, std::size_t) const override { return 1; }

 private:
  std::string name_;
  std::array<char32_t, 256> chars_;
  std::array<unsigned char, 256> upper_;
  ReverseMap reverse_;
  std::size_t units_per_byte_ = 1;  // 2 if a byte stands for a character beyond the BMP
};

// ---- double-byte code pages ----------------------------------------------------------------

// A code page of single bytes and lead-trail pairs. Lead bytes are those that iconv takes as the
// start of a longer sequence; trail bytes those that end at least one assigned pair. A lead byte
// followed by a trail byte is one character, two bytes long, even when the pair is unassigned or
// does not convert back to itself (it then travels as two byte carriers), so no search or case
// mapping ever takes its trail byte for a character; a lead byte followed by anything else, or by
// nothing, is an invalid byte.
class DoubleByteCodePage final : public CodePage {
 public:
  struct Tables {
    std::array<char32_t, 256> singles;             // kNoChar: not a character alone
    std::array<std::int16_t, 256> row_of;          // -1: not a lead byte
    std::vector<std::array<char32_t, 256>> pairs;  // per lead row, by trail byte
    std::array<bool, 256> is_trail;
  };

  DoubleByteCodePage(std::string name, Tables tables, const CharConverter& converter)
      : name_(std::move(name)), t_(std::move(tables)) {
    BuildReverse(converter);
    BuildUpper();
    for (const char32_t cp : t_.singles) {
      if (cp != kNoChar && cp >= 0x10000) units_per_byte_ = 2;
    }
  }

  std::string_view Name() const override { return name_; }
  Kind kind() const override { return Kind::kDoubleByte; }

  std::u16string ToUtf16(std::string_view bytes) const override {
    std::u16string text;
    Utf16Writer out(text, bytes.size() * units_per_byte_);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
      if (IsPairAt(p, n, i)) {
        const char32_t cp = t_.pairs[t_.row_of[p[i]]][p[i + 1]];
        if (cp == kNoChar) {
          PutByteCarrier(out, p[i]);
          PutByteCarrier(out, p[i + 1]);
        } else {
          PutUtf16(out, cp);
        }
        i += 2;
        continue;
      }
      const char32_t cp = t_.singles[p[i]];
      if (cp == kNoChar) {
        PutByteCarrier(out, p[i]);
      } else {
        PutUtf16(out, cp);
      }
      ++i;
    }
    out.Finish();
    return text;
  }

  std::string FromUtf16(std::u16string_view text) const override {
    std::string bytes;
    ByteWriter out(bytes, text.size() * 2);
    ForEachCodePoint(text, [&](char32_t cp) {
      if (IsByteCarrier(cp)) {
        out.Put(static_cast<char>(cp - kByteCarrier));
        return;
      }
      const std::int32_t value = IsSurrogate(cp) ? -1 : reverse_.Get(cp);
      if (value < 0) {
        out.Put(kUnmappable);
      } else if (value > 0xFF) {
        out.Put(static_cast<char>(value >> 8));
        out.Put(static_cast<char>(value & 0xFF));
      } else {
        out.Put(static_cast<char>(value));
      }
    });
    out.Finish();
    return bytes;
  }

  void ToUpper(std::string& bytes) const override {
    auto* p = reinterpret_cast<unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
      if (IsPairAt(p, n, i)) {
        const std::uint16_t upper = pair_upper_[t_.row_of[p[i]]][p[i + 1]];
        if (upper != 0) {
          p[i] = static_cast<unsigned char>(upper >> 8);
          p[i + 1] = static_cast<unsigned char>(upper & 0xFF);
        }
        i += 2;
      } else {
        p[i] = single_upper_[p[i]];
        ++i;
      }
    }
  }

  std::size_t CharLength(std::string_view bytes, std::size_t pos) const override {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return IsPairAt(p, bytes.size(), pos) ? 2 : 1;
  }

 private:
  bool IsPairAt(const unsigned char* p, std::size_t n, std::size_t i) const {
    return t_.row_of[p[i]] >= 0 && i + 1 < n && t_.is_trail[p[i + 1]];
  }

  // Only characters that convert back to the very same bytes go into the reverse map, so that
  // FromUtf16 writes the canonical form (as iconv does) and ToUtf16 marks the others as bytes.
  void BuildReverse(const CharConverter& converter) {
    for (int b = 0; b < 256; ++b) {
      const char32_t cp = t_.singles[b];
      if (cp == kNoChar) continue;
      if (RoundTripValue(converter, cp) == b) {
        reverse_.Set(cp, static_cast<std::uint16_t>(b));
      } else {
        t_.singles[b] = kNoChar;
      }
    }
    for (int lead = 0; lead < 256; ++lead) {
      if (t_.row_of[lead] < 0) continue;
      auto& row = t_.pairs[t_.row_of[lead]];
      for (int trail = 0; trail < 256; ++trail) {
        const char32_t cp = row[trail];
        if (cp == kNoChar) continue;
        const int value = (lead << 8) | trail;
        if (RoundTripValue(converter, cp) == value) {
          reverse_.Set(cp, static_cast<std::uint16_t>(value));
        } else {
          row[trail] = kNoChar;
        }
      }
    }
  }

  void BuildUpper() {
    for (int b = 0; b < 256; ++b) {
      single_upper_[b] = static_cast<unsigned char>(b);
      if (t_.singles[b] == kNoChar) continue;
      const std::int32_t upper = reverse_.Get(UnicodeUpper(t_.singles[b]));
      if (upper >= 0 && upper <= 0xFF) single_upper_[b] = static_cast<unsigned char>(upper);
    }
    pair_upper_.resize(t_.pairs.size());
    for (std::size_t row = 0; row < t_.pairs.size(); ++row) {
      pair_upper_[row].fill(0);
      for (int trail = 0; trail < 256; ++trail) {
        const char32_t cp = t_.pairs[row][trail];
        if (cp == kNoChar) continue;
        const char32_t upper_cp = UnicodeUpper(cp);
        if (upper_cp == cp) continue;
        const std::int32_t upper = reverse_.Get(upper_cp);
        if (upper > 0xFF) pair_upper_[row][trail] = static_cast<std::uint16_t>(upper);
      }
    }
  }

  std::string name_;
  Tables t_;
  ReverseMap reverse_;
  std::array<unsigned char, 256> single_upper_;
  std::vector<std::array<std::uint16_t, 256>> pair_upper_;  // 0: the pair stays
  std::size_t units_per_byte_ = 1;  // 2 if a single byte stands for a character beyond the BMP
};

// ---- construction --------------------------------------------------------------------------

// A byte that the system decodes as the C1 control of its own number (0x81 as U+0081) is taken
// as no character: that is how Windows fills the places its code pages leave undefined (the five
// of windows-1252, for one), where iconv calls the byte invalid. Either way the byte comes back
// as it was; this way it does so as a byte carrier on every system, and no text ever holds a C1
// control.
bool IsC1ControlOfByte(char32_t cp, int byte) {
  return byte >= 0x80 && byte <= 0x9F && cp == static_cast<char32_t>(byte);
}

bool IsUtf8Name(std::string_view name) {
  std::string folded;
  for (const char c : name) {
    if (c != '-' && c != '_')
      folded += static_cast<char>(kAsciiUpper[static_cast<unsigned char>(c)]);
  }
  return folded == "UTF8";
}

std::unique_ptr<CodePage> MakeSingleByte(const std::string& name, const CharConverter& converter,
                                         const std::array<char32_t, 256>& singles) {
  std::array<char32_t, 256> chars;
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = singles[b];
    chars[b] = cp != kNoChar && RoundTripValue(converter, cp) == b ? cp : kNoChar;
  }
  return std::make_unique<SingleByteCodePage>(name, chars);
}

std::unique_ptr<CodePage> MakeDoubleByte(const std::string& name, const CharConverter& converter,
                                         const std::array<char32_t, 256>& singles,
                                         const std::vector<int>& lead_candidates) {
  DoubleByteCodePage::Tables tables;
  tables.singles = singles;
  tables.row_of.fill(-1);
  tables.is_trail.fill(false);
  char pair[2];
  for (const int lead : lead_candidates) {
    std::array<char32_t, 256> row;
    pair[0] = static_cast<char>(lead);
    for (int trail = 0; trail < 256; ++trail) {
      pair[1] = static_cast<char>(trail);
      const code_page_system::Decoded decoded = converter.Decode(std::string_view(pair, 2));
      // A lead and a trail that still need more bytes: a code page of longer sequences.
      if (decoded.result == Decoding::kIncomplete) code_page_system::RaiseUnsupported(name);
      row[trail] = decoded.cp;
      if (decoded.cp != kNoChar) tables.is_trail[trail] = true;
    }
    tables.row_of[lead] = static_cast<std::int16_t>(tables.pairs.size());
    tables.pairs.push_back(row);
  }
  return std::make_unique<DoubleByteCodePage>(name, std::move(tables), converter);
}

std::unique_ptr<CodePage> MakeCodePage(const std::string& name) {
  if (IsUtf8Name(name)) return std::make_unique<Utf8CodePage>(name);
  const std::unique_ptr<CharConverter> converter = code_page_system::OpenCharConverter(name);
  if (converter == nullptr) throw Exception("Unknown code page " + name);

  std::array<char32_t, 256> singles;
  std::vector<int> lead_candidates;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const code_page_system::Decoded decoded = converter->Decode(std::string_view(&byte, 1));
    singles[b] = IsC1ControlOfByte(decoded.cp, b) ? kNoChar : decoded.cp;
    if (decoded.result == Decoding::kIncomplete) {
      // ASCII bytes that open sequences: a wide or shift-state encoding, not an 8-bit one.
      if (b < 0x80) code_page_system::RaiseUnsupported(name);
      lead_candidates.push_back(b);
    }
  }
  if (lead_candidates.empty()) return MakeSingleByte(name, *converter, singles);
  return MakeDoubleByte(name, *converter, singles, lead_candidates);
}

}  // namespace

namespace code_page_system {

void RaiseUnsupported(const std::string& name) {
  throw Exception("Unsupported code page " + name);
}

}  // namespace code_page_system

const CodePage& CodePage::ByName(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<CodePage>, std::less<>> made;
  const std::lock_guard<std::mutex> lock(mutex);
  auto found = made.find(name);
  if (found == made.end()) {
    std::string key(name);
    std::unique_ptr<CodePage> page = MakeCodePage(key);
    found = made.emplace(std::move(key), std::move(page)).first;
  }
  return *found->second;
}

// A locale whose character set this layer cannot hold (one of sequences longer than two bytes)
// falls back to ASCII: every other byte is then carried unchanged and never folded.
const CodePage& CodePage::System() {
  static const CodePage& system = []() -> const CodePage& {
    try {
      const std::string name = code_page_system::SystemCodePageName();
      return ByName(name.empty() ? "ANSI_X3.4-1968" : name);
    } catch (const Exception&) {
      return ByName("ANSI_X3.4-1968");
    }
  }();
  return system;
}

}  // namespace kestrawin
