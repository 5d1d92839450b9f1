// How many processors this process may run on at once.
#pragma once

namespace kestrawin {

// The processors the process may be scheduled on (on Linux its affinity mask, so that a process
// held to some CPUs counts only those); at least 1.
int UsableProcessors();

}  // namespace kestrawin
