#include "engine/block_search.h"

#include <algorithm>
#include <cstring>

#include "engine/replace_in_line.h"
#include "engine/vector_scan.h"
#include "platform/ascii_case.h"
#include "platform/byte_search.h"
#include "platform/code_page.h"

namespace kestrawin {

namespace {

// The look goes through the block in growing chunks, so that a candidate near the start costs
// little and a block without one is covered in few large steps.
constexpr std::size_t kFirstChunk = 256;
constexpr std::size_t kLargestChunk = 64 * 1024;

std::size_t StartOfLineAt(std::string_view block, std::size_t pos) {
  const std::size_t lf = FindLastByte(block.substr(0, pos), '\n');
  return lf == std::string_view::npos ? 0 : lf + 1;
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
    fold_ascii_ = replacer.FoldsAsciiOnly();
    fold_full_ = !fold_ascii_;
  }
  if (!never_matches_) {
    probe_at_[1] = needle_.size() - 1;
    for (int i = 0; i < 2; ++i) {
      const unsigned char c = static_cast<unsigned char>(needle_[probe_at_[i]]);
      probe_byte_[i][0] = c;
      probe_byte_[i][1] =
          fold_ascii_ ? static_cast<unsigned char>(AsciiLower(static_cast<char>(c))) : c;
    }
  }
}

bool BlockSearch::MayBeginAt(std::string_view block, std::size_t at) const {
  if (at + needle_.size() > block.size()) return false;
  for (std::size_t k = 0; k < needle_.size(); ++k) {
    const char c = fold_ascii_ ? AsciiUpper(block[at + k]) : block[at + k];
    if (c != needle_[k]) return false;
  }
  return true;
}

std::size_t BlockSearch::FirstStop(std::string_view block, std::int64_t& line_ends) {
  if (!fold_full_) return FirstStopByVectors(block, line_ends);
  const std::size_t stop = FirstStopByChunks(block);
  const std::string_view before = block.substr(0, stop);
  line_ends = std::count(before.begin(), before.end(), '\n');
  return stop;
}

std::size_t BlockSearch::FirstStopByVectors(std::string_view block, std::int64_t& line_ends) const {
  line_ends = 0;
  std::size_t pos = 0;
#if defined(KESTRAWIN_VECTOR_SCAN)
  struct Context {
    const BlockSearch* search;
    std::string_view block;
  } context{this, block};
  VectorScan scan;
  scan.block = block;
  scan.probe_at[0] = probe_at_[0];
  scan.probe_at[1] = probe_at_[1];
  std::memcpy(scan.probe_byte, probe_byte_, sizeof scan.probe_byte);
  scan.never_matches = never_matches_;
  scan.context = &context;
  scan.may_begin = [](const void* c, std::size_t at) {
    const Context& self = *static_cast<const Context*>(c);
    return self.search->MayBeginAt(self.block, at);
  };
  static const bool have_avx2 = __builtin_cpu_supports("avx2");
  const std::size_t stop =
      have_avx2 ? ScanVectorsAvx2(scan, pos, line_ends) : ScanVectorsSse2(scan, pos, line_ends);
  if (stop != std::string_view::npos) return stop;
#endif
  const char* data = block.data();
  const std::size_t size = block.size();
  for (; pos < size; ++pos) {
    const char c = data[pos];
    if (c == '\x1a' || (c == '\r' && (pos + 1 >= size || data[pos + 1] != '\n'))) return pos;
    if (!never_matches_ && MayBeginAt(block, pos)) return pos;
    line_ends += c == '\n';
  }
  return std::string_view::npos;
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
  return FindBytes(haystack, needle_);
}

std::size_t BlockSearch::FirstStopByChunks(std::string_view block) {
  std::size_t chunk = kFirstChunk;
  for (std::size_t pos = 0; pos < block.size(); chunk = std::min(chunk * 2, kLargestChunk)) {
    const std::size_t end = std::min(block.size(), pos + chunk);
    std::size_t stop = std::string_view::npos;
    if (const void* eot = std::memchr(block.data() + pos, '\x1a', end - pos)) {
      stop = static_cast<const char*>(eot) - block.data();
    }
    stop = std::min(stop, FirstLoneCr(block, pos, end));
    if (!never_matches_) {
      // Occurrences that begin in [pos, end); the window reaches past end by the needle's length.
      const std::size_t window_end = std::min(block.size(), end + needle_.size() - 1);
      const std::size_t hit = FirstCandidate(block.substr(pos, window_end - pos));
      if (hit != std::string_view::npos) stop = std::min(stop, pos + hit);
    }
    if (stop != std::string_view::npos) return stop;
    pos = end;
  }
  return std::string_view::npos;
}

std::size_t BlockSearch::SkippableBytes(std::string_view block, std::int64_t& lines) {
  // The text ends at a Ctrl-Z, and a lone CR could hide an occurrence that the line model would
  // join: nothing from the line that holds either, or a possible occurrence, is passed over. The
  // LFs before the stop are exactly those of the lines before its line.
  const std::size_t stop = FirstStop(block, lines);
  return stop == std::string_view::npos ? block.size() : StartOfLineAt(block, stop);
}

}  // namespace kestrawin
