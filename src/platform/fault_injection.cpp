#include "platform/fault_injection.h"

#include <array>

namespace kestrawin {

namespace {

struct FaultPlan {
  bool armed = false;
  bool counting = false;
  FaultSite site = FaultSite::kCount;
  int nth = 0;
  int error_number = 0;
  std::array<int, static_cast<int>(FaultSite::kCount)> calls{};
};

FaultPlan& Plan() {
  static FaultPlan plan;
  return plan;
}

}  // namespace

int InjectedFault(FaultSite site) {
  FaultPlan& plan = Plan();
  if (!plan.counting) return 0;
  const int call = ++plan.calls[static_cast<int>(site)];
  return (plan.armed && site == plan.site && call == plan.nth) ? plan.error_number : 0;
}

void ArmFault(FaultSite site, int nth, int error_number) {
  FaultPlan& plan = Plan();
  plan.calls.fill(0);
  plan.counting = true;
  plan.armed = true;
  plan.site = site;
  plan.nth = nth;
  plan.error_number = error_number;
}

void DisarmFaults() {
  Plan().armed = false;
}

void ResetFaultCounts() {
  FaultPlan& plan = Plan();
  plan.calls.fill(0);
  plan.counting = true;
}

int FaultCallCount(FaultSite site) {
  return Plan().calls[static_cast<int>(site)];
}

}  // namespace kestrawin
