/*
 * Rebuilds a line's file bytes by merging the dropped CRs back in at their offsets.
 */
#include "platform/line.h"

namespace kestrawin {

std::string_view LineEndBytes(LineEnd end) {
  switch (end) {
    case LineEnd::kLf:
      return "\n";
    case LineEnd::kCrLf:
      return "\r\n";
    case LineEnd::kNone:
      break;
  }
  return {};
}

std::string TextLine::RawBytes() const {
  std::string raw;
  raw.reserve(text.size() + lone_crs.size() + 2);
  std::size_t done = 0;
  // Offsets must ascend, or at - done wraps round. Text "abc" with offsets {1, 1} and kLf gives
  // "a\r\rbc\n".
  for (std::size_t at : lone_crs) {
    raw.append(text, done, at - done);
    raw += '\r';
    done = at;
  }
  raw.append(text, done, std::string::npos);
  raw += LineEndBytes(end);
  return raw;
}

}  // namespace kestrawin
