#include "engine/report_path.h"

#include <algorithm>

namespace kestrawin {

namespace {

bool IsControl(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code < 0x20 || code == 0x7F;
}

// The C escape of a byte inside the quotes, or none for a byte that stands for itself.
std::string_view NamedEscape(char byte) {
  switch (byte) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    default:
      return {};
  }
}

}  // namespace

std::string ReportPath(std::string_view path) {
  if (std::none_of(path.begin(), path.end(), IsControl)) return std::string(path);
  std::string shown = "\"";
  for (const char byte : path) {
    const std::string_view escape = NamedEscape(byte);
    if (!escape.empty()) {
      shown += escape;
    } else if (IsControl(byte)) {
      const auto code = static_cast<unsigned char>(byte);
      shown += '\\';
      shown += static_cast<char>('0' + (code >> 6));
      shown += static_cast<char>('0' + ((code >> 3) & 7));
      shown += static_cast<char>('0' + (code & 7));
    } else {
      shown += byte;
    }
  }
  shown += '"';
  return shown;
}

}  // namespace kestrawin
