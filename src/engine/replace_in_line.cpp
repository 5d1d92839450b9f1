#include "engine/replace_in_line.h"

#include <cstring>

#include "engine/vector_scan.h"
#include "platform/ascii_case.h"
#include "platform/byte_search.h"
#include "platform/code_page.h"
#include "platform/large_buffer.h"
#include "platform/scope_exit.h"

namespace kestrawin {

namespace {

// Scratch space up to this size stays allocated from one line to the next.
constexpr std::size_t kKeptScratch = 1 << 20;

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The first place at or after `from` where `text` holds `needle` (upper-case ASCII) without
// regard to ASCII case, or npos. Looks at the text as it is: no folded copy of a long line.
std::size_t FindAsciiCaseless(std::string_view text, std::size_t from, std::string_view needle) {
  std::int64_t line_ends = 0;  // not wanted here
  return VectorScan(needle, NeedleCase::kAsciiFolded, LineModelStops::kIgnore)
      .FirstStop(text, from, line_ends);
}

}  // namespace

bool UpperCasesIntoAscii(const CodePage& code_page) {
  if (code_page.kind() == CodePage::Kind::kUtf8) return false;  // lengths differ: never mapped
  std::string bytes(1, '\0');
  for (int b = 0x80; b <= 0xFF; ++b) {
    bytes[0] = static_cast<char>(b);
    code_page.ToUpper(bytes);
    if (static_cast<unsigned char>(bytes[0]) < 0x80) return true;
  }
  return false;
}

LineReplacer::LineReplacer(std::string_view find_text, std::string_view replace_text,
                           TReplaceFlags flags, const CodePage& code_page)
    : search_text_(find_text), replace_text_(replace_text), flags_(flags), code_page_(code_page) {
  if (IgnoresCase()) code_page_.ToUpper(search_text_);
  // For an ASCII find text the code page's fold finds exactly what a fold of a-z finds, unless
  // some other character of the code page upper-cases into ASCII. (In a double-byte page a match
  // of ASCII bytes holds no lead byte, so no second byte either.)
  folds_ascii_only_ = IgnoresCase() && IsAscii(search_text_) && !UpperCasesIntoAscii(code_page_);
}

std::size_t LineReplacer::FindFrom(std::string_view haystack, std::string_view text,
                                   std::size_t from, std::size_t& boundary) const {
  const std::size_t needle_size = search_text_.size();
  while (from + needle_size <= haystack.size()) {
    std::size_t pos;
    if (folds_ascii_only_) {
      pos = FindAsciiCaseless(haystack, from, search_text_);
      if (pos == std::string_view::npos) return pos;
    } else {
      pos = FindBytes(haystack.substr(from), search_text_);
      if (pos == std::string_view::npos) return pos;
      pos += from;
    }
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

bool LineReplacer::Find(std::string_view line, std::vector<Occurrence>& where) const {
  where.clear();
  if (line.empty() || search_text_.empty()) return false;

  // A NUL ends the part that is searched.
  std::string_view searched = line;
  if (const void* nul = std::memchr(line.data(), '\0', line.size())) {
    searched = line.substr(0, static_cast<const char*>(nul) - line.data());
  }
  std::string_view haystack = searched;
  if (IgnoresCase() && !folds_ascii_only_) {
    folded_line_.assign(searched);
    code_page_.ToUpper(folded_line_);
    haystack = folded_line_;
  }
  // The folded copy of a very long line is not kept once the line is done with.
  const ScopeExit release_long_scratch([this] {
    if (folded_line_.capacity() > kKeptScratch) std::string().swap(folded_line_);
  });

  // A character start at or before the place the search goes on from, counted from the line's
  // first byte: an occurrence that ends inside a character moves no start.
  std::size_t boundary = 0;
  for (std::size_t pos = FindFrom(haystack, searched, 0, boundary); pos != std::string_view::npos;
       pos = FindFrom(haystack, searched, pos, boundary)) {
    where.push_back({pos, pos + search_text_.size()});
    pos += search_text_.size();
    if ((flags_ & kReplaceAll) == 0) break;
  }
  return !where.empty();
}

bool LineReplacer::Changes(std::string_view line, const std::vector<Occurrence>& where) const {
  if (where.empty()) return false;
  if (replace_text_.size() != search_text_.size()) return true;
  for (const Occurrence& o : where) {
    if (line.substr(o.begin, o.end - o.begin) != replace_text_) return true;
  }
  return false;
}

void LineReplacer::Pieces(std::string_view line, const std::vector<Occurrence>& where,
                          std::vector<std::string_view>& pieces) const {
  pieces.clear();
  std::size_t done = 0;
  for (const Occurrence& o : where) {
    pieces.push_back(line.substr(done, o.begin - done));
    pieces.push_back(replace_text_);
    done = o.end;
  }
  pieces.push_back(line.substr(done));
}

bool LineReplacer::Replace(std::string_view line, std::string& result,
                           std::vector<Occurrence>* where) const {
  std::vector<Occurrence>& found = where != nullptr ? *where : occurrences_;
  if (!Find(line, found)) return false;
  // The line's own text between the occurrences and the replacement text, written straight into
  // the result, which has room for all of it.
  const std::size_t size =
      line.size() + found.size() * replace_text_.size() - found.size() * search_text_.size();
  result.resize(size);
  if (result.capacity() >= kLargeBuffer) AdviseLargeBuffer(result.data(), result.capacity());
  char* out = result.data();
  std::size_t done = 0;
  for (const Occurrence& o : found) {
    std::memcpy(out, line.data() + done, o.begin - done);
    out += o.begin - done;
    std::memcpy(out, replace_text_.data(), replace_text_.size());
    out += replace_text_.size();
    done = o.end;
  }
  std::memcpy(out, line.data() + done, line.size() - done);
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

}  // namespace kestrawin
