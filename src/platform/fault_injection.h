// A seam for tests: makes the N-th call of one kind of file-system operation fail with a chosen
// errno, so that every failure path of a rewrite can be driven on any file system. Unarmed, each
// check costs one load and a branch.
#pragma once

namespace kestrawin {

enum class FaultSite { kOpen, kRead, kWrite, kClose, kRename, kUnlink, kStat, kChmod, kCount };

// The errno that the current call at `site` must fail with, or 0 to go on. Counts the call.
int InjectedFault(FaultSite site);

// From now on, the `nth` call (1-based) at `site` fails with `error_number`; counts start at 0.
void ArmFault(FaultSite site, int nth, int error_number);
// No more faults; the counts stay readable until the next ArmFault or ResetFaultCounts.
void DisarmFaults();
void ResetFaultCounts();
// How many calls at `site` were counted since the last reset.
int FaultCallCount(FaultSite site);

}  // namespace kestrawin
