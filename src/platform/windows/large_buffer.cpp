#include "platform/large_buffer.h"

namespace kestrawin {

// Large pages need a privilege that a user's program seldom holds: no advice is given.
void AdviseLargeBuffer(void*, std::size_t) {}

}  // namespace kestrawin
