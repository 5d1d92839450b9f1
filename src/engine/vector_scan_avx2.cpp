// The vector loop for AVX2. Compiled with -mavx2; run only where the processor has AVX2.
#include "engine/vector_scan_pass.h"

#if defined(KESTRAWIN_VECTOR_SCAN)
#include <immintrin.h>

namespace {

using Vector = __m256i;
// Bytes per step; 32 of them exactly fill the 32-bit masks of a Group.
constexpr std::size_t kWidth = 32;
// The unaligned load takes any address, so a scan may start at any offset, but all 32 bytes must
// lie inside the text.
Vector Load(const char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}
Vector Splat(unsigned char c) {
  return _mm256_set1_epi8(static_cast<char>(c));
}
Vector Equal(Vector a, Vector b) {
  return _mm256_cmpeq_epi8(a, b);
}
Vector Or(Vector a, Vector b) {
  return _mm256_or_si256(a, b);
}
Vector And(Vector a, Vector b) {
  return _mm256_and_si256(a, b);
}
// The first operand is the one inverted: the result is ~a & b, so swapping the arguments changes
// it.
Vector AndNot(Vector a, Vector b) {
  return _mm256_andnot_si256(a, b);
}
// Bit k is the top bit of byte k. With byte 31 set the intrinsic's int is negative; the cast keeps
// later right shifts from copying the sign.
std::uint32_t Mask(Vector v) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

}  // namespace

#include "engine/vector_scan_body.inc"

kestrawin::vector_pass::Group kestrawin::vector_pass::ScanAvx2(const Probes& probes,
                                                               const char* data, std::size_t size,
                                                               std::size_t from,
                                                               std::int64_t& line_ends) {
  return ScanFor(probes, data, size, from, line_ends);
}

#endif
