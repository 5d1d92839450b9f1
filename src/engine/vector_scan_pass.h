// The vector loop under VectorScan, built once per instruction set, each in its own source file
// compiled for that set. The loop makes no call: it hands back the first vector's worth of bytes
// that holds anything to look at, and VectorScan looks at it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#define KESTRAWIN_VECTOR_SCAN 1
#endif

namespace kestrawin::vector_pass {

// What the loop flags: places where three bytes of the find text (the first, the one at
// `second_at` and the one at `third_at`) all match, each probe in both letter cases; and the
// line-model stops. A find text of fewer than three bytes probes one of them twice.
struct Probes {
  std::size_t second_at = 0;
  std::size_t third_at = 0;
  unsigned char first[2] = {0, 0};
  unsigned char second[2] = {0, 0};
  unsigned char third[2] = {0, 0};
  bool matches = false;     // false: there is no find text to probe for
  bool line_model = false;  // a Ctrl-Z and a CR not followed by LF are flagged
};

// One vector's worth of bytes, [begin, end); bit k of each mask stands for the byte at begin + k.
struct Group {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint32_t stops = 0;       // line-model stops
  std::uint32_t candidates = 0;  // both probes match
  std::uint32_t line_ends = 0;   // LFs
};

// Steps over the `size` bytes at `data` from `from` while every load stays inside them. Returns the
// first group that flags a stop or a candidate, with the LFs before it added to `line_ends`; when
// the loop reaches as far as it may without one, a group with nothing flagged and begin == end ==
// the first byte not looked at, with the LFs before that added.
using Pass = Group (*)(const Probes& probes, const char* data, std::size_t size, std::size_t from,
                       std::int64_t& line_ends);

#if defined(KESTRAWIN_VECTOR_SCAN)
Group ScanSse2(const Probes& probes, const char* data, std::size_t size, std::size_t from,
               std::int64_t& line_ends);
Group ScanAvx2(const Probes& probes, const char* data, std::size_t size, std::size_t from,
               std::int64_t& line_ends);  // only where the processor has AVX2
#endif

}  // namespace kestrawin::vector_pass
