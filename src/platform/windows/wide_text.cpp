/*
 * Converts between code-page bytes and wide text through UTF-16 strings, which match wchar_t unit
 * for unit on Windows.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

#include "platform/code_page.h"
#include "platform/in_out_error.h"

namespace kestrawin {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows's wide text is UTF-16");

std::wstring WideText(std::string_view text) {
  const std::u16string wide = CodePage::System().ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

std::string NarrowText(std::wstring_view text) {
  const std::u16string wide(text.begin(), text.end());
  std::string narrow = CodePage::System().FromUtf16(wide);
  // Converting back and comparing catches any character that did not survive, whatever FromUtf16
  // put in its place.
  if (CodePage::System().ToUtf16(narrow) != wide) {
    throw EInOutError(static_cast<int>(ERROR_NO_UNICODE_TRANSLATION));
  }
  return narrow;
}

}  // namespace kestrawin
