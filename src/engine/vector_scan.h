// The vector pass of the block search: finds, a vector at a time, the first Ctrl-Z, lone CR or
// place where two probe bytes of the find text both match, and counts the LFs before it. Made
// for SSE2 (every x86-64 processor) and for AVX2 (chosen at run time where the processor has it);
// each build lives in its own source file, compiled for its instruction set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__x86_64__)
#define KESTRAWIN_VECTOR_SCAN 1
#endif

namespace kestrawin {

struct VectorScan {
  std::string_view block;
  std::size_t probe_at[2] = {0, 0};
  unsigned char probe_byte[2][2] = {{0, 0}, {0, 0}};  // each probe in both letter cases
  bool never_matches = false;
  // Confirms a place where both probes matched.
  bool (*may_begin)(const void* context, std::size_t at) = nullptr;
  const void* context = nullptr;
};

// Steps over the block while every load stays inside it. Returns the first stop, with the LFs
// before it added to `line_ends`; or npos, with `pos` at the first byte not yet looked at and the
// LFs before it added.
std::size_t ScanVectorsSse2(const VectorScan& scan, std::size_t& pos, std::int64_t& line_ends);
std::size_t ScanVectorsAvx2(const VectorScan& scan, std::size_t& pos, std::int64_t& line_ends);

}  // namespace kestrawin
