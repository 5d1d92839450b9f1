// Windows only: the system's code page is the ANSI code page, and text from the system that it
// cannot hold is refused rather than narrowed into another name.
#include "platform/windows/wide_text.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/code_page.h"
#include "platform/in_out_error.h"

namespace kestrawin {
namespace {

TEST(WideTextTest, TheSystemCodePageIsTheAnsiCodePage) {
  const UINT page = GetACP();
  EXPECT_EQ(CodePage::System().Name(), page == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(page));
}

TEST(WideTextTest, EveryByteStringGoesWideAndComesBack) {
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  EXPECT_EQ(NarrowText(WideText(bytes)), bytes);
  EXPECT_EQ(WideText("C:\\Texte\\a.txt"), L"C:\\Texte\\a.txt");
}

TEST(WideTextTest, ACharacterTheCodePageCannotHoldIsRefused) {
  if (GetACP() == CP_UTF8) GTEST_SKIP() << "UTF-8 holds every character";
  try {
    NarrowText(L"C:\\\u4e2d\U0001F600\\notes.txt");
    FAIL() << "no exception";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.ErrorCode(), 1113);  // ERROR_NO_UNICODE_TRANSLATION
  }
}

}  // namespace
}  // namespace kestrawin
