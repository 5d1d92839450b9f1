/*
 * Turns a path into the text a report line shows, and reads such a line back. AssignReportPath
 * copies a path free of control bytes and otherwise quotes it, trying a named escape before octal
 * digits; PathShownBy undoes this through Unquoted and accepts only a full path. BlockPathLine
 * climbs past body lines to the first other line and asks PathShownBy about it. NamedEscape and
 * NamedUnescape must stay inverse to each other, or quoted paths no longer read back.
 */
#include "engine/report_path.h"

#include <algorithm>

namespace kestrawin {

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass as
// below 0x20.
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

// The byte a named escape stands for, or 0 for none.
char NamedUnescape(char letter) {
  switch (letter) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 't':
      return '\t';
    case 'n':
      return '\n';
    case 'v':
      return '\v';
    case 'f':
      return '\f';
    case 'r':
      return '\r';
    case '"':
      return '"';
    case '\\':
      return '\\';
    default:
      return 0;
  }
}

bool IsOctal(char c) {
  return c >= '0' && c <= '7';
}

// The inside of a quoted path with its escapes undone.
std::optional<std::string> Unquoted(std::string_view inside) {
  std::string path;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    // A quote within the path is written with a backslash, so a bare one means the line is not a
    // single quoted path.
    if (inside[i] == '"') return std::nullopt;
    if (inside[i] != '\\') {
      path += inside[i];
      continue;
    }
    if (++i == inside.size()) return std::nullopt;
    // 0 can stand for "no named escape" because NUL has none: it is written as \000, which the
    // octal branch reads.
    if (const char named = NamedUnescape(inside[i]); named != 0) {
      path += named;
    } else if (i + 2 < inside.size() && IsOctal(inside[i]) && IsOctal(inside[i + 1]) &&
               IsOctal(inside[i + 2])) {
      // \033 gives 0, 3 and 3, so 0 | 24 | 3 = 27, the ESC byte.
      path += static_cast<char>(((inside[i] - '0') << 6) | ((inside[i + 1] - '0') << 3) |
                                (inside[i + 2] - '0'));
      // The loop's own step then passes the third digit.
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return path;
}

bool IsFullPath(std::string_view path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '\\') return true;
  const auto letter = static_cast<unsigned char>(path.front());
  // Setting bit 0x20 folds the drive letter to lower case. "C:\x" is a full path, "C:x" is not.
  return path.size() >= 3 && ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z') && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

// A line of a block's body: a changed line's number, or a line behind five blanks.
bool IsBodyLine(std::string_view line) {
  return line.starts_with("Line # ") || line.starts_with(kBodyIndent);
}

}  // namespace

std::optional<std::string> PathShownBy(std::string_view line) {
  std::optional<std::string> path;
  if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
    path = Unquoted(line.substr(1, line.size() - 2));
  } else if (std::none_of(line.begin(), line.end(), IsControl)) {
    path = std::string(line);
  }
  if (!path || !IsFullPath(*path)) return std::nullopt;
  return path;
}

std::optional<std::size_t> BlockPathLine(
    std::size_t index, const std::function<std::string_view(std::size_t)>& line_at) {
  for (std::size_t at = index;; --at) {
    const std::string_view line = line_at(at);
    if (!IsBodyLine(line)) {
      if (PathShownBy(line)) return at;
      return std::nullopt;
    }
    // The test comes before the step down, since an unsigned index would wrap below 0.
    if (at == 0) return std::nullopt;
  }
}

std::string ReportPath(std::string_view path) {
  std::string shown;
  AssignReportPath(shown, path);
  return shown;
}

void AssignReportPath(std::string& shown, std::string_view path) {
  // Quotes and backslashes alone do not cause quoting: C:\new is shown as it is, and its \n is not
  // taken for an escape when read back.
  if (std::none_of(path.begin(), path.end(), IsControl)) {
    shown.assign(path);
    return;
  }
  shown.assign(1, '"');
  for (const char byte : path) {
    const std::string_view escape = NamedEscape(byte);
    if (!escape.empty()) {
      shown += escape;
    } else if (IsControl(byte)) {
      const auto code = static_cast<unsigned char>(byte);
      // Always three digits, so that a digit following in the name is not drawn into the escape:
      // byte 0x01 before "7" becomes \0017.
      shown += '\\';
      shown += static_cast<char>('0' + (code >> 6));
      shown += static_cast<char>('0' + ((code >> 3) & 7));
      shown += static_cast<char>('0' + (code & 7));
    } else {
      shown += byte;
    }
  }
  shown += '"';
}

}  // namespace kestrawin
