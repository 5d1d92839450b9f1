// The vector loop for SSE2, which every x86-64 processor has.
#include "engine/vector_scan_pass.h"

#if defined(KESTRAWIN_VECTOR_SCAN)
#include <emmintrin.h>

namespace {

using Vector = __m128i;
// Bytes per step; a Group's masks then use only their low 16 bits.
constexpr std::size_t kWidth = 16;
// Reads 16 bytes from any address, aligned or not, so the caller must keep at least 16 bytes of
// text ahead of `at`.
Vector Load(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
Vector Splat(unsigned char c) {
  return _mm_set1_epi8(static_cast<char>(c));
}
// Equal bytes become 0xFF and others 0, so Mask yields one clear yes or no per byte.
Vector Equal(Vector a, Vector b) {
  return _mm_cmpeq_epi8(a, b);
}
Vector Or(Vector a, Vector b) {
  return _mm_or_si128(a, b);
}
Vector And(Vector a, Vector b) {
  return _mm_and_si128(a, b);
}
// Inverts `a`, not `b`: a byte of 0xFF in `a` clears that byte of `b`, and 0 lets it through.
Vector AndNot(Vector a, Vector b) {
  return _mm_andnot_si128(a, b);
}
std::uint32_t Mask(Vector v) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(v));
}

}  // namespace

#include "engine/vector_scan_body.inc"

kestrawin::vector_pass::Group kestrawin::vector_pass::ScanSse2(const Probes& probes,
                                                               const char* data, std::size_t size,
                                                               std::size_t from,
                                                               std::int64_t& line_ends) {
  return ScanFor(probes, data, size, from, line_ends);
}

#endif
