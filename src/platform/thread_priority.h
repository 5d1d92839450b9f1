// The priority of the calling thread beside the other threads of the process.
#pragma once

namespace kestrawin {

// Makes the calling thread yield to the process's other threads where they compete for a
// processor (on POSIX a higher nice value for this thread alone). Only a hint: where the system
// refuses it, nothing changes.
void YieldToOtherThreads();

}  // namespace kestrawin
