// A fast, conservative look for the find text across many raw lines at once, so that the lines
// that cannot change are passed over without being split. It may report a candidate that the
// exact per-line test then rejects, but it never misses a line that the exact test would change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
  std::size_t FirstStopByChunks(std::string_view block);
  std::size_t FirstStopByVectors(std::string_view block, std::int64_t& line_ends) const;
  // Offset in `window` of the first place where the find text may begin, or npos.
  std::size_t FirstCandidate(std::string_view window);
  // Whether the find text may begin at block[at], by a byte compare (a-z folded when folding).
  bool MayBeginAt(std::string_view block, std::size_t at) const;

  std::string needle_;       // as searched in the folded block
  bool fold_ascii_ = false;  // fold a-z to A-Z before searching
  bool fold_full_ = false;   // fold with the code page's mapping before searching
  bool never_matches_ = false;
  // Two bytes of the needle, each in both letter cases when folding, probed side by side.
  std::size_t probe_at_[2] = {0, 0};
  unsigned char probe_byte_[2][2] = {{0, 0}, {0, 0}};
  const LineReplacer& replacer_;
  std::string folded_;
};

}  // namespace kestrawin
