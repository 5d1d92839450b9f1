// Room in the process's table of open handles, made before threads open files side by side.
#pragma once

#include <cstddef>

namespace kestrawin {

// Makes the process's table of open handles hold at least `count` of them (as far as the process
// may open that many), so that it need not grow while threads open files: on Linux a table shared
// by threads grows only once every processor has passed a quiescent point, tens of milliseconds
// in which no thread of the process can open anything. The table never shrinks: after the first
// call this costs a few calls. Where handles have no such table, it does nothing.
void MakeRoomForHandles(std::size_t count);

}  // namespace kestrawin
