// A one-way gate between threads of a test: the run's thread waits at it until another thread,
// once it has made its change, opens it. The wait is bounded, so that a change never made fails
// the test rather than hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrawin::testing {

class Gate {
 public:
  void Open() {
    const std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  // Waits until the gate is open, for 20 seconds at most.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }
  bool IsOpen() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace kestrawin::testing
