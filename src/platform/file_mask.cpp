#include "platform/file_mask.h"
#include "platform/ascii_case.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/failure.h"

namespace kestrawin {

namespace {

constexpr int kMaxStarGroups = 30;

constexpr std::uint32_t UpperCode(std::uint32_t code) {
  return code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code;
}

// How a text splits into characters and what code each character has, for one code page.
class CharReader {
 public:
  explicit CharReader(const CodePage& code_page)
      : code_page_(&code_page), kind_(code_page.kind()) {}

  CodePage::Kind kind() const { return kind_; }

  // ASCII bytes are single characters in every code page this layer holds.
  std::size_t Length(std::string_view text, std::size_t pos) const {
    if (kind_ == CodePage::Kind::kSingleByte || static_cast<unsigned char>(text[pos]) < 0x80) {
      return 1;
    }
    return code_page_->CharLength(text, pos);
  }

  // The character code that ranges compare: the byte in a single-byte code page, the code point
  // in UTF-8 (an invalid byte b counts as U+DC00+b, as in UTF-16), lead << 8 | trail for a pair.
  std::uint32_t Code(std::string_view text, std::size_t pos, std::size_t length) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + pos);
    if (length == 1) {
      return kind_ == CodePage::Kind::kUtf8 && p[0] >= 0x80 ? 0xDC00u + p[0] : p[0];
    }
    if (kind_ == CodePage::Kind::kDoubleByte) return (std::uint32_t{p[0]} << 8) | p[1];
    std::uint32_t code = p[0] & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (p[i] & 0x3Fu);
    return code;
  }

  const CodePage& code_page() const { return *code_page_; }

 private:
  const CodePage* code_page_;
  CodePage::Kind kind_;
};

class CharSet {
 public:
  void Add(std::uint32_t low, std::uint32_t high) {
    for (std::uint32_t code = low; code <= high && code < 256; ++code) {
      small_[code >> 6] |= std::uint64_t{1} << (code & 63);
    }
    if (high >= 256) large_.emplace_back(low < 256 ? 256 : low, high);
  }
  void Negate() { negated_ = true; }

  // `code` is already ASCII upper-cased.
  bool Matches(std::uint32_t code) const { return Lists(code) != negated_; }

 private:
  bool Lists(std::uint32_t code) const {
    if (code < 256) return (small_[code >> 6] >> (code & 63)) & 1;
    for (const auto& [low, high] : large_) {
      if (code >= low && code <= high) return true;
    }
    return false;
  }

  std::array<std::uint64_t, 4> small_{};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> large_;
  bool negated_ = false;
};

enum class Op : std::uint8_t { kStar, kAnyChar, kChar, kSet };

struct Token {
  Op op;
  std::uint8_t length = 0;  // kChar: the character's byte length
  char bytes[4] = {};       // kChar: its bytes, an ASCII letter upper-cased
  std::uint32_t set = 0;    // kSet: index into the program's sets
};

enum class Shape {
  kNothing,   // the empty mask
  kAnything,  // "*"
  kLiteral,   // a name spelled out, with at most one "*" in it: "a.txt", "*.txt", "T*.txt"
  kGeneral,
};

}  // namespace

struct FileMask::Program {
  explicit Program(const CodePage& code_page) : reader(code_page) {}

  CharReader reader;
  std::vector<Token> tokens;
  std::vector<CharSet> sets;
  Shape shape = Shape::kGeneral;
  // kLiteral: the text before the "*" and after it, ASCII upper-cased; with no "*", all of it
  // is the prefix.
  bool has_star = false;
  std::string prefix;
  std::string suffix;

  bool Matches(std::string_view name) const;
  bool MatchesLiteral(std::string_view name) const;
  bool MatchesGeneral(std::string_view name) const;
  bool TokenMatches(const Token& token, std::string_view name, std::size_t pos,
                    std::size_t length) const;

  class Compiler;
};

class FileMask::Program::Compiler {
 public:
  Compiler(std::string_view mask, FileMask::Program& program)
      : mask_(mask), program_(program), reader_(program.reader) {}

