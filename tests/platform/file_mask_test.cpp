#include "platform/file_mask.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/failure.h"

namespace kestrawin {
namespace {

// The mask rules written down as plainly as possible: both texts split into characters, and a
// recursive walk that tries every run for each "*". Slow, and only for valid masks.
class ReferenceMatcher {
 public:
  explicit ReferenceMatcher(const CodePage& page) : page_(page) {}

  bool Matches(std::string_view mask, std::string_view name) const {
    return !mask.empty() && Match(Split(mask), 0, Split(name), 0);
  }

 private:
  using Chars = std::vector<std::string>;

  Chars Split(std::string_view text) const {
    Chars chars;
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t length = page_.CharLength(text, pos);
      chars.emplace_back(text.substr(pos, length));
      pos += length;
    }
    return chars;
  }

  static std::uint32_t AsciiUpper(std::uint32_t code) {
    return code >= 'a' && code <= 'z' ? code - 32 : code;
  }

  // The byte in a single-byte code page; the code point (or the byte carrier of an invalid byte)
  // in UTF-8; the two bytes as one number for a double-byte character.
  std::uint32_t Code(const std::string& c) const {
    if (page_.kind() == CodePage::Kind::kUtf8) {
      const std::u16string text = page_.ToUtf16(c);
      if (text.size() == 1) return text[0];
      return 0x10000 + ((text[0] - 0xD800u) << 10) + (text[1] - 0xDC00u);
    }
    std::uint32_t code = 0;
    for (const char b : c) code = (code << 8) | static_cast<unsigned char>(b);
    return code;
  }

  bool SameChar(const std::string& mask_char, const std::string& name_char) const {
    if (mask_char.size() == 1 && name_char.size() == 1 &&
        static_cast<unsigned char>(mask_char[0]) < 0x80) {
      return AsciiUpper(static_cast<unsigned char>(mask_char[0])) ==
             AsciiUpper(static_cast<unsigned char>(name_char[0]));
    }
    return mask_char == name_char;
  }

  bool Match(const Chars& m, std::size_t i, const Chars& n, std::size_t j) const {
    if (i == m.size()) return j == n.size();
    if (m[i] == "*") {
      std::size_t next = i + 1;
      while (next < m.size() && (m[next] == "*" || m[next] == "?")) ++next;
      for (std::size_t rest = j; rest <= n.size(); ++rest) {
        if (Match(m, next, n, rest)) return true;
      }
      return false;
    }
    if (j == n.size()) return false;
    if (m[i] == "?") return Match(m, i + 1, n, j + 1);
    if (m[i] == "[") {
      std::size_t k = i + 1;
      const bool negated = m[k] == "!";
      if (negated) ++k;
      const std::uint32_t code = AsciiUpper(Code(n[j]));
      bool listed = false;
      while (m[k] != "]") {
        const std::uint32_t low = AsciiUpper(Code(m[k]));
        if (m[k + 1] == "-" && m[k + 2] != "]") {
          listed |= low <= code && code <= AsciiUpper(Code(m[k + 2]));
          k += 3;
        } else {
          listed |= code == low;
          k += m[k + 1] == "-" ? 2 : 1;
        }
      }
      return listed != negated && Match(m, k + 1, n, j + 1);
    }
    return SameChar(m[i], n[j]) && Match(m, i + 1, n, j + 1);
  }

