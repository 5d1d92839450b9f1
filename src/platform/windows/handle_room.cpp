#include "platform/handle_room.h"

namespace kestrawin {

// The system's handle table grows without holding back the threads that open handles.
void MakeRoomForHandles(std::size_t) {}

std::size_t HandlesLeft() {
  // Windows handles have no per-process limit of this kind (the run-time library's table of file
  // numbers is not used): as good as any bound.
  return static_cast<std::size_t>(1) << 20;
}

}  // namespace kestrawin
