#include "platform/handle_room.h"

namespace kestrawin {

// The system's handle table grows without holding back the threads that open handles.
void MakeRoomForHandles(std::size_t) {}

}  // namespace kestrawin