  void Compile() {
    std::size_t pos = 0;
    while (pos < mask_.size()) pos = CompileAt(pos);
    ChooseShape();
  }

 private:
  [[noreturn]] void Fail(std::size_t pos) const {
    throw EMaskException(mask_, static_cast<int>(pos + 1));
  }

  bool IsAscii(std::size_t pos, char c) const { return pos < mask_.size() && mask_[pos] == c; }

  std::size_t CompileAt(std::size_t pos) {
    if (mask_[pos] == '*') {
      // "*" right after "*", or after a "?" dropped behind one, belongs to the same group.
      if (!after_star_) {
        if (++star_groups_ > kMaxStarGroups) Fail(pos);
        program_.tokens.push_back({Op::kStar});
        after_star_ = true;
      }
      return pos + 1;
    }
    if (mask_[pos] == '?') {
      if (!after_star_) program_.tokens.push_back({Op::kAnyChar});
      return pos + 1;
    }
    after_star_ = false;
    if (mask_[pos] == '[') return CompileSet(pos);
    const std::size_t length = reader_.Length(mask_, pos);
    Token token{Op::kChar};
    token.length = static_cast<std::uint8_t>(length);
    std::memcpy(token.bytes, mask_.data() + pos, length);
    if (length == 1) {
      token.bytes[0] = static_cast<char>(kAsciiUpper[static_cast<unsigned char>(token.bytes[0])]);
    }
    program_.tokens.push_back(token);
    return pos + length;
  }

  // A set from its "[" to its "]"; returns the position after the "]". A "-" right before the
  // "]" ("[a-]") ends no range: the character before it is listed and the "-" is dropped. A "-"
  // with no character of its own before it (first in the set, or right after a range) is a fault.
  std::size_t CompileSet(std::size_t open) {
    CharSet set;
    std::size_t pos = open + 1;
    if (IsAscii(pos, '!')) {
      set.Negate();
      ++pos;
    }
    bool lists_any = false;
    for (;;) {
      if (pos >= mask_.size()) Fail(mask_.size());
      if (mask_[pos] == ']') {
        if (!lists_any) Fail(pos);
        break;
      }
      if (mask_[pos] == '-') Fail(pos);
      const std::uint32_t low = TakeCode(pos);
      if (IsAscii(pos, '-') && !IsAscii(pos + 1, ']')) {
        ++pos;
        if (pos >= mask_.size()) Fail(mask_.size());
        const std::uint32_t high = TakeCode(pos);
        if (low <= high) {
          set.Add(low, high);
          lists_any = true;
        }
        continue;
      }
      if (IsAscii(pos, '-')) ++pos;  // "x-]"
      set.Add(low, low);
      lists_any = true;
    }
    program_.tokens.push_back({Op::kSet, 0, {}, static_cast<std::uint32_t>(program_.sets.size())});
    program_.sets.push_back(std::move(set));
    return pos + 1;
  }

  // The ASCII upper-cased code of the character at pos; moves pos past it.
  std::uint32_t TakeCode(std::size_t& pos) const {
    const std::size_t length = reader_.Length(mask_, pos);
    const std::uint32_t code = UpperCode(reader_.Code(mask_, pos, length));
    pos += length;
    return code;
  }

  // A character the byte comparisons of kLiteral can stand for: in UTF-8 a well-formed one,
  // whose bytes then split the same way in every name; in a double-byte code page none, since
  // whether a byte there is a trail byte depends on what comes before it.
  bool ComparesAsBytes(const Token& token) const {
    switch (reader_.kind()) {
      case CodePage::Kind::kSingleByte:
        return true;
      case CodePage::Kind::kUtf8:
        return token.length > 1 || static_cast<unsigned char>(token.bytes[0]) < 0x80;
      case CodePage::Kind::kDoubleByte:
        return false;
    }
    return false;
  }

