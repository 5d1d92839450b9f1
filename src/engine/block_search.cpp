#include "engine/block_search.h"

#include <algorithm>
#include <cstring>

#include "engine/replace_in_line.h"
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

BlockSearch::BlockSearch(const LineReplacer& replacer)
    : replacer_(replacer),
      needle_(replacer.SearchText()),
      fold_full_(replacer.IgnoresCase() && !replacer.FoldsAsciiOnly()),
      scan_(needle_, replacer.IgnoresCase() ? NeedleCase::kAsciiFolded : NeedleCase::kExact,
            LineModelStops::kStop) {}

std::size_t BlockSearch::FirstStop(std::string_view block, std::int64_t& line_ends) {
  line_ends = 0;
  if (!fold_full_) return scan_.FirstStop(block, 0, line_ends);
  const std::size_t stop = FirstStopByChunks(block);
  const std::string_view before = block.substr(0, stop);
  line_ends = std::count(before.begin(), before.end(), '\n');
  return stop;
}

std::size_t BlockSearch::FirstCandidate(std::string_view window) {
  folded_.assign(window);
  replacer_.TextCodePage().ToUpper(folded_);
  return FindBytes(folded_, needle_);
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
    if (!needle_.empty()) {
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