  const CodePage& page_;
};

struct MaskCase {
  const char* page;
  std::string mask;
  std::string name;
  bool matches;
};

std::string Repeat(std::string_view part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

TEST(FileMaskTest, MatchesByTheMaskRules) {
  const char* w = "WINDOWS-1252";
  const char* u = "UTF-8";
  const char* j = "CP932";
  const MaskCase cases[] = {
      {w, "T*.txt", "test.TXT", true},
      {w, "T*.txt", "T.txt", true},
      {w, "T*.txt", "Test.txt.bak", false},
      {w, "T*.txt", "atest.txt", false},
      {w, "*.*", "README", false},
      {w, "*.*", "a.b", true},
      {w, "*.*", ".", true},
      {w, "", "a", false},
      {w, "", "", false},
      {w, "*", "anything at all", true},
      {w, "*.txt", "notes.txt", true},
      {w, "*.TXT", ".txt", true},
      {w, "*.txt", "notes.txt1", false},
      {w, "*.txt", "txt", false},
      {w, "notes.txt", "NOTES.TXT", true},
      {w, "notes.txt", "notes.tx", false},
      {w, "ab*ba", "aba", false},  // prefix and suffix may not share a character
      {w, "ab*ba", "abba", true},
      {w, "a?c", "abc", true},
      {w, "a?c", "ac", false},
      {w, "a?c", "abbc", false},
      {w, "*?", "", true},  // the "?" after "*" is dropped
      {w, "a*?", "a", true},
      {w, "*??x", "x", true},
      {w, "*?*?", "", true},
      {w, "a?*", "a", false},
      {w, "?*", "", false},
      {w, "?*", "x", true},
      {w, "*a*b*c", "xxaxxbxxc", true},
      {w, "*a*b*c", "xxaxxcxxb", false},
      {w, Repeat("*a", 5) + "*b", Repeat("a", 25), false},
      {w, "[abc]", "B", true},
      {w, "[abc]", "d", false},
      {w, "[!abc]", "d", true},
      {w, "[!abc]", "A", false},
      {w, "[a-c]x", "Bx", true},
      {w, "[A-C]", "b", true},
      {w, "[!a-c]", "", false},
      {w, "[0-z]", "a", true},   // the range ends are upper-cased: "0" to "Z"
      {w, "[0-z]", "_", false},  // "_" lies above "Z"
      {w, "[a-]", "a", true},    // "-" before "]" is dropped
      {w, "[a-]", "-", false},
      {w, "[z-ab]", "b", true},  // a backwards range lists nothing, the rest of the set does
      {w, "[z-ab]", "m", false},
      {w, "[a!]", "!", true},
      {w, "[*]", "*", true},
      {w, "[*]", "x", false},
      {w, "[?]", "a", false},
      {w, "[[]", "[", true},
      {w, "a]", "a]", true},
      {w, "x[ab]*[!.]", "xb.doc", true},
      {w, "x[ab]*[!.]", "xb.", false},
      {w, "a;b", "a;b", true},
      {w, "a;b", "a", false},
      {w, "*.txt;*.doc", "a.txt", false},
      {w, "a b", "a b", true},
      {w, "a b", "ab", false},
      {w, "\xe9*", "\xc9t\xe9", false},  // é does not match É
      {w, "\xe9*", "\xe9t\xe9", true},
      {w, "[\xe0-\xff]", "\xe9", true},  // à-ÿ by byte
      {w, "[\xe0-\xff]", "\xc9", false},
      {u, "\xc3\xa9*", "\xc3\x89t\xc3\xa9", false},  // é does not match É
      {u, "\xc3\xa9*", "\xc3\xa9t\xc3\xa9", true},
      {u, "?", "\xc3\xa9", true},
      {u, "??", "\xc3\xa9", false},
      {u, "a?-", "a\xe2\x82\xac-", true},
      {u, "?", "\xf0\x9f\x98\x80", true},
      {u, "??", "\xc3(", true},  // an invalid byte is one character
      {u, "*\xc3\xa9", "caf\xc3\xa9", true},
      {u, "*\xa9", "caf\xc3\xa9", false},     // a lone byte is not the end of é
      {u, "caf\xc3*", "caf\xc3\xa9", false},  // nor its start
      {u, "caf\xc3*", "caf\xc3", true},
      {u, "[\xc3\xa0-\xc3\xbf]", "\xc3\xa9", true},  // à-ÿ by code point
      {u, "[\xc3\xa0-\xc3\xbf]", "\xc3\x89", false},
      {u, "[!a]", "\xc3\xa9", true},
      {u, "T*.txt", "t\xc3\xa9.TXT", true},
      {j, "*a", "\x83\x61", false},  // the trail byte is no "a"
      {j, "*A", "\x83\x61.a", true},
      {j, "?", "\x83\x61", true},
      {j, "??", "\x83\x61", false},
      {j, "\x83\x61*", "\x83\x61.txt", true},
      {j, "\x83*", "\x83\x61", false},
      {j, "*\x81\x5b", "x\x81\x5b", true},  // ー: its trail byte "[" opens no set
      {j, "\x82\x81", "\x82\x60", false},   // fullwidth ａ does not match Ａ
      {j, "[\x83\x61]", "\x83\x61", true},
      {j, "[\x83\x40-\x83\x96]", "\x83\x61", true},
      {j, "[\x83\x40-\x83\x96]", "a", false},
      {j, "a*.txt", "A\x83\x61.TXT", true},
      {w, Repeat("*a", 30), Repeat("a", 30), true},  // 30 groups of "*" are allowed
      {w, Repeat("*?*a", 30), Repeat("a", 30), true},
  };
  for (const MaskCase& c : cases) {
    const CodePage& page = CodePage::ByName(c.page);
    const FileMask mask = FileMask::Compile(c.mask, page);
    EXPECT_EQ(mask.Matches(c.name), c.matches)
        << c.page << " '" << c.mask << "' '" << c.name << "'";
    EXPECT_EQ(ReferenceMatcher(page).Matches(c.mask, c.name), c.matches)
        << "reference: " << c.page << " '" << c.mask << "' '" << c.name << "'";
  }
}

TEST(FileMaskTest, AgreesWithTheReferenceOnRandomMasks) {
  struct Alphabet {
    const char* page;
    std::vector<std::string> mask_parts;
    std::vector<std::string> name_parts;
  };
  const std::vector<std::string> common_mask = {"*", "*",     "?",    "a",    "B",
                                                ".", "[a-c]", "[!b]", "[b-]", "[c-a.]"};
  const std::vector<std::string> common_name = {"a", "A", "b", "B", "c", ".", "-"};
  const Alphabet alphabets[] = {
      {"WINDOWS-1252", {"\xe9", "\xc9", "[\xe0-\xff]"}, {"\xe9", "\xc9", "\x81"}},
      {"UTF-8", {"\xc3\xa9", "\xc3", "\xa9", "[\xc3\xa0-\xc3\xbf]"}, {"\xc3\xa9", "\xc3", "\xa9"}},
      {"CP932",
       {"\x83\x61", "\x83", "\x82\x81", "[\x83\x40-\x83\x96]"},
       {"\x83\x61", "\x83", "\x82\x81", "\x82\x60"}},
  };
  std::mt19937 random(7341);
  for (const Alphabet& alphabet : alphabets) {
    const CodePage& page = CodePage::ByName(alphabet.page);
    std::vector<std::string> mask_parts = common_mask;
    mask_parts.insert(mask_parts.end(), alphabet.mask_parts.begin(), alphabet.mask_parts.end());
    std::vector<std::string> name_parts = common_name;
    name_parts.insert(name_parts.end(), alphabet.name_parts.begin(), alphabet.name_parts.end());
    auto pick = [&](const std::vector<std::string>& parts, std::size_t most) {
      std::string text;
      for (std::size_t n = random() % (most + 1); n > 0; --n)
        text += parts[random() % parts.size()];
      return text;
    };
    for (int run = 0; run < 3000; ++run) {
      const std::string mask = pick(mask_parts, 6);
      const std::string name = pick(name_parts, 8);
      try {
        const FileMask compiled = FileMask::Compile(mask, page);
        ASSERT_EQ(compiled.Matches(name), ReferenceMatcher(page).Matches(mask, name))
            << alphabet.page << " '" << mask << "' '" << name << "'";
      } catch (const EMaskException&) {
        // A lone lead byte can take the "[" after it as its trail byte; such masks are invalid.
      }
    }
  }
}

struct InvalidMask {
  const char* page;
  std::string mask;
  int position;
};

TEST(FileMaskTest, InvalidMasksNameTheFaultsPosition) {
  const char* w = "WINDOWS-1252";
  const InvalidMask cases[] = {
      {w, "[abc", 5},  // never closed: one past the end
      {w, "[", 2},
      {w, "[!", 3},
      {w, "a[", 3},
      {w, "[a-", 4},
      {w, "*.[ch", 6},
      {w, "[]", 2},  // lists nothing: the closing "]"
      {w, "[!]", 3},
      {w, "x[]", 3},
      {w, "[z-a]", 5},
      {w, "[z-ay-b]", 8},
      {w, "[-a]", 2},  // a "-" with no character before it
      {w, "[!-a]", 3},
      {w, "[-]", 2},
      {w, "[a-c-e]", 5},
      {w, "[]abc]", 2},
      {w, Repeat("*a", 31), 61},  // the "*" that opens the 31st group
      {w, Repeat("*?*a", 30) + "*", 121},
      {w, Repeat("*a", 31) + "[", 61},  // the first fault found counts
      {"CP932", "[\x81\x5d", 4},        // the trail byte "]" closes nothing
      {"UTF-8", "[\xc3\xa9", 4},
  };
  for (const InvalidMask& c : cases) {
    const std::string message =
        "'" + c.mask + "' is an invalid mask at (" + std::to_string(c.position) + ")";
    try {
      FileMask::Compile(c.mask, CodePage::ByName(c.page));
      ADD_FAILURE() << "no exception for '" << c.mask << "'";
    } catch (const EMaskException& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

}  // namespace
}  // namespace kestrawin
