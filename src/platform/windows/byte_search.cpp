// Our own searches, for a C library without memmem and memrchr. FindBytes is the two-way
// algorithm of Crochemore and Perrin (as Charras and Lecroq write it out): linear time and
// constant space for any needle, with memchr to skip to the next place where the needle's right
// half can begin, so that ordinary text goes by at memchr's speed.
#include "platform/byte_search.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kestrawin {

namespace {

using Index = std::ptrdiff_t;
constexpr std::size_t kNone = std::string_view::npos;

struct MaximalSuffix {
  Index before;  // the suffix begins at before + 1
  Index period;
};

// The lexically greatest suffix of x[0, m), by the byte order or by its reverse, and its period.
MaximalSuffix GreatestSuffix(const unsigned char* x, Index m, bool reverse_order) {
  Index before = -1;
  Index j = 0;
  Index k = 1;
  Index period = 1;
  while (j + k < m) {
    const unsigned char a = x[j + k];
    const unsigned char b = x[before + k];
    if (reverse_order ? a > b : a < b) {
      j += k;
      k = 1;
      period = j - before;
    } else if (a == b) {
      if (k != period) {
        ++k;
      } else {
        j += period;
        k = 1;
      }
    } else {
      before = j;
      j = before + 1;
      k = period = 1;
    }
  }
  return {before, period};
}

std::size_t TwoWay(const unsigned char* y, Index n, const unsigned char* x, Index m) {
  const MaximalSuffix by_order = GreatestSuffix(x, m, false);
  const MaximalSuffix by_reverse = GreatestSuffix(x, m, true);
  const MaximalSuffix& split = by_order.before > by_reverse.before ? by_order : by_reverse;
  const Index ell = split.before;  // the needle is x[0, ell] then x[ell + 1, m)
  const unsigned char right_first = x[ell + 1];

  // Moves j to the next place, from j on, where the right half's first byte lines up; false when
  // there is none.
  const auto skip_to_right_first = [&](Index& j) {
    if (y[j + ell + 1] == right_first) return true;
    const void* at =
        std::memchr(y + j + ell + 1, right_first, static_cast<std::size_t>(n - m - j + 1));
    if (at == nullptr) return false;
    j = static_cast<const unsigned char*>(at) - y - (ell + 1);
    return true;
  };

  if (std::memcmp(x, x + split.period, static_cast<std::size_t>(ell + 1)) == 0) {
    // The needle is periodic: remember how much of its start the last shift kept matched.
    const Index period = split.period;
    Index j = 0;
    Index memory = -1;
    while (j <= n - m) {
      if (memory < 0 && !skip_to_right_first(j)) return kNone;
      Index i = std::max(ell, memory) + 1;
      while (i < m && x[i] == y[i + j]) ++i;
      if (i < m) {
        j += i - ell;
        memory = -1;
        continue;
      }
      i = ell;
      while (i > memory && x[i] == y[i + j]) --i;
      if (i <= memory) return static_cast<std::size_t>(j);
      j += period;
      memory = m - period - 1;
    }
    return kNone;
  }

  const Index shift = std::max(ell + 1, m - ell - 1) + 1;
  Index j = 0;
  while (j <= n - m) {
    if (!skip_to_right_first(j)) return kNone;
    Index i = ell + 1;
    while (i < m && x[i] == y[i + j]) ++i;
    if (i < m) {
      j += i - ell;
      continue;
    }
    i = ell;
    while (i >= 0 && x[i] == y[i + j]) --i;
    if (i < 0) return static_cast<std::size_t>(j);
    j += shift;
  }
  return kNone;
}

}  // namespace

std::size_t FindBytes(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return 0;
  if (needle.size() > haystack.size()) return kNone;
  const auto* y = reinterpret_cast<const unsigned char*>(haystack.data());
  if (needle.size() == 1) {
    const void* at = std::memchr(y, static_cast<unsigned char>(needle[0]), haystack.size());
    return at == nullptr ? kNone
                         : static_cast<std::size_t>(static_cast<const unsigned char*>(at) - y);
  }
  return TwoWay(y, static_cast<Index>(haystack.size()),
                reinterpret_cast<const unsigned char*>(needle.data()),
                static_cast<Index>(needle.size()));
}

std::size_t FindLastByte(std::string_view text, char byte) {
  for (std::size_t i = text.size(); i > 0; --i) {
    if (text[i - 1] == byte) return i - 1;
  }
  return kNone;
}

}  // namespace kestrawin
