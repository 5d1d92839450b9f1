// A fast, conservative look for the find text across many raw lines at once, so that the lines
// that cannot change are passed over without being split. It may report a candidate that the
// exact per-line test then rejects, but it never misses a line that the exact test would change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/vector_scan.h"

namespace kestrawin {

class LineReplacer;

class BlockSearch {
 public:
  explicit BlockSearch(const LineReplacer& replacer);

  // The number of leading bytes of `block` (raw bytes of whole lines, ending just after an LF)
  // that hold only lines the replacement cannot change, and no Ctrl-Z and no lone CR, so that the
  // caller may pass them over; the count always ends just after an LF, or is 0. `lines` receives
  // the number of lines in those bytes.
  std::size_t SkippableBytes(std::string_view block, std::int64_t& lines);

 private:
  // Offset of the first byte at which passing over must stop: a Ctrl-Z, a lone CR, or a place
  // where the find text may begin; npos when there is none. `line_ends` receives the number of
  // LFs before it (in the whole block when there is none).
  std::size_t FirstStop(std::string_view block, std::int64_t& line_ends);
  // The same, for a find text that the code page's own fold must compare: on folded chunks.
  std::size_t FirstStopByChunks(std::string_view block);
  // Offset in `window` of the first place where the folded find text begins, or npos.
  std::size_t FirstCandidate(std::string_view window);

  const LineReplacer& replacer_;
  std::string_view needle_;  // the replacer's find text as searched (folded under IgnoreCase)
  bool fold_full_ = false;   // fold with the code page's mapping before searching
  VectorScan scan_;          // every other case: the needle exactly, or with a-z folded
  std::string folded_;
};

}  // namespace kestrawin
