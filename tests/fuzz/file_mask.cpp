// Fuzzes the mask compiler and matcher against a plain reference: the mask split into characters
// and parsed left to right, and a recursive match that tries every run for each "*". A mask the
// reference finds invalid must raise EMaskException with the same position, and nothing else; a
// valid one must compile and give the reference's answer for every name.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/failure.h"
#include "platform/file_mask.h"

namespace {

using kestrawin::CodePage;

constexpr int kMaxStarGroups = 30;

[[noreturn]] void Fail(const char* what, const std::string& mask, const std::string& name = "") {
  std::fprintf(stderr, "file_mask: %s\n  mask: '%s'\n  name: '%s'\n", what, mask.c_str(),
               name.c_str());
  std::abort();
}

std::uint32_t AsciiUpper(std::uint32_t code) {
  return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}

struct Char {
  std::string bytes;
  std::size_t at;  // byte offset in its text
};

std::vector<Char> SplitChars(const std::string& text, const CodePage& page) {
  std::vector<Char> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = page.CharLength(text, pos);
    chars.push_back({text.substr(pos, length), pos});
    pos += length;
  }
  return chars;
}

// The code a range compares: the byte in a single-byte code page, else the character's code
// point as the code page converts it (a byte that is no character is carried as U+DC00 + byte).
std::uint32_t CodeOf(const std::string& bytes, const CodePage& page) {
  if (page.kind() == CodePage::Kind::kSingleByte) return static_cast<unsigned char>(bytes[0]);
  const std::u16string units = page.ToUtf16(bytes);
  if (units.size() == 2 && units[0] >= 0xD800 && units[0] <= 0xDBFF) {
    return 0x10000 + ((units[0] - 0xD800u) << 10) + (units[1] - 0xDC00u);
  }
  return units.empty() ? 0 : units[0];
}

struct Token {
  enum Kind { kStar, kAny, kLiteral, kSet };
  static Token Of(Kind kind, std::string literal = {}) {
    Token token;
    token.kind = kind;
    token.literal = std::move(literal);
    return token;
  }
  Kind kind = kLiteral;
  std::string literal;
  bool negated = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // upper-cased ends
};

struct Parsed {
  std::vector<Token> tokens;
  int fault = 0;  // 1-based position of the first fault, 0 when the mask is valid
};

// The mask, parsed character by character.
Parsed Parse(const std::string& mask, const CodePage& page) {
  const std::vector<Char> c = SplitChars(mask, page);
  const auto is = [&](std::size_t i, char ascii) {
    return i < c.size() && c[i].bytes.size() == 1 && c[i].bytes[0] == ascii;
  };
  const auto fault_at = [&](std::size_t i) {
    return static_cast<int>((i < c.size() ? c[i].at : mask.size()) + 1);
  };
  Parsed parsed;
  int groups = 0;
  bool after_star = false;  // the last token kept is a "*" (a "?" after it is dropped)
  for (std::size_t i = 0; i < c.size();) {
    if (is(i, '*')) {
      if (!after_star) {
        if (++groups > kMaxStarGroups) return {{}, fault_at(i)};
        parsed.tokens.push_back(Token::Of(Token::kStar));
        after_star = true;
      }
      ++i;
      continue;
    }
    if (is(i, '?')) {
      if (!after_star) parsed.tokens.push_back(Token::Of(Token::kAny));
      ++i;
      continue;
    }
    after_star = false;
    if (!is(i, '[')) {
      parsed.tokens.push_back(Token::Of(Token::kLiteral, c[i].bytes));
      ++i;
      continue;
    }
    // A set: single characters and ranges x-y up to "]". A "-" right before the "]" is dropped;
    // a "-" that has no character of its own before it is a fault.
    Token set = Token::Of(Token::kSet);
    ++i;
    if (is(i, '!')) {
      set.negated = true;
      ++i;
    }
    bool lists_any = false;
    for (;;) {
      if (i >= c.size()) return {{}, fault_at(i)};
      if (is(i, ']')) {
        if (!lists_any) return {{}, fault_at(i)};
        ++i;
        break;
      }
      if (is(i, '-')) return {{}, fault_at(i)};
      const std::uint32_t low = AsciiUpper(CodeOf(c[i].bytes, page));
      ++i;
      if (is(i, '-') && is(i + 1, ']')) {
        ++i;
      } else if (is(i, '-')) {
        ++i;
        if (i >= c.size()) return {{}, fault_at(i)};
        const std::uint32_t high = AsciiUpper(CodeOf(c[i].bytes, page));
        ++i;
        if (low <= high) {
          set.ranges.push_back({low, high});
          lists_any = true;
        }
        continue;
      }
      set.ranges.push_back({low, low});
      lists_any = true;
    }
    parsed.tokens.push_back(std::move(set));
  }
  return parsed;
}

