/*
 * Checks INI text handling first in memory and then through files. IniDocument takes the whole
 * text, answers Find and Read, and after Set gives back the changed text through Bytes, which is
 * compared byte for byte so that stray edits show. ReadProfileString and WriteProfileStrings are
 * then run on paths in a scratch folder, including paths that cannot be read or saved to.
 */
#include "platform/ini_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/scratch_folder.h"

namespace kestrawin {
namespace {

// Section and key names match without regard to case or surrounding blanks, but the value keeps
// its blanks and quotes. It starts after the first "=", so "Find=a=b;c" gives "a=b;c". A carriage
// return is dropped where it belongs to the line end and kept inside a value. A second section of
// the same name is not searched, even if the first lacks the key.
TEST(IniProfileTest, FindsTheFirstKeyOfTheFirstSectionOfThatName) {
  struct Case {
    const char* text;
    const char* key;
    // No value means that the key was not found; "Find=" is found and gives an empty string.
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"[Options]\r\nFind=a\r\n", "Find", "a"},
      {"[Options]\nFind=a\n", "Find", "a"},
      {"[OPTIONS]\nfIND=a", "Find", "a"},
      {" [ Options ] trailing\n \t Find \t= a b \n", "Find", " a b "},
      {"[Options]\nFind=\"quoted\"\n", "Find", "\"quoted\""},
      {"[Options]\nFind=a=b;c\n", "Find", "a=b;c"},
      {"[Options]\nFind=\n", "Find", ""},
      {"[Options]\nFind=a\rb\r\n", "Find", "a\rb"},
      {"[Options]\nFind=a\nFind=b\n", "Find", "a"},
      {"[Options]\nFind=a\n[Options]\nFind=b\n", "Find", "a"},
      {"[Options]\n[Options]\nFind=b\n", "Find", std::nullopt},
      {"[Options]\n;Find=a\n", "Find", std::nullopt},
      {"[Options]\nFind\n", "Find", std::nullopt},
      {"[Options]\nFinder=a\n", "Find", std::nullopt},
      {"[Other]\nFind=a\n", "Find", std::nullopt},
      {"Find=a\n[Options]\n", "Find", std::nullopt},
      {"[Options\nFind=a\n", "Find", std::nullopt},
      {"[Options]\n[Other]\nFind=a\n", "Find", std::nullopt},
      {"", "Find", std::nullopt},
      // A UTF-8 byte-order mark opens the first line only; elsewhere it is part of the line.
      {"\xEF\xBB\xBF[Options]\r\nFind=a\r\n", "Find", "a"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF[Options]\r\nFind=a\r\n", "Find", std::nullopt},
      {"\n\xEF\xBB\xBF[Options]\r\nFind=a\r\n", "Find", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniDocument(c.text).Find("Options", c.key), c.value) << c.text;
  }
}

TEST(IniProfileTest, ReadCutsLongValuesAndFallsBackOnlyWhenMissing) {
  // Ten characters over the limit, so the expected result is the value without its last ten.
  const std::string long_value(kProfileValueMaxLength + 10, 'v');
  IniDocument document("[s]\nlong=" + long_value + "\nempty=\n");
  EXPECT_EQ(document.Read("s", "long", "d"), long_value.substr(0, kProfileValueMaxLength));
  // An empty value counts as present, so the fallback must not replace it.
  EXPECT_EQ(document.Read("s", "empty", "d"), "");
  EXPECT_EQ(document.Read("s", "missing", "d"), "d");
  EXPECT_EQ(document.Read("t", "long", "d"), "d");
}

// A line that Set writes ends in CR LF even where the other lines end in LF, and those lines keep
// their own ends. A new key goes after the section's "a=1" and before the comment that follows, or
// right below the header if the section has no key. A last line without a line break gets one
// first, so "x=1" does not run into the new header.
TEST(IniProfileTest, SetChangesOnlyTheKeysLine) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"", "[s]\r\nk=v\r\n"},
      {"x=1", "x=1\r\n[s]\r\nk=v\r\n"},
      {"[s]\nk = old \nz=1\n", "[s]\nk=v\r\nz=1\n"},
      {"[S]\na=1\n;k=c\n\n[t]\nk=t\n", "[S]\na=1\nk=v\r\n;k=c\n\n[t]\nk=t\n"},
      {"[s]\n; only a comment\n", "[s]\nk=v\r\n; only a comment\n"},
      {"[s]\na=1", "[s]\na=1\r\nk=v\r\n"},
      {"[s]\nk=1\n[s]\nk=2\n", "[s]\nk=v\r\n[s]\nk=2\n"},
      // The byte-order mark stays where it was; the section behind it is found, not added again.
      {"\xEF\xBB\xBF[s]\r\nk=1\r\n", "\xEF\xBB\xBF[s]\r\nk=v\r\n"},
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF[s]\r\nk=v\r\n"},
  };
  for (const Case& c : cases) {
    IniDocument document(c.before);
    ASSERT_TRUE(document.Set("s", "k", "v"));
    EXPECT_EQ(document.Bytes(), c.after) << c.before;
  }
}

