/*
 * Turns a needle into three probe bytes at construction and picks a vector pass, or none.
 * FirstStop lets that pass skip groups in which nothing is flagged, checks the flagged positions
 * in ascending order, and finishes with a byte loop that applies the same two tests, StopsAt and
 * OccursAt. LFs are added as the position advances, so a caller's running count stays in step with
 * the returned offset.
 */
#include "engine/vector_scan.h"

#include <bit>

#include "platform/ascii_case.h"

namespace kestrawin {

namespace {

// The processor is asked once, on the first call; later calls read the stored answer.
bool HasAvx2() {
#if defined(KESTRAWIN_VECTOR_SCAN)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2;
#else
  return false;
#endif
}

vector_pass::Pass PassFor(VectorUnit unit) {
#if defined(KESTRAWIN_VECTOR_SCAN)
  switch (unit) {
    case VectorUnit::kBest:
      return HasAvx2() ? vector_pass::ScanAvx2 : vector_pass::ScanSse2;
    case VectorUnit::kSse2:
      return vector_pass::ScanSse2;
    case VectorUnit::kAvx2:
      return HasAvx2() ? vector_pass::ScanAvx2 : nullptr;
    case VectorUnit::kBytes:
      break;
  }
#else
  (void)unit;
#endif
  return nullptr;
}

// The bits set, without the library call a popcount compiles to where POPCNT may be missing.
int CountBits(std::uint32_t bits) {
  // Sums neighbouring bits into pairs, then nibbles, then bytes; the multiplication gathers the
  // byte sums in the top byte. For 1011 the pairs give 0110, the nibble 3, the result 3.
  bits = bits - ((bits >> 1) & 0x55555555u);
  bits = (bits & 0x33333333u) + ((bits >> 2) & 0x33333333u);
  return static_cast<int>((((bits + (bits >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

unsigned char OtherCase(unsigned char c, NeedleCase letter_case) {
  return letter_case == NeedleCase::kAsciiFolded
             ? static_cast<unsigned char>(AsciiLower(static_cast<char>(c)))
             : c;
}

}  // namespace

VectorScan::VectorScan(std::string_view needle, NeedleCase letter_case, LineModelStops stops,
                       VectorUnit unit)
    : needle_(needle), letter_case_(letter_case), stops_(stops), pass_(PassFor(unit)) {
  probes_.matches = !needle.empty();
  probes_.line_model = stops == LineModelStops::kStop;
  if (probes_.matches) {
    // The first and the last byte, and one between them: three bytes that must all match weed
    // out far more places where a common letter stands than two.
    probes_.second_at = needle.size() - 1;
    // Five bytes give offsets 4 and 2; two bytes give 1 and 1; a single byte gives 0 and 0.
    probes_.third_at = needle.size() / 2;
    const auto first = static_cast<unsigned char>(needle.front());
    const auto second = static_cast<unsigned char>(needle.back());
    const auto third = static_cast<unsigned char>(needle[probes_.third_at]);
    probes_.first[0] = first;
    probes_.first[1] = OtherCase(first, letter_case);
    probes_.second[0] = second;
    probes_.second[1] = OtherCase(second, letter_case);
    probes_.third[0] = third;
    probes_.third[1] = OtherCase(third, letter_case);
  }
}

bool VectorScan::Runs(VectorUnit unit) {
  return unit == VectorUnit::kBest || unit == VectorUnit::kBytes || PassFor(unit) != nullptr;
}

bool VectorScan::StopsAt(std::string_view text, std::size_t at) const {
  if (stops_ != LineModelStops::kStop) return false;
  const char c = text[at];
  return c == '\x1a' || (c == '\r' && (at + 1 == text.size() || text[at + 1] != '\n'));
}

bool VectorScan::OccursAt(std::string_view text, std::size_t at) const {
  // Subtracting needs `at` within the text, and cannot overflow as adding the needle's size to
  // `at` could.
  if (needle_.empty() || needle_.size() > text.size() - at) return false;
  const std::string_view here = text.substr(at, needle_.size());
  return letter_case_ == NeedleCase::kAsciiFolded ? EqualsUpperIgnoringAsciiCase(here, needle_)
                                                  : here == needle_;
}

std::size_t VectorScan::FirstStop(std::string_view text, std::size_t from,
                                  std::int64_t& line_ends) const {
  if (pass_ != nullptr) {
    for (;;) {
      const vector_pass::Group group = pass_(probes_, text.data(), text.size(), from, line_ends);
      // Moved on before the break, so that the byte loop resumes exactly where the pass gave up.
      from = group.end;
      if (group.begin == group.end) break;
      // The loop flags where both probes match; the bytes between them are compared here.
      for (std::uint32_t bits = group.stops | group.candidates; bits != 0; bits &= bits - 1) {
        const int k = std::countr_zero(bits);
        if (((group.stops >> k) & 1u) != 0 || OccursAt(text, group.begin + k)) {
          // Only LFs below bit k count: k = 5 gives the mask 0x1F, the five bytes before the stop.
          line_ends += CountBits(group.line_ends & ((std::uint32_t{1} << k) - 1));
          return group.begin + k;
        }
      }
      // Every candidate proved false, so the whole group's LFs count and the next pass starts
      // after it.
      line_ends += CountBits(group.line_ends);
    }
  }
  for (; from < text.size(); ++from) {
    if (StopsAt(text, from) || OccursAt(text, from)) return from;
    line_ends += text[from] == '\n';
  }
  return std::string_view::npos;
}

}  // namespace kestrawin
