// Keeps a named pipe from holding a test forever: while the watchdog runs, whenever some reader
// has the pipe open it connects as the writer, puts one line "test" into it and closes, so that a
// reader that waited on the pipe is let go and what it read shows in the report.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kestrawin::testing {

class PipeWatchdog {
 public:
  explicit PipeWatchdog(std::string path) : path_(std::move(path)), thread_([this] { Watch(); }) {}
  ~PipeWatchdog() { Stop(); }
  PipeWatchdog(const PipeWatchdog&) = delete;
  PipeWatchdog& operator=(const PipeWatchdog&) = delete;

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Watch() {
    // The reader may close the pipe between this thread's open and its write: the write then
    // fails, and the signal it raises is held back here rather than ending the test.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    while (!stop_) {
      // Opening the write end without waiting succeeds only while a reader has the pipe open.
      const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        [[maybe_unused]] const ssize_t put = write(fd, "test\n", 5);
        close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace kestrawin::testing