  void ChooseShape() {
    const auto& tokens = program_.tokens;
    if (tokens.empty()) {
      program_.shape = Shape::kNothing;
      return;
    }
    if (tokens.size() == 1 && tokens[0].op == Op::kStar) {
      program_.shape = Shape::kAnything;
      return;
    }
    std::string* part = &program_.prefix;
    for (const Token& token : tokens) {
      if (token.op == Op::kStar && !program_.has_star) {
        program_.has_star = true;
        part = &program_.suffix;
      } else if (token.op == Op::kChar && ComparesAsBytes(token)) {
        part->append(token.bytes, token.length);
      } else {
        program_.shape = Shape::kGeneral;
        return;
      }
    }
    program_.shape = Shape::kLiteral;
  }

  std::string_view mask_;
  FileMask::Program& program_;
  const CharReader& reader_;
  int star_groups_ = 0;
  bool after_star_ = false;
};

namespace {

// Whether `text` equals `upper`, an ASCII upper-cased text, when its own ASCII letters are
// upper-cased as well.
bool EqualsUpper(std::string_view text, std::string_view upper) {
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (kAsciiUpper[static_cast<unsigned char>(text[i])] != static_cast<unsigned char>(upper[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool FileMask::Program::Matches(std::string_view name) const {
  switch (shape) {
    case Shape::kNothing:
      return false;
    case Shape::kAnything:
      return true;
    case Shape::kLiteral:
      return MatchesLiteral(name);
    case Shape::kGeneral:
      break;
  }
  return MatchesGeneral(name);
}

bool FileMask::Program::MatchesLiteral(std::string_view name) const {
  if (!has_star) return name.size() == prefix.size() && EqualsUpper(name, prefix);
  return name.size() >= prefix.size() + suffix.size() && EqualsUpper(name, prefix) &&
         EqualsUpper(name.substr(name.size() - suffix.size()), suffix);
}

bool FileMask::Program::TokenMatches(const Token& token, std::string_view name, std::size_t pos,
                                     std::size_t length) const {
  switch (token.op) {
    case Op::kAnyChar:
      return true;
    case Op::kChar:
      if (length != token.length) return false;
      if (length == 1) {
        return kAsciiUpper[static_cast<unsigned char>(name[pos])] ==
               static_cast<unsigned char>(token.bytes[0]);
      }
      return std::memcmp(name.data() + pos, token.bytes, length) == 0;
    case Op::kSet:
      return sets[token.set].Matches(UpperCode(reader.Code(name, pos, length)));
    case Op::kStar:
      break;
  }
  return false;
}

// Every token but "*" takes exactly one character, so on a mismatch it is enough to let the last
// "*" take one more character and go on from there: no earlier choice needs to be revisited.
bool FileMask::Program::MatchesGeneral(std::string_view name) const {
  const std::size_t token_count = tokens.size();
  std::size_t t = 0;
  std::size_t pos = 0;
  std::size_t star_token = token_count;  // none yet
  std::size_t star_pos = 0;
  while (pos < name.size()) {
    if (t < token_count && tokens[t].op == Op::kStar) {
      star_token = t++;
      star_pos = pos;
      continue;
    }
    const std::size_t length = reader.Length(name, pos);
    if (t < token_count && TokenMatches(tokens[t], name, pos, length)) {
      ++t;
      pos += length;
      continue;
    }
    if (star_token == token_count) return false;
    t = star_token + 1;
    star_pos += reader.Length(name, star_pos);
    pos = star_pos;
  }
  while (t < token_count && tokens[t].op == Op::kStar) ++t;
  return t == token_count;
}

FileMask FileMask::Compile(std::string_view mask, const CodePage& code_page) {
  auto program = std::make_unique<Program>(code_page);
  Program::Compiler(mask, *program).Compile();
  return FileMask(std::move(program));
}

bool FileMask::Matches(std::string_view name) const {
  return program_->Matches(name);
}

FileMask::FileMask(std::unique_ptr<Program> program) : program_(std::move(program)) {}
FileMask::FileMask(FileMask&&) noexcept = default;
FileMask& FileMask::operator=(FileMask&&) noexcept = default;
FileMask::~FileMask() = default;

}  // namespace kestrawin
