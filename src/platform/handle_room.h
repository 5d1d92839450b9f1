// The process's open handles: how many more it may open, with its limit raised as far as it may
// go, and room in its table of handles, made before threads open files side by side.
#pragma once

#include <cstddef>

namespace kestrawin {

// Makes the process's table of open handles hold at least `count` of them (as far as the process
// may open that many), so that it need not grow while threads open files: on Linux a table shared
// by threads grows only once every processor has passed a quiescent point, tens of milliseconds
// in which no thread of the process can open anything. The table never shrinks: after the first
// call this costs a few calls. Where handles have no such table, it does nothing.
void MakeRoomForHandles(std::size_t count);

// Raises the process's own limit of open handles to the most the system lets it have (once; as
// long-running file tools do, so that what threads hold open ahead never takes the last ones) and
// gives how many more handles the process may open now. Where handles have no such limit, a number
// larger than any bound that is sized from it.
std::size_t HandlesLeft();

}  // namespace kestrawin
