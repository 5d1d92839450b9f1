#include "engine/block_search.h"

#include <algorithm>
#include <cstring>

#include "engine/replace_in_line.h"
#include "platform/code_page.h"

namespace kestrawin {

namespace {

// The look goes through the block in growing chunks, so that a candidate near the start costs
// little and a block without one is covered in few large steps.
constexpr std::size_t kFirstChunk = 256;
constexpr std::size_t kLargestChunk = 64 * 1024;

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether some non-ASCII character of the code page upper-cases to an ASCII byte; only then could
// an ASCII-only fold miss a match that the code page's own fold finds.
bool FoldsIntoAscii(const CodePage& code_page) {
  if (code_page.kind() == CodePage::Kind::kUtf8) return false;  // lengths differ: never mapped
  std::string bytes(1, '\0');
  for (int b = 0x80; b <= 0xFF; ++b) {
    bytes[0] = static_cast<char>(b);
    code_page.ToUpper(bytes);
    if (static_cast<unsigned char>(bytes[0]) < 0x80) return true;
  }
  return false;
}

std::size_t StartOfLineAt(std::string_view block, std::size_t pos) {
  const void* lf = memrchr(block.data(), '\n', pos);
  return lf == nullptr ? 0
                       : static_cast<std::size_t>(static_cast<const char*>(lf) - block.data()) + 1;
}

// The first CR in [from, to) that is not followed by LF, or npos. The block ends with an LF, so a
// CR always has a byte after it.
std::size_t FirstLoneCr(std::string_view block, std::size_t from, std::size_t to) {
  while (from < to) {
    const void* cr = std::memchr(block.data() + from, '\r', to - from);
    if (cr == nullptr) break;
    const std::size_t at = static_cast<const char*>(cr) - block.data();
    if (block[at + 1] != '\n') return at;
    from = at + 2;
  }
  return std::string_view::npos;
}

}  // namespace

BlockSearch::BlockSearch(const LineReplacer& replacer) : replacer_(replacer) {
  needle_ = replacer.SearchText();
  never_matches_ = needle_.empty();
  if (replacer.IgnoresCase()) {
    if (IsAscii(needle_) && !FoldsIntoAscii(replacer.code_page())) {
      fold_ascii_ = true;
    } else {
      fold_full_ = true;
    }
  }
}

std::size_t BlockSearch::FirstCandidate(std::string_view window) {
  std::string_view haystack = window;
  if (fold_ascii_) {
    folded_.resize(window.size());
    const char* in = window.data();
    char* out = folded_.data();
    for (std::size_t i = 0; i < window.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(in[i]);
      out[i] = static_cast<char>(static_cast<unsigned>(c - 'a') < 26u ? c - 32 : c);
    }
    haystack = folded_;
  } else if (fold_full_) {
    folded_.assign(window);
    replacer_.code_page().ToUpper(folded_);
    haystack = folded_;
  }
  const void* hit = memmem(haystack.data(), haystack.size(), needle_.data(), needle_.size());
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - haystack.data());
}

std::size_t BlockSearch::SkippableBytes(std::string_view block) {
  std::size_t chunk = kFirstChunk;
  for (std::size_t pos = 0; pos < block.size(); chunk = std::min(chunk * 2, kLargestChunk)) {
    const std::size_t end = std::min(block.size(), pos + chunk);
    std::size_t stop = std::string_view::npos;
    // The text ends at a Ctrl-Z: nothing from the line that holds it on may be passed over.
    if (const void* eot = std::memchr(block.data() + pos, '\x1a', end - pos)) {
      stop = static_cast<const char*>(eot) - block.data();
    }
    // A lone CR could hide an occurrence that the line model would join.
    stop = std::min(stop, FirstLoneCr(block, pos, end));
    if (!never_matches_) {
      // Occurrences that begin in [pos, end); the window reaches past end by the needle's length.
      const std::size_t window_end = std::min(block.size(), end + needle_.size() - 1);
      const std::size_t hit = FirstCandidate(block.substr(pos, window_end - pos));
      if (hit != std::string_view::npos) stop = std::min(stop, pos + hit);
    }
    if (stop != std::string_view::npos) return StartOfLineAt(block, stop);
    pos = end;
  }
  return block.size();
}

}  // namespace kestrawin
