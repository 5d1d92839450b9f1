/*
 * Converts between code page bytes and QString by way of UTF-16. Lengths are passed along, so
 * embedded nulls survive, and the QString copies the temporary's characters.
 */
#include "ui/program_text.h"

#include "platform/code_page.h"

namespace kestrawin {

QString ToQString(std::string_view bytes) {
  const std::u16string wide = CodePage::System().ToUtf16(bytes);
  return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

std::string FromQString(const QString& text) {
  return CodePage::System().FromUtf16(std::u16string_view(
      reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

}  // namespace kestrawin
