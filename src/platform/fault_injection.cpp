/*
 * Keeps one process-wide plan of faults and counts the calls reported to it by site. Arming resets
 * the counts and stores the site, call number and outcome; InjectedFault then compares each
 * counted call with that plan. A mutex guards the plan, while atomic flags let idle callers return
 * without locking. Recorded changes take a separate path to the recorder, and simulated missing
 * features are a bit set outside the plan.
 */
#include "platform/fault_injection.h"

#include <array>
#include <atomic>
#include <mutex>

namespace kestrawin {

namespace {

constexpr int kSites = static_cast<int>(FaultSite::kCount);

struct FaultPlan {
  // Starts false and stays true once an arming or a count reset sets it, so disarming does not
  // stop the counting.
  std::atomic<bool> counting{false};
  std::atomic<bool> recording{false};
  std::mutex mutex;  // guards everything below
  bool armed = false;
  FaultSite site = FaultSite::kCount;
  int nth = 0;
  int error_number = 0;
  std::function<void()> action;
  bool delivered = false;
  std::array<int, kSites> calls{};
  ChangeRecorder recorder;
};

std::atomic<unsigned> missing_features{0};

FaultPlan& Plan() {
  static FaultPlan plan;
  return plan;
}

void Arm(FaultSite site, int nth, int error_number, std::function<void()> action) {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  plan.calls.fill(0);
  plan.armed = true;
  plan.site = site;
  plan.nth = nth;
  plan.error_number = error_number;
  plan.action = std::move(action);
  plan.delivered = false;
  plan.counting = true;
}

}  // namespace

const char* FaultSiteName(FaultSite site) {
  // The order must match FaultSite's, since the enumerator's value is the index.
  static constexpr std::array<const char*, kSites> kNames = {
      "open", "read",   "write", "sync",  "close",    "rename",
      "link", "unlink", "stat",  "chmod", "readlink", "lock"};
  const int index = static_cast<int>(site);
  return index >= 0 && index < kSites ? kNames[index] : "?";
}

int InjectedFault(FaultSite site) {
  FaultPlan& plan = Plan();
  if (!plan.counting.load(std::memory_order_relaxed)) return 0;
  std::function<void()> action;
  int error_number = 0;
  {
    std::lock_guard<std::mutex> lock(plan.mutex);
    // Counted before comparing, so nth is 1-based: with nth 2, the first call makes 1 and passes,
    // the second matches, and the third makes 3 and passes again.
    const int call = ++plan.calls[static_cast<int>(site)];
    if (!plan.armed || site != plan.site || call != plan.nth) return 0;
    plan.delivered = true;
    error_number = plan.error_number;
    // Copied, so the action can disarm or rearm the plan while it runs.
    action = plan.action;
  }
  // Outside the lock: the action may itself make calls that pass through the seam.
  if (action) action();
  return error_number;
}

void ArmFault(FaultSite site, int nth, int error_number) {
  Arm(site, nth, error_number, nullptr);
}

void ArmAction(FaultSite site, int nth, std::function<void()> action) {
  Arm(site, nth, 0, std::move(action));
}

void DisarmFaults() {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  plan.armed = false;
  plan.action = nullptr;
}

void ResetFaultCounts() {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  plan.calls.fill(0);
  plan.counting = true;
}

int FaultCallCount(FaultSite site) {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  return plan.calls[static_cast<int>(site)];
}

bool FaultDelivered() {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  return plan.delivered;
}

void SimulateFileSystemWithout(unsigned missing) {
  missing_features.store(missing);
}

bool SimulatedMissing(FileSystemFeature feature) {
  return (missing_features.load(std::memory_order_relaxed) & feature) != 0;
}

void SetChangeRecorder(ChangeRecorder recorder) {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  // Tested before the move below, which leaves the parameter's state unspecified.
  plan.recording = static_cast<bool>(recorder);
  plan.recorder = std::move(recorder);
}

bool RecordingChanges() {
  return Plan().recording.load(std::memory_order_relaxed);
}

// The recorder runs with the mutex held, so it must not call functions here that lock it.
void RecordChange(const FileSystemChange& change) {
  FaultPlan& plan = Plan();
  std::lock_guard<std::mutex> lock(plan.mutex);
  if (plan.recorder) plan.recorder(change);
}

}  // namespace kestrawin
