// The search's fast look along raw text: finds the first place that needs a closer look (an
// occurrence of the find text and, when asked, a Ctrl-Z or a lone CR) and counts the LFs before
// it. It steps a vector at a time where the processor has vectors (AVX2 where it can, else SSE2,
// picked once per process) and byte by byte elsewhere and over the last bytes; the answer is the
// same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/vector_scan_pass.h"

namespace kestrawin {

// How the find text's bytes are compared with the text's.
enum class NeedleCase {
  kExact,
  kAsciiFolded,  // a-z in the text count as A-Z; the find text is given in upper case
};

// Whether the bytes that the line model cannot pass over blindly also end the look.
enum class LineModelStops {
  kIgnore,
  kStop,  // a Ctrl-Z, and a CR not followed by LF (a CR at the very end included)
};

// Which build of the look runs; all give the same answers. A build the processor lacks is never
// run: it falls back to the byte loop.
enum class VectorUnit { kBest, kBytes, kSse2, kAvx2 };

class VectorScan {
 public:
  // `needle` is not copied and must outlive the scan. An empty needle never matches.
  VectorScan(std::string_view needle, NeedleCase letter_case, LineModelStops stops,
             VectorUnit unit = VectorUnit::kBest);

  // Whether `unit` runs as itself on this processor (kBest and kBytes always do).
  static bool Runs(VectorUnit unit);

  // The offset of the first stop in `text` at or after `from`: the first byte of an occurrence of
  // the needle, or a line-model stop when asked for; npos when there is none. Adds to `line_ends`
  // the LFs in [from, stop), or in [from, end of text) when there is none.
  std::size_t FirstStop(std::string_view text, std::size_t from, std::int64_t& line_ends) const;

 private:
  bool StopsAt(std::string_view text, std::size_t at) const;
  bool OccursAt(std::string_view text, std::size_t at) const;

  std::string_view needle_;
  NeedleCase letter_case_;
  LineModelStops stops_;
  vector_pass::Probes probes_;
  vector_pass::Pass pass_ = nullptr;  // none: the byte loop alone
};

}  // namespace kestrawin
