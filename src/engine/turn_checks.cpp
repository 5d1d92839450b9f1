/*
 * Passes files from the run's thread to a checking thread through a ring of slots and hands back
 * whether each is still as it was opened. Post fills a slot, CheckPosts replaces kPosted with the
 * outcome, and TakeFirst waits for that and frees the slot. Both threads walk the ring in the same
 * order with counters of their own, and meet only in the slot states and the stop flag.
 */
#include "engine/turn_checks.h"

#include <chrono>

#include "platform/failure.h"
#include "platform/input_file.h"
#include "platform/thread_priority.h"

namespace kestrawin {

namespace {

// How long each side waits in turn for the other before it gives up its processor a while.
constexpr int kSpins = 64;
constexpr int kYields = 4096;
constexpr std::chrono::microseconds kNap{50};

// Calls 1 to 63 return at once, 64 to 4095 yield, and later ones sleep 50 microseconds each.
// CheckPosts sets the count back to 0 after each check.
void Pause(int& waited) {
  if (++waited < kSpins) return;
  if (waited < kYields) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(kNap);
}

}  // namespace

bool StillAsOpened(const InputFile& file) {
  try {
    const FileStamp now = file.StampNow();
    return now == file.StampAtOpen() && now.names > 0;
  } catch (const Exception&) {
    // A file whose stamp cannot be read counts as changed.
    return false;
  }
}

// checker_ is the last member, so the slots and the stop flag exist before the thread reads them.
TurnChecks::TurnChecks() : checker_([this] { CheckPosts(); }) {}

TurnChecks::~TurnChecks() {
  stopping_.store(true, std::memory_order_release);
  checker_.join();
}

void TurnChecks::Post(const InputFile& file) {
  Slot& slot = slots_[posted_ % kCapacity];
  slot.file = &file;
  // Stored after the pointer and with release, so that the checker, on seeing kPosted, also sees
  // the file.
  slot.state.store(kPosted, std::memory_order_release);
  ++posted_;
}

bool TurnChecks::FirstMade() const {
  // Without the count test a free slot would pass for a finished check.
  return taken_ < posted_ &&
         slots_[taken_ % kCapacity].state.load(std::memory_order_acquire) != kPosted;
}

bool TurnChecks::TakeFirst() {
  Slot& slot = slots_[taken_ % kCapacity];
  int state = slot.state.load(std::memory_order_acquire);
  for (int waited = 0; state == kPosted; state = slot.state.load(std::memory_order_acquire)) {
    Pause(waited);
  }
  slot.state.store(kFree, std::memory_order_relaxed);
  ++taken_;
  return state == kUnchanged;
}

void TurnChecks::CheckPosts() {
  // The run's thread, which posts, goes first on a processor they share.
  YieldToOtherThreads();
  std::uint64_t next = 0;
  int waited = 0;
  while (true) {
    Slot& slot = slots_[next % kCapacity];
    if (slot.state.load(std::memory_order_acquire) == kPosted) {
      const bool unchanged = StillAsOpened(*slot.file);
      slot.state.store(unchanged ? kUnchanged : kChanged, std::memory_order_release);
      ++next;
      waited = 0;
      continue;
    }
    // Looked at only when the next slot holds no post, so posted files must stay open until the
    // destructor has joined.
    if (stopping_.load(std::memory_order_acquire)) return;
    Pause(waited);
  }
}

}  // namespace kestrawin
