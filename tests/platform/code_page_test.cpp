#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace kestrawin {
namespace {

struct UpperCase {
  const char* page;
  std::string bytes;
  std::string upper;
};

TEST(CodePageTest, UpperCaseKeepsEveryCharactersByteLength) {
  const UpperCase cases[] = {
      {"WINDOWS-1252", "a", "A"},
      {"WINDOWS-1252", "\xe9", "\xc9"},          // é -> É
      {"WINDOWS-1252", "\xff", "\x9f"},          // ÿ -> Ÿ
      {"WINDOWS-1252", "\x9a\x9c", "\x8a\x8c"},  // š œ -> Š Œ
      {"WINDOWS-1252", "\xb5\xdf", "\xb5\xdf"},  // µ and ß have no upper case here
      {"WINDOWS-1252", "\x81", "\x81"},          // no character
      {"WINDOWS-1252", "1z\xe0.", "1Z\xc0."},
      {"ISO-8859-1", "\xff", "\xff"},  // Ÿ is not in Latin-1
      {"ANSI_X3.4-1968", "a\xe9", "A\xe9"},
      {"UTF-8", "abc\xc3\xa9", "ABC\xc3\x89"},                   // é -> É
      {"UTF-8", "\xc3\xbf", "\xc5\xb8"},                         // ÿ -> Ÿ, both two bytes
      {"UTF-8", "\xd0\xb0\xce\xb1", "\xd0\x90\xce\x91"},         // Cyrillic а, Greek α
      {"UTF-8", "\xc4\xb1", "\xc4\xb1"},                         // ı: I is i's upper case
      {"UTF-8", "\xc5\xbf", "\xc5\xbf"},                         // ſ: S is s's
      {"UTF-8", "\xcf\x82\xcf\x83", "\xcf\x82\xce\xa3"},         // ς stays (Σ is σ's), σ -> Σ
      {"UTF-8", "\xc7\x85\xc7\x86", "\xc7\x85\xc7\x84"},         // titlecase ǅ stays, ǆ -> Ǆ
      {"WINDOWS-1253", "\xf2\xf3\xb5\xec", "\xf2\xd3\xb5\xcc"},  // ς σ µ μ -> ς Σ µ Μ
      {"WINDOWS-1254", "\xfd\x69", "\xfdI"},                     // ı stays, i -> I
      {"UTF-8", "\xc9\x90", "\xc9\x90"},                         // ɐ -> Ɐ would be three bytes
      {"UTF-8", "\xe2\xb1\xa5", "\xe2\xb1\xa5"},                 // ⱥ -> Ⱥ would be two bytes
      {"UTF-8", "\xc3\x9f", "\xc3\x9f"},                         // ß
      {"UTF-8", "\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},         // Deseret, four bytes each
      {"UTF-8", "\xe1z\xc3", "\xe1Z\xc3"},                       // invalid bytes stay
      {"UTF-8", "\xed\xa0\x80", "\xed\xa0\x80"},  // an encoded surrogate is no character
      {"CP932", "\x83\x61", "\x83\x61"},          // one character; its trail byte is no 'a'
      {"CP932", "a\x83\x61z", "A\x83\x61Z"},
      {"CP932", "\x82\x81", "\x82\x60"},    // fullwidth ａ -> Ａ
      {"CP932", "\x83 a", "\x83 A"},        // 0x83 with no trail byte after it
      {"CP932", "b\x83", "B\x83"},          // a lead byte cut off at the end
      {"CP936", "\xa3\xe1x", "\xa3\xc1X"},  // fullwidth ａ -> Ａ
  };
  for (const UpperCase& c : cases) {
    EXPECT_EQ(CodePage::ByName(c.page).UpperCase(c.bytes), c.upper) << c.page << " " << c.bytes;
  }
}

// A naive byte-wise fold would turn the trail byte of such a pair into another character.
TEST(CodePageTest, UpperCaseNeverFoldsTheTrailByteOfAPair) {
  for (const char* name : {"CP932", "CP936", "CP949", "CP950"}) {
    const CodePage& page = CodePage::ByName(name);
    for (int lead = 0x80; lead < 0x100; ++lead) {
      for (int trail = 'a'; trail <= 'z'; ++trail) {
        const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
        if (page.CharLength(pair, 0) != 2) continue;
        const std::string upper = page.UpperCase(pair);
        EXPECT_FALSE(upper[0] == pair[0] && upper[1] == trail - 'a' + 'A') << name << " " << lead;
      }
    }
  }
}

struct Decoding {
  const char* page;
  std::string bytes;
  std::u16string text;
  std::size_t first_length;
};

TEST(CodePageTest, DecodesStrictlyAndCarriesOtherBytesAsLoneSurrogates) {
  const Decoding cases[] = {
      {"UTF-8", "\xc3\xa9", u"\u00e9", 2},
      {"UTF-8", "\xe2\x82\xac", u"\u20ac", 3},
      {"UTF-8", "\xf0\x9f\x98\x80", u"\U0001F600", 4},
      {"UTF-8", "\xc0\x80", u"\xdcc0\xdc80", 1},                      // overlong
      {"UTF-8", "\xe0\x9f\xbf", u"\xdce0\xdc9f\xdcbf", 1},            // overlong
      {"UTF-8", "\xed\xa0\x80", u"\xdced\xdca0\xdc80", 1},            // encoded surrogate
      {"UTF-8", "\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80", 1},  // above U+10FFFF
      {"UTF-8", "\xe2\x82", u"\xdce2\xdc82", 1},                      // cut off
      {"UTF-8", "\xc3(", u"\xdcc3(", 1},
      {"UTF-8", "\xa9", u"\xdca9", 1},
      {"WINDOWS-1252", "\x80\xe9", u"\u20ac\u00e9", 1},
      {"WINDOWS-1252", "\x81\x8d\x8f\x90\x9d", u"\xdc81\xdc8d\xdc8f\xdc90\xdc9d", 1},  // undefined
      {"ISO-8859-1", "\x85\x9f", u"\xdc85\xdc9f", 1},  // C1 controls are no text
      {"ANSI_X3.4-1968", "\xe9", u"\xdce9", 1},
      {"CP932", "\x83\x61", u"\u30c2", 2},
      {"CP932", "\x83", u"\xdc83", 1},            // cut off
      {"CP932", "\x83 ", u"\xdc83 ", 1},          // no trail byte after the lead
      {"CP932", "\xb1", u"\uff71", 1},            // halfwidth katakana
      {"CP932", "\x87\x90", u"\xdc87\xdc90", 2},  // ≒ again: iconv writes it as 0x81 0xE0
      {"CP936", "\xd6\xd0", u"\u4e2d", 2},
      {"CP949", "\xb0\xa1", u"\uac00", 2},
      {"CP950", "\xa4\xa4", u"\u4e2d", 2},
  };
  for (const Decoding& c : cases) {
    const CodePage& page = CodePage::ByName(c.page);
    EXPECT_EQ(page.ToUtf16(c.bytes), c.text) << c.page << " " << c.bytes;
    EXPECT_EQ(page.CharLength(c.bytes, 0), c.first_length) << c.page << " " << c.bytes;
    EXPECT_EQ(page.FromUtf16(c.text), c.bytes) << c.page << " " << c.bytes;
  }
}

TEST(CodePageTest, CharLengthFollowsPairsFromTheStart) {
  const CodePage& page = CodePage::ByName("CP932");
  const std::string text = "a\x83\x61\x81\x5b";  // a, ヂ, ー (whose trail byte is '[')
  EXPECT_EQ(page.CharLength(text, 0), 1u);
  EXPECT_EQ(page.CharLength(text, 1), 2u);
  EXPECT_EQ(page.CharLength(text, 3), 2u);
  EXPECT_TRUE(page.HasTrailBytes());
  EXPECT_FALSE(CodePage::ByName("UTF-8").HasTrailBytes());
}

struct Encoding {
  const char* page;
  std::u16string text;
  std::string bytes;
};

TEST(CodePageTest, CharactersTheCodePageCannotHoldBecomeQuestionMarks) {
  const Encoding cases[] = {
      {"WINDOWS-1252", u"\u20ac\u4e2d", "\x80?"},
      {"WINDOWS-1252", u"\U0001F600x", "?x"},
      {"WINDOWS-1252", u"\u0081\u009d", "??"},  // no C1 control, whatever the system's table
      {"ISO-8859-1", u"\u0100", "?"},
      {"ANSI_X3.4-1968", u"\u00e9", "?"},
      {"CP932", u"\u00e9\u2252", "?\x81\xe0"},
      {"UTF-8", u"\xd800x", "?x"},  // a lone high surrogate
      {"UTF-8", u"\xdd00", "?"},    // a lone low surrogate that carries no byte
  };
  for (const Encoding& c : cases) {
    EXPECT_EQ(CodePage::ByName(c.page).FromUtf16(c.text), c.bytes) << c.page;
  }
}

TEST(CodePageTest, EveryByteStringComesBackExactly) {
  std::vector<const CodePage*> pages{&CodePage::System()};
  for (const char* name : {"UTF-8", "WINDOWS-1252", "ISO-8859-1", "ANSI_X3.4-1968", "CP932",
                           "CP936", "CP949", "CP950"}) {
    pages.push_back(&CodePage::ByName(name));
  }
  std::mt19937 random(20240611);
  for (const CodePage* page : pages) {
    std::string bytes(2, '\0');
    for (int pair = 0; pair < 0x10000; ++pair) {
      bytes[0] = static_cast<char>(pair >> 8);
      bytes[1] = static_cast<char>(pair & 0xFF);
      ASSERT_EQ(page->FromUtf16(page->ToUtf16(bytes)), bytes) << page->Name() << " " << pair;
      ASSERT_EQ(page->FromUtf16(page->ToUtf16(bytes.substr(1))), bytes.substr(1));
    }
    for (int run = 0; run < 300; ++run) {
      std::string text(random() % 40, '\0');
      for (char& c : text) c = static_cast<char>(random());
      ASSERT_EQ(page->FromUtf16(page->ToUtf16(text)), text) << page->Name();
    }
  }
}

TEST(CodePageTest, UnknownNameIsRefused) {
  try {
    CodePage::ByName("NO-SUCH-CODE-PAGE");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Unknown code page NO-SUCH-CODE-PAGE");
  }
  EXPECT_EQ(&CodePage::ByName("CP932"), &CodePage::ByName("CP932"));
}

}  // namespace
}  // namespace kestrawin