TEST(IniProfileTest, SetRefusesALineBreakAndChangesNothing) {
  // Written as it is, "a\nk2=b" would add a line that reads back as a key of its own.
  for (const char* value : {"a\nk2=b", "a\r", "\r\n"}) {
    IniDocument document("[s]\nk=old\n");
    EXPECT_FALSE(document.Set("s", "k", value));
    // The section "new" does not exist yet; the refusal has to come before its header is added.
    EXPECT_FALSE(document.Set("new", "k", value));
    EXPECT_EQ(document.Bytes(), "[s]\nk=old\n");
  }
}

TEST(IniProfileTest, FilesThatCannotBeReadGiveTheFallback) {
  const io_test::ScratchFolder scratch;
  const std::string folder = scratch.path();
  const std::string pipe = io_test::NoRegularFile(scratch);
  // A folder, a missing file and a pipe nobody writes to: none may block or fail the read.
  for (const std::string& path : {folder, scratch / "missing.ini", pipe}) {
    EXPECT_EQ(ReadProfileString(path, "s", "k", "fallback"), "fallback") << path;
  }
  io_test::WriteBytes(scratch / "good.ini", "[s]\r\nk=stored\r\n");
  // Shows that a readable file does give its value; without this, a reader that returns the
  // fallback regardless would pass. The names differ in case from those stored.
  EXPECT_EQ(ReadProfileString(scratch / "good.ini", "S", "K", "fallback"), "stored");
  // A save refuses to replace what is no regular file.
  const ProfileValue value{"k", "v"};
  // The pointer and the count of 1 pass a single entry, a local that outlives the call.
  EXPECT_FALSE(WriteProfileStrings(pipe, "s", {&value, 1}));
  EXPECT_FALSE(WriteProfileStrings(folder, "s", {&value, 1}));
}

TEST(IniProfileTest, MissingFoldersAreMadeOnlyWhenAskedFor) {
  const io_test::ScratchFolder scratch;
  // Two folder levels are missing here, "config" and "k" below it.
  const std::string path = scratch / "config" + PathDelimiter() + "k" + PathDelimiter() + "a.ini";
  const ProfileValue value{"k", "v"};
  EXPECT_FALSE(WriteProfileStrings(path, "s", {&value, 1}));
  // Looks at the upper level, so a refused save that had made just part of the path would show
  // too.
  EXPECT_FALSE(std::filesystem::exists(scratch / "config"));
  EXPECT_TRUE(WriteProfileStrings(path, "s", {&value, 1}, MissingFolders::kCreate));
  // A new file starts straight with the section header, without a byte-order mark or a blank line.
  EXPECT_EQ(io_test::ReadBytes(path), "[s]\r\nk=v\r\n");
}

}  // namespace
}  // namespace kestrawin
