// Advice to the system on a large buffer about to be filled, so that filling it costs fewer page
// faults: where the system can, the buffer is backed by large pages. It changes nothing the
// program reads or writes, and does nothing where the system has no such advice.
#pragma once

#include <cstddef>

namespace kestrawin {

// Buffers at least this large are worth the advice.
constexpr std::size_t kLargeBuffer = 8 << 20;

// Asks for large pages under [data, data + size) (only the whole large pages inside it).
void AdviseLargeBuffer(void* data, std::size_t size);

}  // namespace kestrawin