bool IsAsciiLetter(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

bool SameChar(const std::string& mask_char, const std::string& name_char) {
  if (mask_char == name_char) return true;
  if (mask_char.size() != 1 || name_char.size() != 1) return false;
  const auto a = static_cast<unsigned char>(mask_char[0]);
  const auto b = static_cast<unsigned char>(name_char[0]);
  return IsAsciiLetter(a) && IsAsciiLetter(b) && AsciiUpper(a) == AsciiUpper(b);
}

class ReferenceMatch {
 public:
  ReferenceMatch(const std::vector<Token>& tokens, const std::string& name, const CodePage& page)
      : tokens_(tokens),
        name_(SplitChars(name, page)),
        page_(page),
        memo_((tokens.size() + 1) * (name_.size() + 1), kUnknown) {}

  bool Matches() { return !tokens_.empty() && Match(0, 0); }

 private:
  enum : char { kUnknown, kNo, kYes };

  bool Match(std::size_t t, std::size_t n) {
    char& known = memo_[t * (name_.size() + 1) + n];
    if (known == kUnknown) known = Compute(t, n) ? kYes : kNo;
    return known == kYes;
  }

  bool Compute(std::size_t t, std::size_t n) {
    if (t == tokens_.size()) return n == name_.size();
    const Token& token = tokens_[t];
    if (token.kind == Token::kStar) {
      for (std::size_t k = n; k <= name_.size(); ++k) {
        if (Match(t + 1, k)) return true;
      }
      return false;
    }
    if (n == name_.size()) return false;
    const std::string& ch = name_[n].bytes;
    bool ok = true;
    if (token.kind == Token::kLiteral) ok = SameChar(token.literal, ch);
    if (token.kind == Token::kSet) {
      const std::uint32_t code = AsciiUpper(CodeOf(ch, page_));
      bool listed = false;
      for (const auto& [low, high] : token.ranges) listed = listed || (low <= code && code <= high);
      ok = listed != token.negated;
    }
    return ok && Match(t + 1, n + 1);
  }

  const std::vector<Token>& tokens_;
  std::vector<Char> name_;
  const CodePage& page_;
  std::vector<char> memo_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const CodePage& page = CodePage::ByName(input.ConsumeBool() ? "UTF-8" : "WINDOWS-1252");
  const std::string mask = input.ConsumeRandomLengthString(96);
  const Parsed reference = Parse(mask, page);

  std::optional<kestrawin::FileMask> compiled;
  try {
    compiled.emplace(kestrawin::FileMask::Compile(mask, page));
  } catch (const kestrawin::EMaskException& fault) {
    if (reference.fault == 0) Fail("a valid mask was refused", mask, fault.Message());
    const std::string expected =
        "'" + mask + "' is an invalid mask at (" + std::to_string(reference.fault) + ")";
    if (fault.Message() != expected) Fail("wrong fault message", mask, fault.Message());
    return 0;
  }
  if (reference.fault != 0) Fail("an invalid mask was taken", mask);

  while (input.remaining_bytes() > 0) {
    const std::string name = input.ConsumeRandomLengthString(96);
    const bool expected = ReferenceMatch(reference.tokens, name, page).Matches();
    if (compiled->Matches(name) != expected) {
      Fail(expected ? "a matching name was refused" : "a name matched wrongly", mask, name);
    }
  }
  return 0;
}
