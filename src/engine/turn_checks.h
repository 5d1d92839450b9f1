// Checks, on a thread of its own, that files read ahead are still as they were read, so that the
// run's thread, which every file waits on, makes no call for them. The run posts a file at its
// turn and goes on; the check is made after the post, in the order of the posts, and the run takes
// the outcomes in that order. A file found unchanged then was unchanged at its turn: a file's
// change time only moves forward, and its names, size and times are compared as well.
//
// At most kCapacity checks are outstanding. The files posted must stay open, and in place, until
// their outcomes are taken or the checks are gone.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace kestrawin {

class InputFile;

// Whether `file`, opened by its name, is still as it was opened: the same content and attributes,
// and still under its name. Taking the name from it, or putting another file in its place,
// changes its change time, and a file that lost its last name since its open has none.
bool StillAsOpened(const InputFile& file);

class TurnChecks {
 public:
  static constexpr std::size_t kCapacity = 256;

  // Starts the checking thread. Raises std::system_error when there is none to be had.
  TurnChecks();
  // Stops it; checks not made by then are not made.
  ~TurnChecks();
  TurnChecks(const TurnChecks&) = delete;
  TurnChecks& operator=(const TurnChecks&) = delete;

  bool HasRoom() const { return posted_ - taken_ < kCapacity; }
  // Posts a check of `file`, when HasRoom().
  void Post(const InputFile& file);
  // Whether the outcome of the earliest check not taken is made.
  bool FirstMade() const;
  // Waits for the outcome of the earliest check not taken and takes it: whether its file was
  // unchanged.
  bool TakeFirst();

 private:
  enum State : int { kFree, kPosted, kUnchanged, kChanged };
  struct Slot {
    const InputFile* file = nullptr;
    std::atomic<int> state{kFree};
  };
  void CheckPosts();

  std::array<Slot, kCapacity> slots_;
  std::uint64_t posted_ = 0;  // the run's
  std::uint64_t taken_ = 0;   // the run's
  std::atomic<bool> stopping_{false};
  std::thread checker_;
};

}  // namespace kestrawin
