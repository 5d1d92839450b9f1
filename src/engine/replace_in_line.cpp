#include "engine/replace_in_line.h"

#include <cstring>

#include "platform/ascii_case.h"
#include "platform/code_page.h"

namespace kestrawin {

namespace {}  // namespace

LineReplacer::LineReplacer(std::string_view find_text, std::string_view replace_text,
                           TReplaceFlags flags, const CodePage& code_page)
    : search_text_(find_text), replace_text_(replace_text), flags_(flags), code_page_(code_page) {
  if (IgnoresCase()) code_page_.ToUpper(search_text_);
}

std::size_t LineReplacer::FindFrom(std::string_view haystack, std::string_view text,
                                   std::size_t from, std::size_t& boundary) const {
  const std::size_t needle_size = search_text_.size();
  while (from + needle_size <= haystack.size()) {
    const void* hit =
        memmem(haystack.data() + from, haystack.size() - from, search_text_.data(), needle_size);
    if (hit == nullptr) return std::string_view::npos;
    const std::size_t pos = static_cast<const char*>(hit) - haystack.data();
    if (!code_page_.HasTrailBytes()) return pos;
    // Characters are counted on the line as read, from a start known to be one.
    std::size_t next = boundary;
    while (next <= pos) {
      boundary = next;
      next += code_page_.CharLength(text, next);
    }
    if (boundary == pos) return pos;
    // A hit on a second byte: go on from the character after the one it falls in.
    from = boundary = next;
  }
  return std::string_view::npos;
}

bool LineReplacer::Replace(std::string_view line, std::string& result,
                           std::vector<Occurrence>* where) const {
  if (where != nullptr) where->clear();
  if (line.empty() || search_text_.empty()) return false;

  // A NUL ends the part that is searched.
  std::string_view searched = line;
  if (const void* nul = std::memchr(line.data(), '\0', line.size())) {
    searched = line.substr(0, static_cast<const char*>(nul) - line.data());
  }
  std::string_view haystack = searched;
  if (IgnoresCase()) {
    folded_line_.assign(searched);
    code_page_.ToUpper(folded_line_);
    haystack = folded_line_;
  }

  // A character start at or before the place the search goes on from, counted from the line's
  // first byte: an occurrence that ends inside a character moves no start.
  std::size_t boundary = 0;
  std::size_t pos = FindFrom(haystack, searched, 0, boundary);
  if (pos == std::string_view::npos) return false;
  result.clear();
  std::size_t done = 0;
  do {
    result.append(line.substr(done, pos - done));
    result.append(replace_text_);
    done = pos + search_text_.size();
    if (where != nullptr) where->push_back({pos, done});
    if ((flags_ & kReplaceAll) == 0) break;
    pos = FindFrom(haystack, searched, done, boundary);
  } while (pos != std::string_view::npos);
  result.append(line.substr(done));
  return true;
}

std::string ReplaceInLine(std::string_view line, std::string_view find_text,
                          std::string_view replace_text, TReplaceFlags flags,
                          const CodePage& code_page) {
  std::string result;
  if (!LineReplacer(find_text, replace_text, flags, code_page).Replace(line, result)) {
    result.assign(line);
  }
  return result;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace kestrawin
